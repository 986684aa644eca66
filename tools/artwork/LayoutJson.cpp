/*
 * Builds layout.json as hand-assembled text, so key order and indentation are fixed: root
 * constants, one object per knob with an alternate block for THRESH-faced knobs, then sections,
 * buttons, switches and the two meters. Every number goes through number, which prints the
 * shortest form that reads back to the same double. Measured ink rectangles pass through
 * storedRect before rounding, while rectangles and points taken from the tables are only rounded
 * to hundredths.
 */
#include "LayoutJson.h"

#include <charconv>
#include <cmath>

namespace artwork
{
namespace
{
// std::to_chars with no format gives the shortest text that reads back exactly: 0.1 prints as
// "0.1", not as seventeen digits. Since -0.0 compares equal to 0.0, both take the early return.
juce::String number(double v)
{
    if (v == 0.0)
        return "0"; // never "-0"

    // 32 characters hold the longest shortest form of any double.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return juce::String(buffer, static_cast<size_t>(result.ptr - buffer));
}

// Rectangles are stored to a hundredth of a pixel, rounded outward so they still contain the ink.
juce::String rect(juce::Rectangle<float> r)
{
    const auto s = storedRect(r);
    // Rounding to hundredths after storedRect removes float noise, so a value held as 12.3399992
    // prints as 12.34.
    const auto n = [](float v) { return number(std::round(static_cast<double>(v) * 100.0) / 100.0); };
    return "{\"x\": " + n(s.getX()) + ", \"y\": " + n(s.getY()) + ", \"w\": " + n(s.getWidth()) +
           ", \"h\": " + n(s.getHeight()) + "}";
}

// The table's own rectangles are exact numbers; keep them as given.
juce::String exactRect(juce::Rectangle<float> r)
{
    // No storedRect here, so the values are only rounded to the nearest hundredth and are never
    // widened.
    const auto round2 = [](float v) { return number(std::round(static_cast<double>(v) * 100.0) / 100.0); };
    return "{\"x\": " + round2(r.getX()) + ", \"y\": " + round2(r.getY()) +
           ", \"w\": " + round2(r.getWidth()) + ", \"h\": " + round2(r.getHeight()) + "}";
}

juce::String point(juce::Point<float> p)
{
    const auto round2 = [](float v) { return number(std::round(static_cast<double>(v) * 100.0) / 100.0); };
    return "{\"x\": " + round2(p.x) + ", \"y\": " + round2(p.y) + "}";
}

juce::String quoted(const juce::String& s)
{
    // Serialising a string var yields a quoted literal with its special characters escaped.
    return juce::JSON::toString(juce::var(s));
}

// An empty list stays on one line as []; otherwise each entry sits on its own line two spaces
// deeper than indent, with the closing bracket back at indent.
juce::String labels(const std::vector<PrintedShape>& shapes, const juce::String& indent)
{
    if (shapes.empty())
        return "[]";

    juce::StringArray lines;

    for (const auto& s : shapes)
        lines.add(indent + "  {\"text\": " + quoted(s.text) + ", \"rect\": " + rect(s.bounds) + "}");

    return "[\n" + lines.joinIntoString(",\n") + "\n" + indent + "]";
}

juce::String rects(const std::vector<juce::Rectangle<float>>& list, const juce::String& indent)
{
    juce::StringArray lines;

    for (const auto& r : list)
        lines.add(indent + "  " + rect(r));

    return "[\n" + lines.joinIntoString(",\n") + "\n" + indent + "]";
}

juce::String colourText(juce::uint32 rgb)
{
    // Padded to six hex digits so that leading zero bytes survive: 0x00ff00 becomes "#00ff00", not
    // "#ff00".
    return quoted("#" + juce::String::toHexString(static_cast<int>(rgb)).paddedLeft('0', 6));
}

juce::String meter(const MeterSpec& m)
{
    juce::StringArray f;
    f.add("    \"rect\": " + exactRect(m.rect));
    f.add("    \"face\": " + exactRect(m.face));
    f.add("    \"pivot\": " + point(m.pivot));
    f.add("    \"needleLength\": " + number(m.needleLength));
    f.add("    \"needleWidth\": " + number(m.needleWidth));
    f.add("    \"needleColour\": " + colourText(0xb3261e));
    f.add("    \"hubRadius\": " + number(m.hubRadius));
    f.add("    \"hubColour\": " + colourText(0x2b261a));
    f.add("    \"sweepDegrees\": [" + number(m.sweepStart) + ", " + number(m.sweepEnd) + "]");
    f.add("    \"cornerRadius\": " + number(m.cornerRadius));

    // A VU meter records its range and reference level, and the reduction meter records its tick
    // values instead.
    if (m.vu)
    {
        f.add("    \"vuRange\": [" + number(m.vuMin) + ", " + number(m.vuMax) + "]");
        f.add("    \"referenceDbfs\": " + number(m.referenceDbfs));
    }
    else
    {
        juce::StringArray ticks;

        for (auto t : m.tickValues)
            ticks.add(number(t));

        f.add("    \"tickValues\": [" + ticks.joinIntoString(", ") + "]");
    }

    // The closing brace is indented two spaces to line up with the root key this object is written
    // under.
    return "{\n" + f.joinIntoString(",\n") + "\n  }";
}

// Derives the THRESH parameter ids from the GAIN id by taking the part before "Gain", with
// highShelfGain mapped to "high". For example, "bellGain" gives "bellDynamicThreshold" and the
// switch id "bellDynamic". An id without "Gain" is used whole as the prefix.
juce::String threshParam(const juce::String& gainParam, bool switchId)
{
    const auto prefix = gainParam == "highShelfGain" ? juce::String("high")
                                                     : gainParam.upToFirstOccurrenceOf("Gain", false, false);
    return prefix + (switchId ? "Dynamic" : "DynamicThreshold");
}
} // namespace

juce::String layoutJson(const Scene& scene)
{
    juce::StringArray root;
    root.add("  \"width\": " + number(designWidth));
    root.add("  \"height\": " + number(designHeight));
    root.add("  \"assetScale\": " + number(assetScale));
    // These root values are written as fixed text rather than taken from the scene.
    root.add("  \"scaleArcDegrees\": [-135, 135]");
    root.add("  \"capImageSize\": {\"red\": 258, \"dark\": 258, \"blue\": 258, \"knurl\": 174, "
             "\"knurlBlue\": 174}");
    root.add("  \"lightImageSize\": 150");

    juce::StringArray knobs;

    for (const auto& k : scene.knobs)
    {
        const auto& s = k.spec;
        juce::StringArray f;
        f.add("      \"param\": " + quoted(s.param));
        f.add("      \"colour\": " + quoted(s.colour));
        f.add("      \"centre\": " + point(s.centre));
        f.add("      \"scale\": " + number(std::round(static_cast<double>(s.scale) * 100.0) / 100.0));
        f.add("      \"hitRadius\": " +
              number(std::round(static_cast<double>(s.hitRadius()) * 100.0) / 100.0));
        f.add("      \"reversed\": " + juce::String(s.reversed ? "true" : "false"));
        f.add("      \"name\": " + rect(k.name.bounds));
        f.add("      \"labels\": " + labels(k.values, "      "));

        if (s.hasThreshFace)
        {
            juce::StringArray a;
            a.add("        \"param\": " + quoted(threshParam(s.param, false)));
            a.add("        \"switch\": " + quoted(threshParam(s.param, true)));
            // The alternate scale is written as never reversed, whatever the GAIN scale's reversed
            // flag says.
            a.add("        \"reversed\": false");
            a.add("        \"labels\": " + labels(k.threshValues, "        "));
            a.add("        \"patches\": " + rects(k.patches, "        "));
            f.add("      \"alternate\": {\n" + a.joinIntoString(",\n") + "\n      }");
        }

        knobs.add("    {\n" + f.joinIntoString(",\n") + "\n    }");
    }

    root.add("  \"knobs\": [\n" + knobs.joinIntoString(",\n") + "\n  ]");

    juce::StringArray sections;

    for (const auto& s : scene.sections)
        sections.add("    {\"title\": " + quoted(s.title) + ", \"rect\": " + exactRect(s.frame) + "}");

    root.add("  \"sections\": [\n" + sections.joinIntoString(",\n") + "\n  ]");

    juce::StringArray buttons, switches;

    for (const auto& b : scene.buttons)
        buttons.add("    {\"param\": " + quoted(b.param) + ", \"rect\": " + exactRect(b.rect) + "}");

    for (const auto& s : scene.switches)
        switches.add("    {\"param\": " + quoted(s.param) + ", \"slot\": " + exactRect(s.rect) +
                     ", \"orientation\": " +
                     quoted(s.rect.getWidth() > s.rect.getHeight() ? "horizontal" : "vertical") + "}");

    root.add("  \"buttons\": [\n" + buttons.joinIntoString(",\n") + "\n  ]");
    root.add("  \"switches\": [\n" + switches.joinIntoString(",\n") + "\n  ]");
    root.add("  \"meter\": " + meter(scene.reductionMeter));
    root.add("  \"outputMeter\": " + meter(scene.outputMeter));

    return "{\n" + root.joinIntoString(",\n") + "\n}\n";
}
} // namespace artwork
