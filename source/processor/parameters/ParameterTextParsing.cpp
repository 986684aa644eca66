#include "processor/parameters/ParameterTextParsing.h"

#include "processor/parameters/NumberText.h"
#include "processor/parameters/ParameterTable.h"

#include <cmath>
#include <string>

namespace
{
// Typed text in one spelling: lower case, trimmed, with the typographic minus (U+2212) as "-".
std::string normalise(const juce::String& text)
{
    return text.replaceCharacter(static_cast<juce::juce_wchar>(0x2212), '-')
        .toLowerCase()
        .trim()
        .toStdString();
}

bool isDigit(const std::string& s, size_t i)
{
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// A number found in typed text: its value, where it ends and the unit word that follows it.
struct Quantity
{
    double value = 0.0;
    size_t end = 0;
    std::string unit; // letters right after the number (spaces between allowed), or "%"
};

// The first number at or after from: digits with an optional "." and fraction (".5" too),
// negative when "-" stands right before it. No exponent: nobody types one into a knob.
std::optional<Quantity> findQuantity(const std::string& s, size_t from = 0)
{
    for (size_t i = from; i < s.size(); ++i)
    {
        if (!(isDigit(s, i) || (s[i] == '.' && isDigit(s, i + 1))))
            continue;
        auto end = i;
        while (isDigit(s, end))
            ++end;
        if (end < s.size() && s[end] == '.')
            for (++end; isDigit(s, end);)
                ++end;

        Quantity q;
        q.value = NumberText::read("0" + juce::String(s.substr(i, end - i)));
        if (i > from && s[i - 1] == '-')
            q.value = -q.value;
        q.end = end;

        auto u = end;
        while (u < s.size() && s[u] == ' ')
            ++u;
        if (u < s.size() && s[u] == '%')
        {
            q.unit = "%";
            return q;
        }
        if (s.compare(u, 2, "\xc2\xb5") == 0) // the micro sign: "µs" reads as "us"
        {
            q.unit = "u";
            u += 2;
        }
        while (u < s.size() && s[u] >= 'a' && s[u] <= 'z')
            q.unit += s[u++];
        return q;
    }
    return std::nullopt;
}

// The first number followed by "%", if any.
std::optional<Quantity> findPercentage(const std::string& s)
{
    for (auto q = findQuantity(s); q.has_value(); q = findQuantity(s, q->end))
        if (q->unit == "%")
            return q;
    return std::nullopt;
}

bool startsWith(const std::string& s, const char* word)
{
    return s.rfind(word, 0) == 0;
}

bool contains(const std::string& s, const char* word)
{
    return s.find(word) != std::string::npos;
}

std::optional<float> toFloat(std::optional<double> value)
{
    if (!value.has_value())
        return std::nullopt;
    return static_cast<float>(*value);
}

std::optional<double> hertzIn(const std::string& s)
{
    const auto q = findQuantity(s);
    if (!q.has_value())
        return std::nullopt;
    // "k", "kHz": kilohertz; "Hz" or no unit: hertz.
    return q->value * (startsWith(q->unit, "k") ? 1000.0 : 1.0);
}

// The tape a name or a speed in IPS stands for. A speed picks the tape whose speed is nearest on a
// logarithmic scale (each speed doubles the one before); the cassette, whose name holds no speed,
// runs at 1 7/8 IPS.
std::optional<int> tapeIndexIn(const std::string& s)
{
    const auto& names = ScaleTables::tapeTypeNames();
    std::vector<double> speeds;
    for (int i = 0; i < names.size(); ++i)
    {
        const auto name = normalise(names[i]);
        const auto speed = findQuantity(name);
        if (!speed.has_value() && contains(s, name.c_str()))
            return i;
        speeds.push_back(speed.has_value() ? speed->value : 1.875);
    }

    auto q = findQuantity(s);
    while (q.has_value() && q->unit == "%") // a blend's percentage is not a speed
        q = findQuantity(s, q->end);
    if (!q.has_value())
        return std::nullopt;
    const auto distance = [&q](double speed) { return std::abs(std::log(q->value / speed)); };
    int nearest = 0;
    for (int i = 1; q->value > 0.0 && i < names.size(); ++i)
        if (distance(speeds[(size_t)i]) < distance(speeds[(size_t)nearest]))
            nearest = i;
    return nearest;
}
} // namespace

namespace ParameterTextParsing
{
std::optional<float> parseNumber(const juce::String& text)
{
    const auto q = findQuantity(normalise(text));
    return q.has_value() ? std::optional<float>(static_cast<float>(q->value)) : std::nullopt;
}

std::optional<float> parseLimit(const juce::String& text)
{
    if (startsWith(normalise(text), "off"))
        return 0.0f;
    return parseNumber(text);
}

std::optional<float> parseFrequencyPosition(const std::vector<float>& table, const juce::String& text)
{
    const auto hz = toFloat(hertzIn(normalise(text)));
    return hz.has_value() ? std::optional<float>(scalePositionOf(table, *hz)) : std::nullopt;
}

std::optional<float> parseTimePosition(const std::vector<float>& table, const juce::String& text)
{
    const auto q = findQuantity(normalise(text));
    if (!q.has_value())
        return std::nullopt;
    // "s", "sec", "seconds": seconds; "us", "µs": microseconds; "ms" or no unit: milliseconds.
    const bool seconds = q->unit == "s" || startsWith(q->unit, "sec");
    const bool microseconds = q->unit == "us";
    return scalePositionOf(table, static_cast<float>(q->value * (seconds        ? 1000.0
                                                                 : microseconds ? 0.001
                                                                                : 1.0)));
}

std::optional<float> parseCutPosition(const std::vector<float>& tableWithoutOff, const juce::String& text)
{
    const auto s = normalise(text);
    if (startsWith(s, "off"))
        return 0.0f;
    // Below the first mark the text shows the engage amount. "0%" still reads as engaged, as the
    // knob shows "... 0%" only from 0.005 on and "Off" below that.
    if (const auto percent = findPercentage(s))
        return static_cast<float>(juce::jlimit(0.005, 1.0, percent->value / 100.0));
    const auto hz = toFloat(hertzIn(s));
    if (!hz.has_value())
        return std::nullopt;
    return 1.0f + scalePositionOf(tableWithoutOff, *hz);
}

std::optional<float> parseTapeTypePosition(const juce::String& text)
{
    const auto s = normalise(text);
    const auto slash = s.find('/');
    if (slash == std::string::npos)
    {
        const auto index = tapeIndexIn(s);
        return index.has_value() ? std::optional<float>(static_cast<float>(*index)) : std::nullopt;
    }

    // A blend "A / B p%": p percent of the way from A to B (halfway without a percentage).
    const auto first = tapeIndexIn(s.substr(0, slash));
    const auto second = s.substr(slash + 1);
    const auto last = tapeIndexIn(second);
    const auto percent = findPercentage(second);
    if (!first.has_value() || !last.has_value())
        return std::nullopt;
    const auto amount = juce::jlimit(0.0, 1.0, percent.has_value() ? percent->value / 100.0 : 0.5);
    return static_cast<float>(*first + (*last - *first) * amount);
}

std::optional<float> parseBandShape(const juce::String& text, double bellStartQ)
{
    using namespace BandShape;
    const auto s = normalise(text);
    const bool shelf = contains(s, "shelf");
    const bool bell = contains(s, "bell") || startsWith(s, "q");
    const auto q = findQuantity(s);

    if (shelf && bell)
        return static_cast<float>((shelfEndExact + static_cast<double>(bellStart)) / 2.0);
    if (shelf)
    {
        // The shelf's last displayed Q (1.4) sits just below the transition.
        if (!q.has_value())
            return 0.0f;
        const auto shape = shapeForShelfQ(q->value);
        return juce::jlimit(0.0f, std::nextafter(shelfEnd, 0.0f), static_cast<float>(shape));
    }
    if (bell)
    {
        if (!q.has_value() || !(q->value > 0.0))
            return bellStart;
        const auto shape = shapeForBellQ(q->value, bellStartQ);
        return static_cast<float>(juce::jlimit(static_cast<double>(bellStart), 1.0, shape));
    }
    return q.has_value() ? std::optional<float>(static_cast<float>(q->value)) : std::nullopt;
}
} // namespace ParameterTextParsing
