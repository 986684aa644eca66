#include "ParameterAssignment.h"

#include "processor/NumberText.h"
#include "processor/ParameterTextParsing.h"

#include <cmath>

namespace
{
ParameterAssignment failure(const juce::String& error)
{
    ParameterAssignment result;
    result.error = error;
    return result;
}

// The text with its first number (and the minus sign right before it) replaced by that number
// times factor, plus offset.
juce::String withFirstNumberMoved(const juce::String& text, double factor, double offset)
{
    const juce::String digits("0123456789.");
    const auto start = text.indexOfAnyOf(digits);
    if (start < 0)
        return text;
    auto end = start;
    while (end < text.length() && digits.containsChar(text[end]))
        ++end;
    const auto negative = start > 0 && (text[start - 1] == '-' || text[start - 1] == 0x2212);
    const auto magnitude = NumberText::read(text.substring(start, end));
    const auto moved = (negative ? -magnitude : magnitude) * factor + offset;
    return text.substring(0, negative ? start - 1 : start) + NumberText::fixed(moved, 9) +
           text.substring(end);
}

bool isBooleanLike(const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr ||
           dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr;
}

// Switches and choices: their displayed names, on/off/true/false for switches, or a whole index.
std::optional<float> readStep(const juce::RangedAudioParameter& parameter, const juce::String& text,
                              juce::String& error)
{
    const auto steps = parameter.getNumSteps();
    for (int i = 0; i < steps; ++i)
    {
        const auto normalised = steps > 1 ? static_cast<float>(i) / static_cast<float>(steps - 1) : 0.0f;
        if (parameter.getText(normalised, 64).equalsIgnoreCase(text))
            return normalised;
    }
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        if (text.equalsIgnoreCase("on") || text.equalsIgnoreCase("true"))
            return 1.0f;
        if (text.equalsIgnoreCase("off") || text.equalsIgnoreCase("false"))
            return 0.0f;
    }
    if (!text.containsOnly("0123456789.-") || !text.containsAnyOf("0123456789"))
    {
        error = "is not a number or one of its settings";
        return std::nullopt;
    }
    const auto value = NumberText::read(text);
    const auto& range = parameter.getNormalisableRange();
    if (value != std::round(value) || value < range.start || value > range.end)
    {
        error = "is out of range (" + NumberText::shortDecimal(range.start) + " ... " +
                NumberText::shortDecimal(range.end) + ")";
        return std::nullopt;
    }
    return parameter.convertTo0to1(static_cast<float>(value));
}

// Whether the parameter's text rule reads a plain number as its own value (gains, thresholds,
// percentages, Q, ratio, width, limit), rather than as a physical value along a printed scale
// (frequencies, times, tape speeds), judged by two probes inside the range.
bool readsPlainNumbers(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    for (const auto fraction : {0.3f, 0.7f})
    {
        const auto raw = range.start + fraction * (range.end - range.start);
        const auto read = parameter.getValueForText(NumberText::shortDecimal(raw));
        if (std::abs(read - parameter.convertTo0to1(raw)) > 1.0e-3f)
            return false;
    }
    return true;
}

// Continuous parameters go through the parameter's own text rule. That rule, made for hosts,
// clamps to the range and falls back to the default, so what it cannot say is checked here:
// - words alone ("Off", "Cassette", "SHELF / BELL") must be what the parameter displays;
// - a plain number for a parameter whose rule reads numbers as its own value must lie in the range;
// - a physical value along a scale (ms, Hz, IPS) at either end of the scale is only accepted when
//   nudging the typed number a hair inwards moves it inside, which tells "at the end" from
//   "beyond it" in whatever unit the text uses (these scales are not snapped to steps).
std::optional<float> readContinuous(const juce::RangedAudioParameter& parameter, const juce::String& text,
                                    juce::String& error)
{
    const auto normalised = parameter.getValueForText(text);
    const auto outOfRange =
        "is out of range (" + parameter.getText(0.0f, 64) + " ... " + parameter.getText(1.0f, 64) + ")";
    if (parameter.getText(normalised, 64).equalsIgnoreCase(text))
        return normalised;

    const auto number = ParameterTextParsing::parseNumber(text);
    if (!number.has_value() || !std::isfinite(*number))
    {
        error = "is not a number or a text the parameter shows";
        return std::nullopt;
    }

    if (readsPlainNumbers(parameter))
    {
        const auto& range = parameter.getNormalisableRange();
        const auto slack = 1.0e-6f * (range.end - range.start);
        if (*number < range.start - slack || *number > range.end + slack)
        {
            error = outOfRange;
            return std::nullopt;
        }
        return normalised;
    }

    if (normalised > 0.0f && normalised < 1.0f)
        return normalised;
    for (const auto& nudged :
         {withFirstNumberMoved(text, 1.0 + 1e-4, 1e-6), withFirstNumberMoved(text, 1.0 - 1e-4, -1e-6)})
    {
        const auto v = parameter.getValueForText(nudged);
        if (v > 0.0f && v < 1.0f)
            return normalised;
    }
    error = outOfRange;
    return std::nullopt;
}
} // namespace

ParameterAssignment readParameterAssignment(juce::AudioProcessorValueTreeState& parameters,
                                            const juce::String& assignment)
{
    const auto equals = assignment.indexOfChar('=');
    if (equals <= 0)
        return failure("--set needs ID=VALUE, not \"" + assignment + "\"");
    const auto id = assignment.substring(0, equals).trim();
    const auto text = assignment.substring(equals + 1).trim().unquoted().trim();

    auto* parameter = parameters.getParameter(id);
    if (parameter == nullptr)
        return failure("Unknown parameter ID \"" + id + "\" (--list-params shows them)");
    if (text.isEmpty())
        return failure("No value given for " + id);

    juce::String problem;
    const auto value = isBooleanLike(*parameter) ? readStep(*parameter, text, problem)
                                                 : readContinuous(*parameter, text, problem);
    if (!value.has_value())
        return failure("Value \"" + text + "\" for " + id + " " + problem);

    ParameterAssignment result;
    result.parameter = parameter;
    result.normalisedValue = *value;
    return result;
}
