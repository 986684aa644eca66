#include "processor/parameters/ParameterTable.h"

#include "processor/parameters/NumberText.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterTextParsing.h"

#include <cmath>

namespace
{
// x written with exactly d decimals; a value that prints as zero never carries a minus sign.
juce::String dec(double x, int d)
{
    auto text = NumberText::fixed(x, d);
    if (text.startsWithChar('-') && text.substring(1).containsOnly("0."))
        text = text.substring(1);
    return text;
}

// x rounded to the nearest whole number, halves to even (the default floating-point rounding).
long long whole(double x)
{
    return static_cast<long long>(std::nearbyint(x));
}

juce::String wholeText(double x)
{
    return juce::String(whole(x));
}

using TextFunction = std::function<juce::String(float, int)>;

TextFunction textRule(juce::String (*rule)(float))
{
    return [rule](float value, int) { return rule(value); };
}

TextFunction tableText(juce::String (*rule)(float), const std::vector<float>& table)
{
    return [rule, &table](float position, int) { return rule(scaleValueAt(table, position)); };
}

TextFunction cutText(const std::vector<float>& table)
{
    return [&table](float position, int) { return formatCutFrequency(table, position); };
}

using ParseFunction = std::function<std::optional<float>(const juce::String&)>;

ParseFunction parseRule(std::optional<float> (*rule)(const juce::String&))
{
    return rule;
}

ParseFunction tableParse(std::optional<float> (*rule)(const std::vector<float>&, const juce::String&),
                         const std::vector<float>& table)
{
    return [rule, &table](const juce::String& text) { return rule(table, text); };
}

// label is the unit hosts print after the text; parameters whose text carries its own unit (limit,
// Q, width) have none, or hosts would show it twice ("-3.0 dB dB").
ParameterEntry numberEntry(juce::NormalisableRange<float> range, float defaultValue,
                           const juce::String& label, ParseFunction parse, TextFunction text = {})
{
    ParameterEntry entry;
    entry.range = std::move(range);
    entry.defaultValue = defaultValue;
    entry.label = label;
    entry.parse = std::move(parse);
    // Hosts ask for the text of any value, NaN and infinities included (a VST3 host's string for a
    // value, a CLAP host's value to text): every text rule sees a value inside the range.
    if (text)
        entry.text =
            [text = std::move(text), low = entry.range.start, high = entry.range.end](float value, int length)
        { return text(juce::jlimit(low, high, std::isnan(value) ? low : value), length); };
    return entry;
}

juce::NormalisableRange<float> positions(const std::vector<float>& table)
{
    return {0.0f, static_cast<float>(table.size() - 1), 0.0f};
}

juce::NormalisableRange<float> cutPositions(const std::vector<float>& tableWithoutOff)
{
    return {0.0f, static_cast<float>(tableWithoutOff.size()), 0.0f};
}

const std::vector<float>& thresholdBreakpoints()
{
    static const std::vector<float> points{-40.0f, -24.0f, -12.0f, -6.0f, 0.0f};
    return points;
}
} // namespace

namespace ScaleTables
{
const std::vector<float>& lowCut()
{
    static const std::vector<float> t{20, 30, 50, 80, 100, 150, 200, 300};
    return t;
}
const std::vector<float>& highCut()
{
    static const std::vector<float> t{20000, 16000, 12000, 10000, 8000, 6000};
    return t;
}
const std::vector<float>& lowFreq()
{
    static const std::vector<float> t{30, 50, 60, 70, 100};
    return t;
}
const std::vector<float>& lowMidFreq()
{
    static const std::vector<float> t{200, 300, 400, 500, 600};
    return t;
}
const std::vector<float>& highMidFreq()
{
    static const std::vector<float> t{800, 1000, 1500, 2500, 5000};
    return t;
}
const std::vector<float>& highShelfFreq()
{
    static const std::vector<float> t{6000, 8000, 10000, 12000, 16000};
    return t;
}
const std::vector<float>& compressorAttack()
{
    static const std::vector<float> t{0.1f, 0.2f, 0.3f, 0.5f, 1, 3, 10, 30, 100};
    return t;
}
const std::vector<float>& compressorRelease()
{
    static const std::vector<float> t{50, 100, 200, 300, 500, 750, 1000};
    return t;
}
const juce::StringArray& tapeTypeNames()
{
    static const juce::StringArray names{"Cassette", "7.5 IPS", "15 IPS", "30 IPS"};
    return names;
}
} // namespace ScaleTables

float scaleValueAt(const std::vector<float>& table, float position)
{
    const auto n = static_cast<int>(table.size());
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return table[0];
    // A host may ask for the text of any value, NaN included, which would pass the limit below
    // and index past the table: it reads as the scale's start.
    const auto p = juce::jlimit(0.0f, static_cast<float>(n - 1), std::isnan(position) ? 0.0f : position);
    const auto i = std::min(static_cast<int>(std::floor(p)), n - 2);
    return table[(size_t)i] * std::pow(table[(size_t)i + 1] / table[(size_t)i], p - static_cast<float>(i));
}

float scalePositionOf(const std::vector<float>& table, float value)
{
    const auto n = static_cast<int>(table.size());
    if (n < 2)
        return 0.0f;
    // Tables run up (frequencies, times) or down (the high cut); either way each segment between
    // two marks is geometric, so its inverse is a ratio of logarithms.
    const auto lowest = std::min(table.front(), table.back());
    const auto highest = std::max(table.front(), table.back());
    const auto v = static_cast<double>(juce::jlimit(lowest, highest, value));
    for (int i = 0; i < n - 1; ++i)
    {
        const double a = table[(size_t)i], b = table[(size_t)i + 1];
        if (v >= std::min(a, b) && v <= std::max(a, b))
            return static_cast<float>(i + (a == b ? 0.0 : std::log(v / a) / std::log(b / a)));
    }
    return static_cast<float>(n - 1);
}

float cutFrequencyAt(const std::vector<float>& tableWithoutOff, float position)
{
    return scaleValueAt(tableWithoutOff, position - 1.0f);
}

juce::NormalisableRange<float> makeBreakpointRange(const std::vector<float>& points)
{
    jassert(points.size() >= 2);
    const auto n = static_cast<int>(points.size());
    auto from0to1 = [points, n](float, float, float v)
    {
        // NaN (a host's value that is not one) would pass the limit and index past the points.
        const auto c = static_cast<float>(n - 1) * juce::jlimit(0.0f, 1.0f, std::isnan(v) ? 0.0f : v);
        const auto i = std::min(static_cast<int>(std::floor(c)), n - 2);
        return points[(size_t)i] + (points[(size_t)i + 1] - points[(size_t)i]) * (c - static_cast<float>(i));
    };
    auto to0to1 = [points, n](float, float, float value)
    {
        const auto x = juce::jlimit(points.front(), points.back(), value);
        int i = 0;
        while (i < n - 2 && !(x <= points[(size_t)i + 1]))
            ++i;
        return (static_cast<float>(i) +
                (x - points[(size_t)i]) / (points[(size_t)i + 1] - points[(size_t)i])) /
               static_cast<float>(n - 1);
    };
    auto snap = [points](float, float, float value)
    {
        const auto rounded = std::round(value * 10.0f) / 10.0f;
        return juce::jlimit(points.front(), points.back(), rounded);
    };
    return {points.front(), points.back(), from0to1, to0to1, snap};
}

juce::NormalisableRange<float> makeQRange()
{
    return {0.4f, 3.0f, [](float, float, float v) { return 0.4f * std::pow(7.5f, v); },
            [](float, float, float q)
            { return std::log(juce::jlimit(0.4f, 3.0f, q) / 0.4f) / std::log(7.5f); },
            [](float, float, float q) { return juce::jlimit(0.4f, 3.0f, std::round(q * 100.0f) / 100.0f); }};
}

juce::NormalisableRange<float> makeRatioRange()
{
    static const float k = std::log(13.333333f);
    return {1.5f, 20.0f, [](float, float, float v) { return 1.5f * std::exp(k * v); },
            [](float, float, float r) { return std::log(juce::jlimit(1.5f, 20.0f, r) / 1.5f) / k; },
            [](float, float, float r) { return juce::jlimit(1.5f, 20.0f, r); }};
}

juce::NormalisableRange<float> makeWidthRange()
{
    return {0.0f, 150.0f,
            [](float, float, float v) { return v <= 0.5f ? 200.0f * v : 100.0f + 100.0f * (v - 0.5f); },
            [](float, float, float w) { return w <= 100.0f ? w / 200.0f : 0.5f + (w - 100.0f) / 100.0f; },
            [](float, float, float w) { return static_cast<float>(whole(juce::jlimit(0.0f, 150.0f, w))); }};
}

// The texts change unit or decimals where the value as shown reaches the next step (as the ratio's
// does at 9.95), not where the value itself does: 999.7 Hz would otherwise show as "1000 Hz" and
// 0.998 as "1.00", which typed back show as "1.00 kHz" and "1.0".
juce::String formatFrequency(float hz)
{
    if (hz >= 999.5f)
        return dec(hz / 1000.0, hz >= 9995.0f ? 1 : 2) + " kHz";
    return wholeText(hz) + " Hz";
}

juce::String formatTime(float ms)
{
    if (ms >= 999.5f)
        return dec(ms / 1000.0, 2) + " s";
    if (ms >= 9.95f)
        return wholeText(ms) + " ms";
    return dec(ms, ms < 0.995f ? 2 : 1) + " ms";
}

juce::String formatCutFrequency(const std::vector<float>& tableWithoutOff, float position)
{
    if (position < 0.005f)
        return "Off";
    if (position < 1.0f)
        return formatFrequency(tableWithoutOff.front()) + " " + wholeText(100.0 * position) + "%";
    return formatFrequency(cutFrequencyAt(tableWithoutOff, position));
}

juce::String formatTapeType(float position)
{
    const auto& names = ScaleTables::tapeTypeNames();
    const auto last = names.size() - 1;
    const auto n = whole(position);
    // Within 2% of a whole position the name alone is shown. The bound sits a hair inside 2%: a
    // blend typed as 2% or 98% is stored a float's rounding error from the bound, on either side,
    // and must show as that blend again.
    if (std::abs(position - static_cast<double>(n)) < 0.0199)
        return names[juce::jlimit(0, last, static_cast<int>(n))];
    const auto i = juce::jlimit(0, last - 1, static_cast<int>(std::floor(position)));
    return names[i] + " / " + names[i + 1] + " " + wholeText(100.0 * (position - i)) + "%";
}

juce::String formatSignedInteger(float value)
{
    const auto n = whole(value);
    return (n > 0 ? "+" : "") + juce::String(n);
}

juce::String formatOneDecimal(float value)
{
    return dec(value, 1);
}

juce::String formatBandShape(float shape, double bellStartQ)
{
    if (shape < BandShape::shelfEnd)
        return "SHELF " + dec(BandShape::shelfQ(shape), 1);
    if (shape < BandShape::bellStart)
        return "SHELF / BELL";
    return "BELL Q " + dec(BandShape::bellQ(shape, bellStartQ), 1);
}

juce::String formatQ(float q)
{
    return "Q " + dec(q, q < 0.995f ? 2 : 1);
}

juce::String formatRatio(float ratio)
{
    if (ratio < 9.95f)
        return dec(ratio, 1) + ":1";
    return wholeText(ratio) + ":1";
}

juce::String formatLimit(float db)
{
    if (db > -0.05f)
        return "Off";
    return dec(db, 1) + " dB";
}

juce::String formatWidth(float percent)
{
    return wholeText(percent) + " %";
}

float valueFromTypedText(const ParameterEntry& entry, const juce::String& typed)
{
    // Text that holds no value gives the default, and what the rule reads is kept inside the
    // range, so a host never receives a value outside 0 ... 1 whatever is typed.
    const auto value = entry.parse ? entry.parse(typed) : std::nullopt;
    if (!value.has_value() || std::isnan(*value))
        return entry.defaultValue;
    return juce::jlimit(entry.range.start, entry.range.end, *value);
}

namespace
{
// The rules the parameter list (ParameterIds.h) names: each makes a description without its ID and
// name.
namespace T = ScaleTables;
namespace P = ParameterTextParsing;

ParseFunction numberParse()
{
    return parseRule(P::parseNumber);
}

ParameterEntry onOff(bool on)
{
    ParameterEntry entry;
    entry.kind = ParameterEntry::Kind::boolean;
    entry.range = {0.0f, 1.0f, 1.0f};
    entry.defaultValue = on ? 1.0f : 0.0f;
    return entry;
}

// The framework's choice parameter counts its choices from 0 in steps of 1.
ParameterEntry preOrPost()
{
    ParameterEntry entry;
    entry.kind = ParameterEntry::Kind::choice;
    entry.choices = {"Pre", "Post"};
    entry.range = {0.0f, 1.0f, 1.0f};
    entry.defaultValue = 1.0f;
    return entry;
}

ParameterEntry shaperAmount()
{
    return numberEntry({-100.0f, 100.0f, 1.0f}, 0.0f, {}, numberParse(), textRule(formatSignedInteger));
}

ParameterEntry cutScale(const std::vector<float>& table)
{
    return numberEntry(cutPositions(table), 0.0f, {}, tableParse(P::parseCutPosition, table), cutText(table));
}

ParameterEntry frequencyScale(const std::vector<float>& table, float defaultPosition)
{
    return numberEntry(positions(table), defaultPosition, {}, tableParse(P::parseFrequencyPosition, table),
                       tableText(formatFrequency, table));
}

ParameterEntry timeScale(const std::vector<float>& table, float defaultPosition)
{
    return numberEntry(positions(table), defaultPosition, {}, tableParse(P::parseTimePosition, table),
                       tableText(formatTime, table));
}

ParameterEntry decibels(float low, float high)
{
    return numberEntry({low, high, 0.1f}, 0.0f, "dB", numberParse());
}

ParameterEntry gain()
{
    return decibels(-12.0f, 12.0f);
}

ParameterEntry threshold()
{
    return numberEntry(makeBreakpointRange(thresholdBreakpoints()), 0.0f, "dB", numberParse(),
                       textRule(formatOneDecimal));
}

ParameterEntry percent(float low, float defaultValue)
{
    return numberEntry({low, 100.0f, 1.0f}, defaultValue, "%", numberParse());
}

ParameterEntry tapeTypeBlend()
{
    return numberEntry({0.0f, 3.0f, 0.0f}, 2.0f, {}, parseRule(P::parseTapeTypePosition),
                       textRule(formatTapeType));
}

ParameterEntry bandShape(float defaultValue, double bellStartQ)
{
    // Each band's text and typed value read the bell Q its own filter runs at.
    return numberEntry(
        {0.0f, 1.0f, 0.0f}, defaultValue, {},
        [bellStartQ](const juce::String& text) { return P::parseBandShape(text, bellStartQ); },
        [bellStartQ](float shape, int) { return formatBandShape(shape, bellStartQ); });
}

ParameterEntry bellQ()
{
    return numberEntry(makeQRange(), 0.8f, {}, numberParse(), textRule(formatQ));
}

ParameterEntry ratio()
{
    return numberEntry(makeRatioRange(), 4.0f, {}, numberParse(), textRule(formatRatio));
}

ParameterEntry ceiling()
{
    return numberEntry({-12.0f, 0.0f, 0.1f}, 0.0f, {}, parseRule(P::parseLimit), textRule(formatLimit));
}

ParameterEntry stereoWidth()
{
    return numberEntry(makeWidthRange(), 100.0f, {}, numberParse(), textRule(formatWidth));
}

ParameterEntry named(ParameterEntry entry, const char* id, const char* name)
{
    entry.id = id;
    entry.name = name;
    return entry;
}
} // namespace

const std::vector<ParameterEntry>& parameterTable()
{
    static const std::vector<ParameterEntry> entries{
#define OLVENMARK_PARAMETER_ENTRY(id, name, rule) named(rule, #id, name),
        OLVENMARK_PARAMETERS(OLVENMARK_PARAMETER_ENTRY)
#undef OLVENMARK_PARAMETER_ENTRY
    };
    return entries;
}

ParameterValues defaultParameterValues()
{
    ParameterValues values;
    for (size_t i = 0; i < values.raw.size(); ++i)
        values.raw[i] = parameterTable()[i].defaultValue;
    return values;
}

const ParameterEntry& parameterEntry(Param parameter)
{
    return parameterTable()[static_cast<size_t>(parameter)];
}
