/*
 * Turns the geometry's specs into placed outlines. buildScene walks each knob spec, places its
 * printed values with placeValue, adds tick marks with ticksFor and centres a name legend under
 * the cap; a knob with a THRESH face also gets a second scale, an OFF mark and the patch
 * rectangles that cover the GAIN print. Section frames are drawn as rounded outlines left open
 * under their titles, and fixed legends are added beside the buttons and switches. legend and
 * nameLegend both outline text through the Typesetter and then move the path so that its ink, not
 * its advance box, sits on the anchor; every stored bounds is measured after that move.
 */
#include "FaceplateScene.h"

namespace artwork
{
namespace
{
constexpr float nameHeight = 12.5f;
constexpr float unitHeight = 10.5f;

// Vertical distance from the knob centre down to the centre of its name legend. A THRESH-faced
// knob uses the name plate's centre, so GAIN and THRESH dB occupy the same strip; other knobs go
// by cap size.
float nameOffset(const KnobSpec& knob)
{
    if (knob.hasThreshFace)
        return gainNamePlate(knob).getCentreY() - knob.centre.y;

    switch (knob.kind)
    {
    case KnobKind::medium:
        return 50.0f;
    case KnobKind::knurled:
        return 38.0f;
    case KnobKind::large:
        break;
    }

    // Large caps leave the switch and land here.
    return 59.0f;
}

// Each printed value gets a major tick at its proportion, and consecutive text values get a minor
// tick at their midpoint: values at 0.25 and 0.5 give a minor mark at 0.375. Extra ticks are
// appended after the value ticks.
std::vector<PrintedShape> ticksFor(const KnobSpec& knob, const std::vector<PrintedValue>& values,
                                   const std::vector<double>& extra)
{
    std::vector<PrintedShape> ticks;
    // Whether a scale is made of symbols is judged from its first value alone; an empty list
    // counts as text and produces no ticks.
    const auto hasIcons = !values.empty() && values.front().icon != Icon::none;

    for (size_t i = 0; i < values.size(); ++i)
    {
        ticks.push_back(tickMark(knob, values[i].proportion, true));

        // A finer mark half-way between printed values; symbols get none, their scale is a sweep.
        if (!hasIcons && i + 1 < values.size())
            ticks.push_back(tickMark(knob, 0.5 * (values[i].proportion + values[i + 1].proportion), false));
    }

    // An extra tick is major at the centre (0.5, within 1e-6 to absorb rounding) or at or beyond
    // either end, and minor anywhere else.
    for (auto p : extra)
        ticks.push_back(tickMark(knob, p, std::abs(p - 0.5) < 1.0e-6 || p <= 0.0 || p >= 1.0));

    return ticks;
}

// Grows on every side, so a rectangle 10 wide grown by 2.5 becomes 15 wide.
juce::Rectangle<float> grown(juce::Rectangle<float> r, float by)
{
    return r.expanded(by);
}
} // namespace

// Vertically the ink is always centred on anchor.y. Horizontally, left justification puts the ink
// centre half its width right of the anchor, so its left edge touches the anchor: ink 20 wide with
// anchor x 100 spans 100 to 120. Right justification mirrors this, and anything else centres the
// ink on the anchor.
PrintedShape legend(const Typesetter& type, const juce::String& text, float height, juce::Point<float> anchor,
                    juce::Justification justification, float tracking)
{
    PrintedShape shape;
    shape.text = text;
    shape.path = type.outline(text, height, tracking);
    auto ink = inkBounds(shape.path);
    juce::Point<float> target;

    if (justification.testFlags(juce::Justification::left))
        target = {anchor.x + ink.getWidth() / 2, anchor.y};
    else if (justification.testFlags(juce::Justification::right))
        target = {anchor.x - ink.getWidth() / 2, anchor.y};
    else
        target = anchor;

    shape.path.applyTransform(juce::AffineTransform::translation(target - ink.getCentre()));
    // Measured again after the move, so the bounds describe the ink where it is printed.
    shape.bounds = inkBounds(shape.path);
    return shape;
}

PrintedShape nameLegend(const Typesetter& type, const juce::String& name, const juce::String& unit,
                        juce::Point<float> centre)
{
    // Name and unit share a baseline; the pair is centred on the ink of the capitals.
    auto namePath = type.outline(name, nameHeight, 0.08f);
    const auto nameInk = inkBounds(namePath);
    juce::Path combined = namePath;

    if (unit.isNotEmpty())
    {
        auto unitPath = type.outline(unit, unitHeight, 0.04f);
        const auto unitInk = inkBounds(unitPath);
        // The unit's ink starts 4 px right of the name's ink; y is not shifted, so both keep the
        // baseline the Typesetter gave them.
        unitPath.applyTransform(
            juce::AffineTransform::translation(nameInk.getRight() + 4.0f - unitInk.getX(), 0.0f));
        combined.addPath(unitPath);
    }

    const auto ink = inkBounds(combined);
    // Horizontally the pair's combined ink is centred, but vertically only the name's ink, so the
    // smaller unit never pulls the name off the centre point.
    combined.applyTransform(
        juce::AffineTransform::translation(centre.x - ink.getCentreX(), centre.y - nameInk.getCentreY()));

    PrintedShape shape;
    // The recorded text joins name and unit with a single space, or is just the name when there is
    // no unit.
    shape.text = unit.isEmpty() ? name : name + " " + unit;
    shape.path = combined;
    shape.bounds = inkBounds(combined);
    return shape;
}

Scene buildScene(const Typesetter& type)
{
    Scene scene;

    for (const auto& spec : knobSpecs())
    {
        KnobArt art;
        art.spec = spec;

        for (const auto& v : spec.values)
            art.values.push_back(placeValue(type, spec, v));

        art.ticks = ticksFor(spec, spec.values, spec.extraTicks);
        // The name is centred straight below the cap, nameOffset pixels under its centre.
        art.name = nameLegend(type, spec.name, spec.unit, {spec.centre.x, spec.centre.y + nameOffset(spec)});

        if (spec.hasThreshFace)
        {
            for (const auto& v : threshValues())
                art.threshValues.push_back(placeValue(type, spec, v));

            // Major marks at the breakpoints, finer ones half-way (-32, -18, -9 and -3 dB).
            art.threshTicks = ticksFor(spec, threshValues(), {});

            // "OFF" beside the 0 dB end: at 0 dB the band is not dynamic at all.
            const auto& zero = art.threshValues.back().bounds;
            art.threshMarks.push_back(legend(type, "OFF", 7.5f, {zero.getRight() + 3.0f, zero.getCentreY()},
                                             juce::Justification::left, 0.08f));
            art.threshName = nameLegend(type, "THRESH", "dB", gainNamePlate(spec).getCentre());

            // The patches: every element of either scale, grown well past its anti-aliased edge so
            // that the JPEG's ringing around the GAIN print is covered too, and the name strip.
            for (const auto* list :
                 {&art.values, &art.ticks, &art.threshValues, &art.threshTicks, &art.threshMarks})
                for (const auto& shape : *list)
                    art.patches.push_back(grown(shape.bounds, 2.5f));

            // The name plate is added at its own size, not grown, because it already covers the
            // whole GAIN legend strip.
            art.patches.push_back(gainNamePlate(spec));
        }

        scene.knobs.push_back(std::move(art));
    }

    scene.sections = sectionSpecs();
    constexpr float titleHeight = 13.0f, titleTracking = 0.2f, frameCorner = 7.0f, frameStroke = 1.3f;

    // Each title is centred on the frame's top edge, and the outline starts just right of the
    // title and runs clockwise with 7 px quadratic corners, ending just left of it; this leaves an
    // 8 px gap beside the title's ink on each side.
    for (const auto& section : scene.sections)
    {
        const auto& f = section.frame;
        auto title = legend(type, section.title, titleHeight, {f.getCentreX(), f.getY()},
                            juce::Justification::centred, titleTracking);
        const auto gapLeft = title.bounds.getX() - 8.0f, gapRight = title.bounds.getRight() + 8.0f;

        juce::Path frame;
        frame.startNewSubPath(gapRight, f.getY());
        frame.lineTo(f.getRight() - frameCorner, f.getY());
        frame.quadraticTo(f.getRight(), f.getY(), f.getRight(), f.getY() + frameCorner);
        frame.lineTo(f.getRight(), f.getBottom() - frameCorner);
        frame.quadraticTo(f.getRight(), f.getBottom(), f.getRight() - frameCorner, f.getBottom());
        frame.lineTo(f.getX() + frameCorner, f.getBottom());
        frame.quadraticTo(f.getX(), f.getBottom(), f.getX(), f.getBottom() - frameCorner);
        frame.lineTo(f.getX(), f.getY() + frameCorner);
        frame.quadraticTo(f.getX(), f.getY(), f.getX() + frameCorner, f.getY());
        frame.lineTo(gapLeft, f.getY());

        juce::Path stroke;
        // Butt caps stop the stroke exactly at the gap ends; round or square caps would reach half
        // a stroke width into the gap.
        juce::PathStrokeType(frameStroke, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
            .createStrokedPath(stroke, frame);
        scene.sectionFrames.addPath(stroke);
        scene.legends.push_back(title);
    }

    scene.buttons = buttonSpecs();
    scene.switches = switchSpecs();

    // Each button gets IN left-aligned 7 px right of its slot, vertically centred on it.
    for (const auto& b : scene.buttons)
        scene.legends.push_back(legend(type, "IN", 12.0f, {b.rect.getRight() + 7.0f, b.rect.getCentreY()},
                                       juce::Justification::left));

    const auto sideLegends = [&](const SlotSpec& slot, const char* left, const char* right)
    {
        scene.legends.push_back(legend(type, left, 11.5f, {slot.rect.getX() - 6.0f, slot.rect.getCentreY()},
                                       juce::Justification::right));
        scene.legends.push_back(legend(type, right, 11.5f,
                                       {slot.rect.getRight() + 6.0f, slot.rect.getCentreY()},
                                       juce::Justification::left));
    };

    // Legends are chosen by parameter id; a switch whose id matches none of these gets no printed
    // legend.
    for (const auto& s : scene.switches)
    {
        if (s.param == "compressorMode")
            sideLegends(s, "MU", "FET");
        else if (s.param == "transientPosition")
            sideLegends(s, "PRE", "POST");
        else if (s.param == "masterBypass")
        {
            const auto c = s.rect.getCentre();
            // POWER sits at a fixed height near the top edge, with ON above the lever slot and OFF
            // below it.
            scene.legends.push_back(
                legend(type, "POWER", 13.0f, {c.x, 37.0f}, juce::Justification::centred, 0.2f));
            scene.legends.push_back(
                legend(type, "ON", 10.5f, {c.x, s.rect.getY() - 7.0f}, juce::Justification::centred));
            scene.legends.push_back(
                legend(type, "OFF", 10.5f, {c.x, s.rect.getBottom() + 8.0f}, juce::Justification::centred));
        }
    }

    scene.reductionMeter = reductionMeterSpec();
    scene.outputMeter = outputMeterSpec();
    return scene;
}
} // namespace artwork
