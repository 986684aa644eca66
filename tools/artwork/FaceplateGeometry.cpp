/*
 * Builds the faceplate layout: knob, button, switch, section and meter specs in panel coordinates,
 * plus helpers that turn them into printed shapes and rectangles. Knob positions are proportions
 * from 0 to 1, which knobAngle maps linearly to degrees clockwise from straight up. polar turns
 * those angles into points around a knob centre, and placeValue and tickMark use it with each
 * knob's labelRadius and tickGeometry to build value labels, icons and tick marks. Meter angles go
 * through the needle_law helpers. storedRect and pixelRect round float rectangles outward, to
 * hundredths and to whole asset pixels clipped to the panel.
 */
#include "FaceplateGeometry.h"

#include "editor/meters/NeedleLaw.h"

#include <cmath>

namespace artwork
{
namespace
{
// Shared prefix for negative labels, used by signedText and by the hand-placed threshold and mix
// labels.
const juce::String minus = juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));

// Positive values get an explicit plus and negatives get the minus string before their magnitude;
// zero stays unsigned. For example, -12 gives minus + "12" and 3 gives "+3".
juce::String signedText(int v)
{
    if (v < 0)
        return minus + juce::String(-v);
    if (v > 0)
        return "+" + juce::String(v);
    return "0";
}

std::vector<PrintedValue> evenly(const juce::StringArray& texts)
{
    std::vector<PrintedValue> values;

    for (int i = 0; i < texts.size(); ++i)
        values.push_back({texts[i], texts.size() > 1 ? static_cast<double>(i) / (texts.size() - 1) : 0.5});

    return values;
}

// The last label is `to` only when to - from is a multiple of step. For example, -12 to 12 in
// steps of 3 gives nine labels. step must be positive, or the loop never ends.
std::vector<PrintedValue> signedSteps(int from, int to, int step)
{
    juce::StringArray texts;

    for (int v = from; v <= to; v += step)
        texts.add(signedText(v));

    return evenly(texts);
}

// Each literal is read as UTF-8, so non-ASCII label bytes reach juce::String intact.
std::vector<PrintedValue> plainTexts(std::initializer_list<const char*> list)
{
    juce::StringArray texts;

    for (auto* t : list)
        texts.add(juce::String::fromUTF8(t));

    return evenly(texts);
}

// The symbols of the knurled shape and Q knobs sit just inside the ends of the arc.
constexpr double iconEndAngle = 132.3;
// Inverse of knobAngle: -135 degrees gives 0 and +135 gives 1, so iconEndAngle gives 267.3 / 270 =
// 0.99, just inside the end of the arc.
double iconProportion(double degrees)
{
    return (degrees + 135.0) / 270.0;
}

// Scale and label radius follow the kind: large gets 0.76 and 57, medium gets 0.64 and 47.4, and
// anything else (knurled) gets 0.42 and 36.1. Callers may overwrite fields afterwards, as gainKnob
// and the bias knob do.
KnobSpec knob(const char* param, const char* colour, bool reversed, float x, float y, KnobKind kind,
              std::vector<PrintedValue> values, const char* name, const char* unit)
{
    KnobSpec k;
    k.param = param;
    k.colour = colour;
    k.reversed = reversed;
    k.centre = {x, y};
    k.kind = kind;
    k.scale = kind == KnobKind::large ? 0.76f : kind == KnobKind::medium ? 0.64f : 0.42f;
    k.labelRadius = kind == KnobKind::large ? 57.0f : kind == KnobKind::medium ? 47.4f : 36.1f;
    k.values = std::move(values);
    k.name = name;
    k.unit = unit;
    return k;
}

// Gain knobs share the y of 558 and the -12 to +12 dB labels. hasThreshFace pulls the labels in to
// radius 54 and also shrinks ticks and text in tickGeometry and valueTextHeight.
KnobSpec gainKnob(const char* param, float x)
{
    auto k = knob(param, "dark", false, x, 558.0f, KnobKind::large, signedSteps(-12, 12, 3), "GAIN", "dB");
    k.labelRadius = 54.0f;
    k.hasThreshFace = true;
    return k;
}

// The shelf icon goes at the left end, a bell at the centre and a narrow bell at the right end.
// Text stays empty, so placeValue draws the icon instead.
std::vector<PrintedValue> shapeIcons(Icon shelf)
{
    return {{{}, iconProportion(-iconEndAngle), shelf},
            {{}, 0.5, Icon::bell},
            {{}, iconProportion(iconEndAngle), Icon::narrowBell}};
}

// Q knobs label only the two ends of the arc, broad on the left and narrow on the right.
std::vector<PrintedValue> qIcons()
{
    return {{{}, iconProportion(-iconEndAngle), Icon::broadQ},
            {{}, iconProportion(iconEndAngle), Icon::narrowQ}};
}

// The printed ratios sit where the logarithmic ratio mapping (1.5 ... 20) puts them.
std::vector<PrintedValue> ratioValues()
{
    std::vector<PrintedValue> values;

    // Each ratio sits at ln(r / 1.5) / ln(20 / 1.5). For example, 2 gives 0.288 / 2.590 ≈ 0.11, 4
    // gives ≈ 0.38, and 20 gives exactly 1.
    for (auto r : {2, 4, 8, 20})
        values.push_back({juce::String(r), std::log(r / 1.5) / std::log(20.0 / 1.5)});

    return values;
}

// The width knob covers 0 ... 100 % in its first half and 100 ... 150 % in its second.
std::vector<PrintedValue> widthValues()
{
    std::vector<PrintedValue> values;

    // Below 100 the proportion is w / 200, and above 100 it is 0.5 + (w - 100) / 100. So 50 gives
    // 0.25, 100 gives 0.5, 125 gives 0.75 and 150 gives 1.
    for (auto w : {0, 50, 100, 125, 150})
        values.push_back({juce::String(w), w <= 100 ? w / 200.0 : 0.5 + (w - 100) / 100.0});

    return values;
}

// X centres of the four EQ columns, shared by each column's frequency, gain and shape or Q knob so
// they line up vertically.
constexpr float eqColumns[] = {282.48f, 408.11f, 533.73f, 659.36f};
} // namespace

// A 270-degree sweep: 0 gives -135, 0.5 gives 0 (pointer straight up) and 1 gives +135.
double knobAngle(double proportion)
{
    return 270.0 * proportion - 135.0;
}

// Angles run clockwise from up and screen y grows downward, hence sin for x and minus cos for y.
// For example, 90 degrees gives centre.x + radius at centre.y.
juce::Point<float> polar(juce::Point<float> centre, float radius, double degrees)
{
    const auto a = juce::degreesToRadians(degrees);
    return {centre.x + radius * static_cast<float>(std::sin(a)),
            centre.y - radius * static_cast<float>(std::cos(a))};
}

// vuFraction gives the needle's fraction between vuMin and vuMax, which is then interpolated
// linearly between sweepStart and sweepEnd.
double vuAngle(const MeterSpec& meter, double vu)
{
    const auto b = needle_law::vuFraction<double>(vu, meter.vuMin, meter.vuMax);
    return meter.sweepStart + (meter.sweepEnd - meter.sweepStart) * b;
}

// The code treats c as a position counted in tick intervals, so dividing by n - 1 gives the
// fraction of the sweep. The meter needs at least two tick values, or the division is by zero.
double reductionAngle(const MeterSpec& meter, double db)
{
    const auto& t = meter.tickValues;
    const auto n = static_cast<int>(t.size());
    const auto c = needle_law::tickPosition(db, t);
    return meter.sweepStart + (meter.sweepEnd - meter.sweepStart) * c / (n - 1);
}

std::vector<KnobSpec> knobSpecs()
{
    using K = KnobKind;
    std::vector<KnobSpec> k;

    k.push_back(
        knob("inputGain", "blue", false, 141.83f, 287.3f, K::medium, signedSteps(-12, 12, 3), "LEVEL", "dB"));
    k.push_back(knob("lowCut", "red", false, 141.83f, 424.1f, K::medium,
                     plainTexts({"Off", "20", "30", "50", "80", "100", "150", "200", "300"}), "LOW CUT",
                     "Hz"));
    k.push_back(knob("highCut", "red", true, 141.83f, 561.0f, K::medium,
                     plainTexts({"6", "8", "10", "12", "16", "20", "Off"}), "HIGH CUT", "kHz"));
    k.push_back(knob("lowFreq", "red", false, eqColumns[0], 288.25f, K::large,
                     plainTexts({"30", "50", "60", "70", "100"}), "LOW", "Hz"));
    k.push_back(gainKnob("lowGain", eqColumns[0]));
    k.push_back(knob("lowMidFreq", "red", false, eqColumns[1], 288.25f, K::large,
                     plainTexts({"200", "300", "400", "500", "600"}), "LOW MIDS", "Hz"));
    k.push_back(gainKnob("lowMidGain", eqColumns[1]));
    k.push_back(knob("highMidFreq", "red", false, eqColumns[2], 288.25f, K::large,
                     plainTexts({".8", "1", "1.5", "2.5", "5"}), "HIGH MIDS", "kHz"));
    k.push_back(gainKnob("highMidGain", eqColumns[2]));
    k.push_back(knob("highShelfFreq", "red", false, eqColumns[3], 288.25f, K::large,
                     plainTexts({"6", "8", "10", "12", "16"}), "HIGHS", "kHz"));
    k.push_back(gainKnob("highShelfGain", eqColumns[3]));
    // Threshold labels are placed by hand at quarter steps; threshValues returns the same list, so
    // the two must change together.
    k.push_back(knob(
        "compressorThreshold", "dark", false, 794.98f, 288.25f, K::large,
        {{minus + "40", 0.0}, {minus + "24", 0.25}, {minus + "12", 0.5}, {minus + "6", 0.75}, {"0", 1.0}},
        "THRESHOLD", "dB"));
    k.push_back(knob("compressorAttack", "red", false, 920.63f, 288.25f, K::large,
                     plainTexts({".1", ".2", ".3", ".5", "1", "3", "10", "30", "100"}), "ATTACK", "ms"));
    k.push_back(knob("compressorMakeup", "dark", false, 794.98f, 558.0f, K::large,
                     plainTexts({"0", "3", "6", "9", "12"}), "MAKEUP", "dB"));
    k.push_back(knob("compressorRelease", "red", false, 920.63f, 558.0f, K::large,
                     plainTexts({"50", "100", "200", "300", "500", "750", "1k"}), "RELEASE", "ms"));
    k.push_back(
        knob("punch", "dark", false, 1056.25f, 288.25f, K::large, signedSteps(-100, 100, 50), "PUNCH", "%"));
    k.push_back(knob("sustain", "dark", false, 1056.25f, 558.0f, K::large, signedSteps(-100, 100, 50),
                     "SUSTAIN", "%"));
    k.push_back(knob("tapeType", "red", false, 1191.88f, 288.25f, K::large,
                     plainTexts({"\xc2\xbc", "7.5", "15", "30"}), "TAPE TYPE", "IPS"));
    k.push_back(knob("tapeSaturation", "dark", false, 1191.88f, 558.0f, K::large,
                     plainTexts({"0", "20", "40", "60", "80", "100"}), "SATURATION", "%"));
    k.push_back(knob("wowFlutter", "dark", false, 1317.5f, 288.25f, K::large,
                     plainTexts({"0", "25", "50", "75", "100"}), "WOW / FLUTTER", "%"));
    k.push_back(knob("tapeMix", "blue", false, 1317.5f, 558.0f, K::large,
                     plainTexts({"0", "25", "50", "75", "100"}), "TAPE MIX", "%"));
    k.push_back(knob("lowShape", "knurl", false, eqColumns[0], 426.1f, K::knurled, shapeIcons(Icon::lowShelf),
                     "SHAPE", ""));
    k.push_back(knob("lowMidQ", "knurl", false, eqColumns[1], 426.1f, K::knurled, qIcons(), "Q", ""));
    k.push_back(knob("highMidQ", "knurl", false, eqColumns[2], 426.1f, K::knurled, qIcons(), "Q", ""));
    k.push_back(knob("highShape", "knurl", false, eqColumns[3], 426.1f, K::knurled,
                     shapeIcons(Icon::highShelf), "SHAPE", ""));
    k.push_back(knob("width", "dark", false, 1458.16f, 287.3f, K::medium, widthValues(), "WIDTH", "%"));
    k.push_back(
        knob("limit", "dark", false, 1458.16f, 424.1f, K::medium, signedSteps(-12, 0, 3), "LIMIT", "dB"));
    k.push_back(knob("outputGain", "blue", false, 1458.16f, 561.0f, K::medium, signedSteps(-12, 12, 3),
                     "LEVEL", "dB"));
    k.push_back(
        knob("compressorRatio", "knurl", false, 794.98f, 426.1f, K::knurled, ratioValues(), "RATIO", ""));
    k.push_back(knob("compressorMix", "knurlBlue", false, 920.63f, 426.1f, K::knurled,
                     {{minus, 0.0}, {"+", 1.0}}, "MIX", ""));
    // Bias prints no labels, only five ticks at quarter proportions added through extraTicks on
    // the knob just pushed.
    k.push_back(knob("tapeBias", "knurl", false, 1254.69f, 426.1f, K::knurled, {}, "BIAS", ""));
    k.back().extraTicks = {0.0, 0.25, 0.5, 0.75, 1.0};

    return k;
}

std::vector<PrintedValue> threshValues()
{
    return {{minus + "40", 0.0}, {minus + "24", 0.25}, {minus + "12", 0.5}, {minus + "6", 0.75}, {"0", 1.0}};
}

// A plate 114 units wide, centred on the knob, and 22 high at a fixed y of 607, below the gain
// row.
juce::Rectangle<float> gainNamePlate(const KnobSpec& knob)
{
    return {knob.centre.x - 57.0f, 607.0f, 114.0f, 22.0f};
}

std::vector<SlotSpec> buttonSpecs()
{
    // Every button is a 40 by 40 slot with its top at 654.5; x is the slot's left edge.
    const auto button = [](const char* param, float x) { return SlotSpec{param, {x, 654.5f, 40.0f, 40.0f}}; };
    return {button("eqOn", 439.2f), button("compressorOn", 888.91f), button("transientOn", 1024.53f),
            button("tapeOn", 1222.97f), button("filtersOn", 110.13f)};
}

std::vector<SlotSpec> switchSpecs()
{
    return {{"masterBypass", {1440.16f, 67.0f, 36.0f, 56.0f}},
            {"compressorMode", {764.83f, 657.5f, 56.0f, 34.0f}},
            {"transientPosition", {1024.58f, 409.1f, 56.0f, 34.0f}}};
}

std::vector<SectionSpec> sectionSpecs()
{
    // All six section frames share the top of 192 and bottom of 708. frame takes left and right
    // edges and converts them to a width.
    constexpr float top = 192.0f, bottom = 708.0f;
    const auto frame = [](float x0, float x1)
    { return juce::Rectangle<float>(x0, top, x1 - x0, bottom - top); };
    return {{"INPUT", frame(72.0f, 206.0f)},       {"EQUALISER", frame(213.0f, 722.0f)},
            {"COMPRESSOR", frame(729.0f, 987.0f)}, {"TRANSIENT", frame(993.0f, 1120.0f)},
            {"TAPE", frame(1126.0f, 1384.0f)},     {"OUTPUT", frame(1391.0f, 1528.0f)}};
}

MeterSpec reductionMeterSpec()
{
    MeterSpec m;
    // The face is inset 7 units on each side of rect (268 - 14 = 254). The pivot x is the face
    // centre: 730.81 + 127 = 857.81.
    m.rect = {723.81f, 21.0f, 268.0f, 124.0f};
    m.face = {730.81f, 28.0f, 254.0f, 110.0f};
    m.pivot = {857.81f, 131.75f};
    // reductionAngle spaces these values by their index, so the uneven steps from 4 upward still
    // get equal angles on the dial.
    m.tickValues = {0, 1, 2, 3, 4, 6, 8, 12, 16, 20};
    return m;
}

MeterSpec outputMeterSpec()
{
    MeterSpec m;
    m.rect = {1120.69f, 21.0f, 268.0f, 124.0f};
    m.face = {1127.69f, 28.0f, 254.0f, 110.0f};
    m.pivot = {1254.69f, 131.75f};
    // Sets only vu, with no tick list, so this meter's scale is marked with vuAngle rather than by
    // tick index.
    m.vu = true;
    return m;
}

// Large knobs fall out of the switch; those with a threshold face get slightly shorter outer ticks
// than the others.
TickGeometry tickGeometry(const KnobSpec& knob)
{
    switch (knob.kind)
    {
    case KnobKind::medium:
        return {33.5f, 38.5f, 36.5f, 1.3f, 0.9f};
    case KnobKind::knurled:
        return {21.5f, 26.0f, 24.5f, 1.1f, 0.8f};
    case KnobKind::large:
        break;
    }

    if (knob.hasThreshFace)
        return {39.5f, 44.5f, 42.5f, 1.4f, 1.0f};

    return {39.5f, 45.5f, 43.0f, 1.4f, 1.0f};
}

float valueTextHeight(const KnobSpec& knob)
{
    switch (knob.kind)
    {
    case KnobKind::medium:
        return 12.0f;
    case KnobKind::knurled:
        return 10.5f;
    case KnobKind::large:
        break;
    }

    return knob.hasThreshFace ? 12.0f : 13.0f;
}

// Rounds outward to hundredths. For example, x = 10.004 gives floor(1000.4 + 0.01) = 1000, so
// 10.00, and a right edge of 20.001 gives ceil(2000.1 - 0.01) = 2001, so 20.01. Width and height
// are rounded again to drop floating-point noise from the subtraction.
juce::Rectangle<float> storedRect(juce::Rectangle<float> r)
{
    // The tolerance keeps values that already are hundredths (held as floats) where they are.
    constexpr double tolerance = 0.01;
    const auto x0 = std::floor(static_cast<double>(r.getX()) * 100.0 + tolerance) / 100.0;
    const auto y0 = std::floor(static_cast<double>(r.getY()) * 100.0 + tolerance) / 100.0;
    const auto x1 = std::ceil(static_cast<double>(r.getRight()) * 100.0 - tolerance) / 100.0;
    const auto y1 = std::ceil(static_cast<double>(r.getBottom()) * 100.0 - tolerance) / 100.0;
    return {static_cast<float>(x0), static_cast<float>(y0),
            static_cast<float>(std::round((x1 - x0) * 100.0) / 100.0),
            static_cast<float>(std::round((y1 - y0) * 100.0) / 100.0)};
}

// Scales by assetScale and rounds outward so partly covered pixels are included, then clips to the
// panel. A rectangle wholly outside the panel yields an empty result.
juce::Rectangle<int> pixelRect(juce::Rectangle<float> r)
{
    const auto x0 = static_cast<int>(std::floor(r.getX() * assetScale));
    const auto y0 = static_cast<int>(std::floor(r.getY() * assetScale));
    const auto x1 = static_cast<int>(std::ceil(r.getRight() * assetScale));
    const auto y1 = static_cast<int>(std::ceil(r.getBottom() * assetScale));
    return juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0)
        .getIntersection({0, 0, panelPixelsWide, panelPixelsHigh});
}

// The curve is built around the origin, size wide and 0.55 times size high, then stroked at 12 %
// of size and moved to c. The high shelf is the low shelf mirrored left to right. Icon::none
// strokes an empty path.
juce::Path iconPath(Icon icon, juce::Point<float> c, float size)
{
    const auto w = size, h = size * 0.55f;
    juce::Path curve;

    switch (icon)
    {
    case Icon::lowShelf:
    case Icon::highShelf:
    {
        curve.startNewSubPath(-w / 2, -h / 2);
        curve.lineTo(-w * 0.16f, -h / 2);
        curve.cubicTo(0.0f, -h / 2, 0.0f, h / 2, w * 0.16f, h / 2);
        curve.lineTo(w / 2, h / 2);

        if (icon == Icon::highShelf)
            curve.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f));
        break;
    }
    case Icon::bell:
    case Icon::broadQ:
    case Icon::narrowBell:
    case Icon::narrowQ:
    {
        // Narrow icons use a half-width of 0.16 w against 0.36 w, which squeezes the bell's rise
        // and fall.
        const auto narrow = icon == Icon::narrowBell || icon == Icon::narrowQ;
        const auto half = narrow ? w * 0.16f : w * 0.36f;
        curve.startNewSubPath(-w / 2, h / 2);
        curve.lineTo(-half, h / 2);
        curve.cubicTo(-half * 0.45f, h / 2, -half * 0.4f, -h / 2, 0.0f, -h / 2);
        curve.cubicTo(half * 0.4f, -h / 2, half * 0.45f, h / 2, half, h / 2);
        curve.lineTo(w / 2, h / 2);
        break;
    }
    case Icon::none:
        break;
    }

    juce::Path outline;
    juce::PathStrokeType(size * 0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(outline, curve);
    outline.applyTransform(juce::AffineTransform::translation(c));
    return outline;
}

// Icons are built at the origin, then moved so the centre of their ink bounds, rather than their
// path origin, lands on the label point. Text is centred by the typesetter at the height
// valueTextHeight gives. bounds is always taken from the final path.
PrintedShape placeValue(const Typesetter& type, const KnobSpec& knob, const PrintedValue& value)
{
    const auto centre = polar(knob.centre, knob.labelRadius, knobAngle(value.proportion));
    PrintedShape shape;
    shape.text = value.text;

    if (value.icon != Icon::none)
    {
        shape.path = iconPath(value.icon, {}, 11.0f);
        const auto ink = inkBounds(shape.path);
        shape.path.applyTransform(juce::AffineTransform::translation(centre - ink.getCentre()));
    }
    else
    {
        shape.path = type.centredAt(value.text, valueTextHeight(knob), centre);
    }

    shape.bounds = inkBounds(shape.path);
    return shape;
}

// Each tick runs radially from the inner radius out to the major or minor outer radius. Butt caps
// keep the stroked length equal to that span.
PrintedShape tickMark(const KnobSpec& knob, double proportion, bool major)
{
    const auto g = tickGeometry(knob);
    const auto angle = knobAngle(proportion);
    juce::Path line;
    line.startNewSubPath(polar(knob.centre, g.inner, angle));
    line.lineTo(polar(knob.centre, major ? g.majorOuter : g.minorOuter, angle));

    PrintedShape shape;
    juce::PathStrokeType(major ? g.majorWidth : g.minorWidth, juce::PathStrokeType::mitered,
                         juce::PathStrokeType::butt)
        .createStrokedPath(shape.path, line);
    shape.bounds = inkBounds(shape.path);
    return shape;
}
} // namespace artwork
