#include "editor/faceplate/FaceplateLayout.h"

namespace
{
float number(const juce::var& object, const juce::Identifier& key)
{
    return static_cast<float>(static_cast<double>(object.getProperty(key, {})));
}

// Element i of a JSON array as a number; 0 when the array is missing or too short.
float numberAt(const juce::var& array, int index)
{
    if (const auto* elements = array.getArray();
        elements != nullptr && juce::isPositiveAndBelow(index, elements->size()))
        return static_cast<float>(static_cast<double>(elements->getReference(index)));

    return 0.0f;
}

juce::Rectangle<float> rectangle(const juce::var& object)
{
    return {number(object, "x"), number(object, "y"), number(object, "w"), number(object, "h")};
}

juce::Point<float> point(const juce::var& object)
{
    return {number(object, "x"), number(object, "y")};
}

// A missing array reads as an empty one.
const juce::Array<juce::var>& elementsOf(const juce::var& array)
{
    static const juce::Array<juce::var> none;
    const auto* elements = array.getArray();
    return elements != nullptr ? *elements : none;
}

// Printed-value boxes: each element holds its rectangle under "rect" (and its "text", which only
// documents the artwork).
std::vector<juce::Rectangle<float>> labelRects(const juce::var& labels)
{
    std::vector<juce::Rectangle<float>> rects;

    for (const auto& label : elementsOf(labels))
        rects.push_back(rectangle(label.getProperty("rect", {})));

    return rects;
}

std::vector<juce::Rectangle<float>> bareRects(const juce::var& list)
{
    std::vector<juce::Rectangle<float>> rects;

    for (const auto& r : elementsOf(list))
        rects.push_back(rectangle(r));

    return rects;
}

// "#b3261e" and "b3261e" alike: the hexadecimal digits of the string, made opaque.
juce::Colour opaqueColour(const juce::var& text)
{
    const auto rgb = static_cast<juce::uint32>(text.toString().getHexValue32());
    return juce::Colour(rgb | 0xff000000u);
}

KnobFace readKnobFace(const juce::var& object)
{
    KnobFace face;
    face.param = object.getProperty("param", {}).toString();
    face.switchParam = object.getProperty("switch", {}).toString();

    if (object.hasProperty("showFrom"))
        face.showFrom = number(object, "showFrom");

    face.reversed = static_cast<bool>(object.getProperty("reversed", false));
    face.labels = labelRects(object.getProperty("labels", {}));
    face.patches = bareRects(object.getProperty("patches", {}));
    return face;
}

KnobLayout readKnob(const juce::var& object)
{
    KnobLayout knob;
    knob.param = object.getProperty("param", {}).toString();
    knob.colour = object.getProperty("colour", {}).toString();
    knob.centre = point(object.getProperty("centre", {}));
    knob.scale = number(object, "scale");
    knob.hitRadius = number(object, "hitRadius");
    knob.reversed = static_cast<bool>(object.getProperty("reversed", false));
    knob.labels = labelRects(object.getProperty("labels", {}));

    // Faces are keyed by name, not by position: "alternate2" alone still lands in face 2.
    static const std::array<juce::Identifier, 4> faceKeys{"alternate", "alternate2", "alternate3",
                                                          "alternate4"};

    for (size_t i = 0; i < faceKeys.size(); ++i)
        if (object.hasProperty(faceKeys[i]))
            knob.faces[i] = readKnobFace(object.getProperty(faceKeys[i], {}));

    return knob;
}

ControlSlot readSlot(const juce::var& object, const juce::Identifier& rectKey)
{
    return {object.getProperty("param", {}).toString(), rectangle(object.getProperty(rectKey, {}))};
}
} // namespace

MeterFace readMeterFace(const juce::var& object)
{
    MeterFace meter;
    meter.rect = rectangle(object.getProperty("rect", {}));
    meter.face = rectangle(object.getProperty("face", {}));
    meter.pivot = point(object.getProperty("pivot", {}));
    meter.needleLength = number(object, "needleLength");
    meter.needleWidth = number(object, "needleWidth");
    meter.hubRadius = number(object, "hubRadius");
    meter.cornerRadius = number(object, "cornerRadius");
    meter.needleColour = opaqueColour(object.getProperty("needleColour", {}));
    meter.hubColour = opaqueColour(object.getProperty("hubColour", {}));

    // A malformed object without two sweep angles keeps a needle that never leaves 0 degrees,
    // rather than reading past the end of the list.
    const auto sweep = object.getProperty("sweepDegrees", {});
    meter.sweepStart = numberAt(sweep, 0);
    meter.sweepEnd = juce::jmax(meter.sweepStart, numberAt(sweep, 1));

    for (const auto& tick : elementsOf(object.getProperty("tickValues", {})))
        meter.tickValues.push_back(static_cast<float>(static_cast<double>(tick)));

    if (object.hasProperty("vuRange"))
    {
        const auto range = object.getProperty("vuRange", {});
        meter.hasVuRange = true;
        meter.vuMin = numberAt(range, 0);
        meter.vuMax = juce::jmax(meter.vuMin, numberAt(range, 1));

        // Without a reference the usual -18 dBFS stays: 0 dBFS as 0 VU would pin the needle.
        if (object.hasProperty("referenceDbfs"))
            meter.referenceDbfs = number(object, "referenceDbfs");
    }

    return meter;
}

FaceplateLayout readFaceplateLayout(const juce::String& jsonText)
{
    const auto root = juce::JSON::parse(jsonText);

    FaceplateLayout layout;
    layout.width = number(root, "width");
    layout.height = number(root, "height");
    layout.assetScale = number(root, "assetScale");

    for (const auto& knob : elementsOf(root.getProperty("knobs", {})))
        layout.knobs.push_back(readKnob(knob));

    for (const auto& button : elementsOf(root.getProperty("buttons", {})))
        layout.buttons.push_back(readSlot(button, "rect"));

    for (const auto& lever : elementsOf(root.getProperty("switches", {})))
        layout.switches.push_back(readSlot(lever, "slot"));

    if (root.hasProperty("meter"))
        layout.meter = readMeterFace(root.getProperty("meter", {}));

    if (root.hasProperty("outputMeter"))
        layout.outputMeter = readMeterFace(root.getProperty("outputMeter", {}));

    return layout;
}
