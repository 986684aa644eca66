/*
 * Checks how the faceplate reader turns JSON text into a FaceplateLayout, and how readMeterFace
 * turns a parsed object into a MeterFace. Each test feeds a small JSON literal through the reader
 * and compares fields of the result. Together the tests pin down the reader's rules: missing
 * numbers read as zero, colours are forced opaque, reversed ranges collapse to their start, and
 * alternate faces are keyed by name. Text that is not JSON yields an unusable layout instead of an
 * exception. meterJson supplies a complete meter object that tests extend by appending members
 * before its closing brace.
 */
#include "editor/faceplate/FaceplateLayout.h"

#include <gtest/gtest.h>

namespace
{
// A meter object with everything a resource normally carries, plus whatever a test adds.
juce::String meterJson(const juce::String& extra = {})
{
    // The extra text is spliced in just before the closing brace, so it must begin with a comma,
    // as every caller's does; an empty extra leaves the object complete.
    return R"({"rect": {"x": 1, "y": 2, "w": 30, "h": 40}, "face": {"x": 3, "y": 4, "w": 26, "h": 36},
               "pivot": {"x": 16, "y": 38}, "needleLength": 30, "needleWidth": 2.5, "hubRadius": 4,
               "cornerRadius": 6, "needleColour": "#b3261e", "hubColour": "#2b261a", "sweepDegrees": [-60, 60])" +
           extra + "}";
}

// Parses first so each test can give the meter as text instead of building a juce::var by hand.
MeterFace meterFrom(const juce::String& json)
{
    return readMeterFace(juce::JSON::parse(json));
}

TEST(MeterFaceReader, ColourWithoutHashIsTheSameOpaqueColour)
{
    // The two objects differ only in the leading '#'. Equal ARGB values show that the prefix is
    // optional and that six hex digits get a full 0xff alpha. A valid sweep is included so that
    // only the colours vary.
    const auto withHash =
        meterFrom(R"({"needleColour": "#b3261e", "hubColour": "#2b261a", "sweepDegrees": [0, 1]})");
    const auto withoutHash =
        meterFrom(R"({"needleColour": "b3261e", "hubColour": "2b261a", "sweepDegrees": [0, 1]})");

    EXPECT_EQ(withHash.needleColour.getARGB(), 0xffb3261eu);
    EXPECT_EQ(withoutHash.needleColour.getARGB(), 0xffb3261eu);
    EXPECT_EQ(withoutHash.hubColour.getARGB(), 0xff2b261au);
}

TEST(MeterFaceReader, ColourAlphaIsAlwaysOpaque)
{
    // Eight digits would carry an alpha byte of 00, yet the expected value has 0xff, so the reader
    // keeps only the colour bytes and forces opacity.
    const auto meter = meterFrom(R"({"needleColour": "#00b3261e", "hubColour": "", "sweepDegrees": [0, 1]})");
    EXPECT_EQ(meter.needleColour.getARGB(), 0xffb3261eu);
    EXPECT_EQ(meter.hubColour.getARGB(), 0xff000000u); // no digits: black, still opaque
}

TEST(MeterFaceReader, ReversedSweepNeverMoves)
{
    // With start 60 and end -60 the expected sweep is 60 to 60. The end is raised to the start
    // instead of the pair being swapped, so the needle has no travel.
    const auto meter = meterFrom(R"({"sweepDegrees": [60, -60]})");
    EXPECT_FLOAT_EQ(meter.sweepStart, 60.0f);
    EXPECT_FLOAT_EQ(meter.sweepEnd, 60.0f);
}

TEST(MeterFaceReader, ReversedVuRangeCollapsesToItsStart)
{
    // vuRange [3, -20] collapses the same way to 3..3. The referenceDbfs of -14 is taken because a
    // vuRange is present.
    const auto meter = meterFrom(meterJson(R"(, "vuRange": [3, -20], "referenceDbfs": -14)"));
    EXPECT_TRUE(meter.hasVuRange);
    EXPECT_FLOAT_EQ(meter.vuMin, 3.0f);
    EXPECT_FLOAT_EQ(meter.vuMax, 3.0f);
    EXPECT_FLOAT_EQ(meter.referenceDbfs, -14.0f);
}

TEST(MeterFaceReader, ReadsEveryField)
{
    // With no vuRange, hasVuRange stays false, and vuMin, vuMax and referenceDbfs keep their
    // initial -20, 3 and -18.
    const auto meter = meterFrom(meterJson(R"(, "tickValues": [0, 1, 2, 3, 4, 6, 8, 12, 16, 20])"));
    EXPECT_EQ(meter.rect, juce::Rectangle<float>(1, 2, 30, 40));
    EXPECT_EQ(meter.face, juce::Rectangle<float>(3, 4, 26, 36));
    EXPECT_EQ(meter.pivot, juce::Point<float>(16, 38));
    EXPECT_FLOAT_EQ(meter.needleLength, 30.0f);
    EXPECT_FLOAT_EQ(meter.needleWidth, 2.5f);
    EXPECT_FLOAT_EQ(meter.hubRadius, 4.0f);
    EXPECT_FLOAT_EQ(meter.cornerRadius, 6.0f);
    EXPECT_FLOAT_EQ(meter.sweepStart, -60.0f);
    EXPECT_FLOAT_EQ(meter.sweepEnd, 60.0f);
    EXPECT_EQ(meter.tickValues, (std::vector<float>{0, 1, 2, 3, 4, 6, 8, 12, 16, 20}));
    EXPECT_FALSE(meter.hasVuRange);
    EXPECT_FLOAT_EQ(meter.vuMin, -20.0f);
    EXPECT_FLOAT_EQ(meter.vuMax, 3.0f);
    EXPECT_FLOAT_EQ(meter.referenceDbfs, -18.0f);
}

TEST(MeterFaceReader, MissingNumbersReadAsZeroEvenWhereTheInitialValueIsNot)
{
    // needleWidth, hubRadius and cornerRadius start at 2, 5 and 5 but are read unconditionally.
    const auto meter = meterFrom(R"({"sweepDegrees": [-60, 60]})");
    EXPECT_TRUE(meter.rect.isEmpty());
    EXPECT_TRUE(meter.face.isEmpty());
    EXPECT_EQ(meter.pivot, juce::Point<float>());
    EXPECT_FLOAT_EQ(meter.needleLength, 0.0f);
    EXPECT_FLOAT_EQ(meter.needleWidth, 0.0f);
    EXPECT_FLOAT_EQ(meter.hubRadius, 0.0f);
    EXPECT_FLOAT_EQ(meter.cornerRadius, 0.0f);
    EXPECT_TRUE(meter.tickValues.empty());
    // A missing needleColour reads as opaque black, the same as a colour string with no digits.
    EXPECT_EQ(meter.needleColour.getARGB(), 0xff000000u);
}

TEST(MeterFaceReader, MalformedSweepLeavesANeedleAtZeroInsteadOfReadingPastTheList)
{
    // None of these literals holds a usable two-element sweep: no key, an empty list, one element,
    // or a string.
    for (const auto* json :
         {R"({})", R"({"sweepDegrees": []})", R"({"sweepDegrees": [25]})", R"({"sweepDegrees": "wide"})"})
    {
        SCOPED_TRACE(json);
        const auto meter = meterFrom(json);
        EXPECT_LE(meter.sweepStart, meter.sweepEnd);
        // The end must equal max(0, start). For [25] the start is 25 and the end is raised to 25;
        // the other cases leave both at 0.
        EXPECT_FLOAT_EQ(meter.sweepEnd, juce::jmax(0.0f, meter.sweepStart));
    }

    EXPECT_FLOAT_EQ(meterFrom(R"({"sweepDegrees": [25]})").sweepStart, 25.0f);
}

TEST(MeterFaceReader, VuRangeWithoutReferenceKeepsMinus18)
{
    // The range alone sets hasVuRange; without referenceDbfs the reference stays at its initial
    // -18.
    const auto meter = meterFrom(R"({"sweepDegrees": [-60, 60], "vuRange": [-20, 3]})");
    EXPECT_TRUE(meter.hasVuRange);
    EXPECT_FLOAT_EQ(meter.referenceDbfs, -18.0f);
}

TEST(MeterFaceReader, ReferenceIsIgnoredWithoutVuRange)
{
    // The -10 is dropped because referenceDbfs is read only together with a vuRange.
    const auto meter = meterFrom(R"({"sweepDegrees": [-60, 60], "referenceDbfs": -10})");
    EXPECT_FALSE(meter.hasVuRange);
    EXPECT_FLOAT_EQ(meter.referenceDbfs, -18.0f);
}

TEST(FaceplateLayoutReader, EmptyObjectReadsSizesAsZeroAndKeepsMeterDefaults)
{
    // Sizes are read unconditionally, so an empty object gives zero width, height and assetScale.
    // meter and outputMeter are read only when present, so they keep their initial values, such as
    // needleWidth 2 and hubRadius 5.
    const auto layout = readFaceplateLayout("{}");
    EXPECT_FLOAT_EQ(layout.width, 0.0f);
    EXPECT_FLOAT_EQ(layout.height, 0.0f);
    EXPECT_FLOAT_EQ(layout.assetScale, 0.0f);
    EXPECT_TRUE(layout.knobs.empty());
    EXPECT_TRUE(layout.buttons.empty());
    EXPECT_TRUE(layout.switches.empty());

    for (const auto* meter : {&layout.meter, &layout.outputMeter})
    {
        EXPECT_FLOAT_EQ(meter->needleWidth, 2.0f);
        EXPECT_FLOAT_EQ(meter->hubRadius, 5.0f);
        EXPECT_FLOAT_EQ(meter->cornerRadius, 5.0f);
        EXPECT_FLOAT_EQ(meter->vuMin, -20.0f);
        EXPECT_FLOAT_EQ(meter->vuMax, 3.0f);
        EXPECT_FLOAT_EQ(meter->referenceDbfs, -18.0f);
        EXPECT_FALSE(meter->hasVuRange);
        EXPECT_TRUE(meter->tickValues.empty());
    }
}

TEST(FaceplateLayoutReader, TextThatIsNotJsonGivesAnUnusableLayoutWithoutFailing)
{
    // Covers empty text, plain words, a JSON array and a truncated object. The only requirements
    // are that no exception escapes, that width and height are not both positive, and that there
    // are no knobs.
    for (const auto* text : {"", "not json", "[1, 2, 3]", R"({"width": 1600, "knobs": [)"})
    {
        SCOPED_TRACE(text);
        const auto layout = readFaceplateLayout(text);
        EXPECT_FALSE(layout.width > 0.0f && layout.height > 0.0f);
        EXPECT_TRUE(layout.knobs.empty());
    }
}

TEST(FaceplateLayoutReader, KnobWithMissingKeysReadsZerosAndNoFaces)
{
    const auto layout =
        readFaceplateLayout(R"({"width": 1600, "height": 720, "assetScale": 2, "knobs": [{}]})");
    // An empty knob object still yields one knob, with every string empty, every number zero and
    // no alternate faces.
    ASSERT_EQ(layout.knobs.size(), 1u);
    const auto& knob = layout.knobs.front();
    EXPECT_TRUE(knob.param.isEmpty());
    EXPECT_TRUE(knob.colour.isEmpty());
    EXPECT_EQ(knob.centre, juce::Point<float>());
    EXPECT_FLOAT_EQ(knob.scale, 0.0f);
    EXPECT_FLOAT_EQ(knob.hitRadius, 0.0f);
    EXPECT_FALSE(knob.reversed);
    EXPECT_TRUE(knob.labels.empty());

    for (const auto& face : knob.faces)
        EXPECT_FALSE(face.has_value());
}

TEST(FaceplateLayoutReader, ReadsAKnobWithItsLabelsInOrder)
{
    // The second label's rect lacks h and the third label has no rect. Labels must keep their list
    // order, and a missing part reads as zero instead of dropping the label.
    const auto layout = readFaceplateLayout(R"({"knobs": [{
        "param": "highCut", "colour": "red", "centre": {"x": 141.83, "y": 561}, "scale": 0.64, "hitRadius": 28.16,
        "reversed": true, "name": {"x": 1, "y": 2, "w": 3, "h": 4},
        "labels": [{"text": "6", "rect": {"x": 10, "y": 20, "w": 5, "h": 8}},
                   {"text": "Off", "rect": {"x": 30, "y": 40, "w": 15}},
                   {"text": "no rect"}]}]})");

    ASSERT_EQ(layout.knobs.size(), 1u);
    const auto& knob = layout.knobs.front();
    EXPECT_EQ(knob.param, "highCut");
    EXPECT_EQ(knob.colour, "red");
    EXPECT_FLOAT_EQ(knob.centre.x, 141.83f);
    EXPECT_FLOAT_EQ(knob.centre.y, 561.0f);
    EXPECT_FLOAT_EQ(knob.scale, 0.64f);
    EXPECT_FLOAT_EQ(knob.hitRadius, 28.16f);
    EXPECT_TRUE(knob.reversed);
    ASSERT_EQ(knob.labels.size(), 3u);
    EXPECT_EQ(knob.labels[0], juce::Rectangle<float>(10, 20, 5, 8));
    EXPECT_EQ(knob.labels[1], juce::Rectangle<float>(30, 40, 15, 0)); // a missing member reads as 0
    EXPECT_EQ(knob.labels[2], juce::Rectangle<float>());
}

TEST(FaceplateLayoutReader, FacesAreKeyedByNameNotPosition)
{
    // Only alternate2 and alternate4 are given, and they land in faces[1] and faces[3], so the
    // face index is the number in the key minus one.
    const auto layout = readFaceplateLayout(R"({"knobs": [{"param": "lowGain",
        "alternate2": {"param": "lowDynamicThreshold", "switch": "lowDynamic", "reversed": true, "showFrom": 0.25,
                       "labels": [{"rect": {"x": 1, "y": 2, "w": 3, "h": 4}}],
                       "patches": [{"x": 5, "y": 6, "w": 7, "h": 8}, {"x": 9, "y": 10, "w": 11, "h": 12}]},
        "alternate4": {"param": "other"}}]})");

    ASSERT_EQ(layout.knobs.size(), 1u);
    const auto& faces = layout.knobs.front().faces;
    EXPECT_FALSE(faces[0].has_value());
    ASSERT_TRUE(faces[1].has_value());
    EXPECT_FALSE(faces[2].has_value());
    ASSERT_TRUE(faces[3].has_value());

    const auto& face = *faces[1];
    EXPECT_EQ(face.param, "lowDynamicThreshold");
    EXPECT_EQ(face.switchParam, "lowDynamic");
    EXPECT_TRUE(face.reversed);
    EXPECT_FLOAT_EQ(face.showFrom, 0.25f);
    EXPECT_EQ(face.labels, (std::vector<juce::Rectangle<float>>{{1, 2, 3, 4}}));
    EXPECT_EQ(face.patches, (std::vector<juce::Rectangle<float>>{{5, 6, 7, 8}, {9, 10, 11, 12}}));

    // Face 4 was given only a param: the rest reads empty, and showFrom keeps its 0.5.
    EXPECT_EQ(faces[3]->param, "other");
    EXPECT_TRUE(faces[3]->switchParam.isEmpty());
    EXPECT_TRUE(faces[3]->labels.empty());
    EXPECT_TRUE(faces[3]->patches.empty());
    EXPECT_FALSE(faces[3]->reversed);
    EXPECT_FLOAT_EQ(faces[3]->showFrom, 0.5f);
}

TEST(FaceplateLayoutReader, ButtonsUseRectAndSwitchesUseSlot)
{
    // Each list reads its own key: "rect" for a button and "slot" for a switch. The second entry
    // of each list uses the other key and so reads an empty rect.
    const auto layout = readFaceplateLayout(R"({
        "buttons": [{"param": "eqOn", "rect": {"x": 439.2, "y": 654.5, "w": 40, "h": 40}}, {"param": "tapeOn", "slot": {"x": 1, "y": 1, "w": 1, "h": 1}}],
        "switches": [{"param": "masterBypass", "slot": {"x": 1440.16, "y": 67, "w": 36, "h": 56}}, {"param": "compressorMode", "rect": {"x": 1, "y": 1, "w": 1, "h": 1}}]})");

    ASSERT_EQ(layout.buttons.size(), 2u);
    EXPECT_EQ(layout.buttons[0].param, "eqOn");
    EXPECT_EQ(layout.buttons[0].rect, juce::Rectangle<float>(439.2f, 654.5f, 40, 40));
    EXPECT_TRUE(layout.buttons[1].rect.isEmpty());

    ASSERT_EQ(layout.switches.size(), 2u);
    EXPECT_EQ(layout.switches[0].param, "masterBypass");
    EXPECT_EQ(layout.switches[0].rect, juce::Rectangle<float>(1440.16f, 67, 36, 56));
    EXPECT_TRUE(layout.switches[1].rect.isEmpty());
}

TEST(FaceplateLayoutReader, MetersAreReadOnlyWhenPresent)
{
    // Only meter is present, so it takes meterJson's values while outputMeter keeps its defaults,
    // including a sweepEnd of 0. The second layout checks the reverse case.
    const auto layout = readFaceplateLayout("{\"meter\": " + meterJson() + "}");
    EXPECT_FLOAT_EQ(layout.meter.needleWidth, 2.5f);
    EXPECT_FLOAT_EQ(layout.meter.sweepEnd, 60.0f);
    EXPECT_FLOAT_EQ(layout.outputMeter.needleWidth, 2.0f);
    EXPECT_FLOAT_EQ(layout.outputMeter.sweepEnd, 0.0f);

    const auto output = readFaceplateLayout(
        "{\"outputMeter\": " + meterJson(R"(, "vuRange": [-20, 3], "referenceDbfs": -18)") + "}");
    EXPECT_TRUE(output.outputMeter.hasVuRange);
    EXPECT_FALSE(output.meter.hasVuRange);
    EXPECT_FLOAT_EQ(output.meter.hubRadius, 5.0f);
}
} // namespace
