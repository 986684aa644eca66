#include "processor/parameters/ParameterAssignment.h"

#include "processor/parameters/NumberText.h"
#include "processor/parameters/ParameterTextParsing.h"

#include <cmath>
#include <set>
#include <vector>

namespace
{
ParameterAssignment failure(const juce::String& error)
{
    ParameterAssignment result;
    result.error = error;
    return result;
}

// Typed text as a sequence of numbers, words and the few signs parameter texts use ("%", "/",
// ":"). A number is digits with an optional "." and fraction (".5" too) and an optional sign right
// before it; there is no exponent, digit grouping or other base, as in the host's rules, so
// "1e38", "1,5" and "0x10" do not read as one number.
struct Token
{
    enum class Kind
    {
        number,
        word,
        sign
    };
    Kind kind = Kind::word;
    juce::String text; // the word or sign; for a number, its digits as typed
    double value = 0.0;
    int decimals = 0;
};

bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

std::optional<std::vector<Token>> tokenise(const juce::String& typed)
{
    const auto text = typed.toLowerCase()
                          .replaceCharacter(static_cast<juce::juce_wchar>(0x2212), '-')
                          .replaceCharacter(static_cast<juce::juce_wchar>(0x00b5), 'u')
                          .replaceCharacter(static_cast<juce::juce_wchar>(0x03bc), 'u');
    std::vector<Token> tokens;
    const auto length = text.length();
    for (int i = 0; i < length;)
    {
        const auto c = text[i];
        auto startsNumber = [&](int at)
        { return isDigit(text[at]) || (text[at] == '.' && at + 1 < length && isDigit(text[at + 1])); };
        if (juce::CharacterFunctions::isWhitespace(c))
        {
            ++i;
        }
        else if (startsNumber(i) || ((c == '-' || c == '+') && i + 1 < length && startsNumber(i + 1)))
        {
            auto end = i + ((c == '-' || c == '+') ? 1 : 0);
            while (end < length && isDigit(text[end]))
                ++end;
            Token token;
            if (end < length && text[end] == '.')
                for (++end; end < length && isDigit(text[end]); ++end)
                    ++token.decimals;
            token.kind = Token::Kind::number;
            token.text = text.substring(i, end);
            token.value = NumberText::read(token.text.trimCharactersAtStart("+"));
            tokens.push_back(token);
            i = end;
        }
        else if (c >= 'a' && c <= 'z')
        {
            auto end = i;
            while (end < length && text[end] >= 'a' && text[end] <= 'z')
                ++end;
            tokens.push_back({Token::Kind::word, text.substring(i, end)});
            i = end;
        }
        else if (c == '%' || c == '/' || c == ':')
        {
            tokens.push_back({Token::Kind::sign, juce::String::charToString(c)});
            ++i;
        }
        else
        {
            return std::nullopt;
        }
    }
    return tokens;
}

// The tokens with every number as "#": "20 Hz 37%" and "300 hz 5%" have the same shape.
juce::String shapeOf(const std::vector<Token>& tokens)
{
    juce::StringArray parts;
    for (const auto& token : tokens)
        parts.add(token.kind == Token::Kind::number ? juce::String("#") : token.text);
    return parts.joinIntoString(" ");
}

// The units the host's rules read after a number, by quantity, with their factor to the unit a
// bare number is taken in (Hz, ms, dB, %, IPS).
struct Unit
{
    const char* word; // as typed, in lower case
    const char* quantity;
    double factor;
    const char* shown; // as messages write it
};
constexpr Unit units[] = {
    {"hz", "frequency", 1.0, "Hz"},
    {"khz", "frequency", 1000.0, "kHz"},
    {"k", "frequency", 1000.0, "k"},
    {"ms", "time", 1.0, "ms"},
    {"s", "time", 1000.0, "s"},
    {"sec", "time", 1000.0, "sec"},
    {"secs", "time", 1000.0, "secs"},
    {"second", "time", 1000.0, "second"},
    {"seconds", "time", 1000.0, "seconds"},
    {"us", "time", 0.001, "us"},
    {"db", "level", 1.0, "dB"},
    {"%", "percentage", 1.0, "%"},
    {"ips", "speed", 1.0, "IPS"},
};

const Unit* findUnit(const juce::String& word)
{
    for (const auto& unit : units)
        if (word == unit.word)
            return &unit;
    return nullptr;
}

// A number and the unit word after it, in the unit a bare number is taken in.
struct Quantity
{
    double value = 0.0;     // in the base unit
    double tolerance = 0.0; // half a step of the last digit shown, in the base unit
};

std::vector<Quantity> quantitiesIn(const std::vector<Token>& tokens)
{
    std::vector<Quantity> found;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i].kind != Token::Kind::number)
            continue;
        const auto* unit = i + 1 < tokens.size() ? findUnit(tokens[i + 1].text) : nullptr;
        const auto factor = unit != nullptr ? unit->factor : 1.0;
        found.push_back({tokens[i].value * factor, 0.5 * std::pow(10.0, -tokens[i].decimals) * factor});
    }
    return found;
}

// The unit a bare number of a quantity is taken in (factor 1), if the quantity has one.
const Unit* baseUnitOf(const juce::String& quantity)
{
    for (const auto& unit : units)
        if (quantity == unit.quantity && unit.factor == 1.0)
            return &unit;
    return nullptr;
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
    const auto tokens = tokenise(text);
    if (!tokens || tokens->size() != 1 || tokens->front().kind != Token::Kind::number)
    {
        error = "is not a number or one of its settings";
        return std::nullopt;
    }
    const auto value = tokens->front().value;
    const auto& range = parameter.getNormalisableRange();
    if (value != std::round(value) || value < range.start || value > range.end)
    {
        error = "is out of range (" + describeSetValues(parameter).range + ", or " +
                NumberText::shortDecimal(range.start) + " ... " + NumberText::shortDecimal(range.end) + ")";
        return std::nullopt;
    }
    return parameter.convertTo0to1(static_cast<float>(value));
}

// Whether the parameter's text rule reads a plain number as its own value (gains, thresholds,
// percentages, Q, ratio, width, limit, band shape), rather than as a physical value along a
// printed scale (frequencies, times, tape speeds), judged by two probes inside the range.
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

std::vector<Token> tokensOf(const juce::String& text)
{
    return tokenise(text).value_or(std::vector<Token>{});
}

// What a parameter shows over its range: the shapes of its texts and the quantity (frequency,
// time, ...) of the units they carry, so typed text can be held to the same forms.
struct DisplayForms
{
    std::set<juce::String> shapes;
    juce::String quantity; // empty when the parameter's texts carry no unit
};

DisplayForms displayFormsOf(const juce::RangedAudioParameter& parameter)
{
    DisplayForms forms;
    if (const auto* labelUnit = findUnit(parameter.getLabel().toLowerCase().trim()))
        forms.quantity = labelUnit->quantity;
    constexpr int points = 2000;
    for (int i = 0; i <= points; ++i)
    {
        const auto tokens = tokensOf(parameter.getText(static_cast<float>(i) / points, 64));
        forms.shapes.insert(shapeOf(tokens));
        if (tokens.size() == 2 && tokens[0].kind == Token::Kind::number)
            if (const auto* unit = findUnit(tokens[1].text))
                forms.quantity = unit->quantity;
    }
    return forms;
}

// The read value's text must say what was typed: the same form, each number within half a step of
// the last digit shown. A text that shows an end of the range also bounds the typed number on the
// outside exactly, since what the ends show is exact (the printed marks, the range's limits).
bool agreesWithDisplay(const juce::RangedAudioParameter& parameter, float normalised,
                       const std::vector<Token>& typed, bool sameFormRequired)
{
    const auto shown = tokensOf(parameter.getText(normalised, 64));
    if (sameFormRequired ? shapeOf(shown) != shapeOf(typed)
                         : !(shown.size() == 2 && shown[0].kind == Token::Kind::number &&
                             findUnit(shown[1].text) != nullptr))
        return false;
    const auto typedQuantities = quantitiesIn(typed);
    const auto shownQuantities = quantitiesIn(shown);
    if (typedQuantities.size() != shownQuantities.size())
        return false;
    for (size_t i = 0; i < typedQuantities.size(); ++i)
    {
        const auto slack = shownQuantities[i].tolerance + 1.0e-9 * std::abs(shownQuantities[i].value);
        if (std::abs(typedQuantities[i].value - shownQuantities[i].value) > slack)
            return false;
    }
    if (typedQuantities.empty())
        return true;

    for (const auto end : {0.0f, 1.0f})
    {
        const auto endText = parameter.getText(end, 64);
        if (!endText.equalsIgnoreCase(parameter.getText(normalised, 64)))
            continue;
        const auto atEnd = quantitiesIn(tokensOf(endText));
        const auto inside = quantitiesIn(tokensOf(parameter.getText(end == 0.0f ? 0.25f : 0.75f, 64)));
        if (atEnd.empty() || inside.empty())
            continue;
        const auto outwards = atEnd[0].value > inside[0].value ? 1.0 : -1.0;
        if ((typedQuantities[0].value - atEnd[0].value) * outwards > 1.0e-9 * std::abs(atEnd[0].value))
            return false;
    }
    return true;
}

// Continuous parameters: the value is what the parameter's own text rule (the one hosts use)
// reads. That rule, made for a host's text field, takes the first number whatever surrounds it,
// clamps to the range and falls back to the default, so the text is first held to the forms
// that rule reads whole: a bare number (in the parameter's own unit), a number with one of the
// units of its quantity, or the form of a text the parameter shows. Then the value read must be
// the value typed: a plain number inside the range, or a text the value shows back.
std::optional<float> readContinuous(const juce::RangedAudioParameter& parameter, const juce::String& text,
                                    juce::String& error)
{
    const auto tokens = tokenise(text);
    const auto forms = displayFormsOf(parameter);
    const auto shape = tokens ? shapeOf(*tokens) : juce::String();
    const bool bare = shape == "#";
    const auto* unit =
        tokens && tokens->size() == 2 && shape.startsWith("# ") ? findUnit((*tokens)[1].text) : nullptr;
    const bool withUnit = unit != nullptr && forms.quantity == unit->quantity;
    if (!tokens || !(bare || withUnit || forms.shapes.count(shape) > 0))
    {
        juce::StringArray unitWords;
        for (const auto& u : units)
            if (forms.quantity == u.quantity)
                unitWords.add(u.shown);
        error =
            juce::String("is not a number") +
            (unitWords.isEmpty() ? juce::String() : " (bare or in " + unitWords.joinIntoString(", ") + ")") +
            " or a text the parameter shows (such as \"" +
            parameter.getText(parameter.getDefaultValue(), 64) + "\")";
        return std::nullopt;
    }

    // A refusal says what the value was taken as, in the unit a bare number means, so "tapeType=2"
    // shows itself as 2 IPS rather than as the second tape.
    auto outOfRange = "is out of range (" + describeSetValues(parameter).range + ")";
    if (bare || withUnit)
        if (const auto* base = baseUnitOf(forms.quantity))
            outOfRange =
                "means " +
                NumberText::shortDecimal((*tokens)[0].value * (unit != nullptr ? unit->factor : 1.0)) + " " +
                base->shown + ", which " + outOfRange;

    const auto normalised = parameter.getValueForText(text);
    if ((bare || withUnit) && readsPlainNumbers(parameter))
    {
        const auto number = (*tokens)[0].value;
        const auto& range = parameter.getNormalisableRange();
        const auto slack = 1.0e-6 * (range.end - range.start);
        if (number < range.start - slack || number > range.end + slack)
        {
            error = outOfRange;
            return std::nullopt;
        }
        return normalised;
    }
    if (!agreesWithDisplay(parameter, normalised, *tokens, !(bare || withUnit)))
    {
        error = outOfRange;
        return std::nullopt;
    }
    return normalised;
}
} // namespace

SetValueForms describeSetValues(const juce::RangedAudioParameter& parameter)
{
    SetValueForms forms;
    const auto defaultValue = parameter.getDefaultValue();
    if (isBooleanLike(parameter))
    {
        juce::StringArray names;
        const auto steps = parameter.getNumSteps();
        for (int i = 0; i < steps; ++i)
            names.add(parameter.getText(
                steps > 1 ? static_cast<float>(i) / static_cast<float>(steps - 1) : 0.0f, 64));
        forms.range = names.joinIntoString(", ");
        forms.defaultValue = parameter.getText(defaultValue, 64);
        return forms;
    }
    const auto& range = parameter.getNormalisableRange();
    if (readsPlainNumbers(parameter))
    {
        // The parameter's own numbers, in its unit where it has one: what a bare number means.
        const auto* unit = baseUnitOf(displayFormsOf(parameter).quantity);
        auto plain = [unit](float value) {
            return NumberText::shortDecimal(value) + (unit != nullptr ? " " + juce::String(unit->shown) : "");
        };
        forms.range = plain(range.start) + " ... " + plain(range.end);
        forms.defaultValue = plain(parameter.convertFrom0to1(defaultValue));
        return forms;
    }
    // A knob along a printed scale stores a position; what it takes and shows is the physical
    // value (Hz, ms, IPS) or the name at that position, and its marks are the whole positions.
    forms.range = parameter.getText(0.0f, 64) + " ... " + parameter.getText(1.0f, 64);
    forms.defaultValue = parameter.getText(defaultValue, 64);
    const auto positions = range.end - range.start;
    if (range.start == 0.0f && positions >= 1.0f && positions <= 32.0f && positions == std::round(positions))
    {
        juce::StringArray marks;
        for (int i = 0; i <= static_cast<int>(positions); ++i)
            marks.add(parameter.getText(parameter.convertTo0to1(static_cast<float>(i)), 64));
        forms.marks = marks.joinIntoString(", ");
    }
    return forms;
}

ParameterAssignment readParameterAssignment(const ParameterSet& parameters, const juce::String& assignment)
{
    const auto equals = assignment.indexOfChar('=');
    if (equals <= 0)
        return failure("--set needs ID=VALUE, not \"" + assignment + "\"");
    const auto id = assignment.substring(0, equals).trim();
    const auto text = assignment.substring(equals + 1).trim().unquoted().trim();

    auto* parameter = parameters.find(id);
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
