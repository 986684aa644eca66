/*
 * Checks FaceplateKnob against the shipped layout, images and parameters by driving a real
 * TestWindow with synthetic mouse, key and wheel input, placed in faceplate coordinates. makeKnob
 * builds one knob from its layout entry, adds it to the window and links it to its parameter in
 * the ParameterHost through a SliderAttachment, so each input reaches the parameter the way the
 * editor's input would. HostRecorder listens to that host and counts gesture begins, ends and
 * changes for each parameter id. The tests read values back in the parameter's own units and
 * compare them with worked pixel and wheel amounts. Replacing a knob always drops the old
 * attachment first.
 */
#include "editor/faceplate/FaceplateKnob.h"
#include "common/ParameterHost.h"
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateLookAndFeel.h"
#include "editor/faceplate/FaceplateResources.h"
#include "editor/faceplate/ShippedFaceplate.h"
#include "common/Snapshots.h"
#include "common/SyntheticInput.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The faceplate knob driven through a real window with synthesized input, against the shipping
// layout, images and parameters; what a host would record is checked through the processor's
// listeners.
namespace
{
// The point on the way from a label's centre to the knob's centre that lies this far outside the
// label's rectangle.
juce::Point<float> pointOutsideLabel(juce::Rectangle<float> label, juce::Point<float> knobCentre,
                                     float distance)
{
    // Bisection on the fraction t of the way from the label's centre to the knob's centre. A point
    // inside the label measures 0 from getConstrainedPoint, so the search moves outward until the
    // distance reaches the target. This needs the knob's centre to lie at least `distance` outside
    // the label; otherwise lo climbs to 1 and the knob's centre itself comes back.
    const auto from = label.getCentre();
    float lo = 0.0f, hi = 1.0f;

    // Sixty halvings are more than a float's precision needs, so lo and hi end up on adjacent
    // values.
    for (int i = 0; i < 60; ++i)
    {
        const auto mid = 0.5f * (lo + hi);
        const auto p = from + (knobCentre - from) * mid;
        (p.getDistanceFrom(label.getConstrainedPoint(p)) < distance ? lo : hi) = mid;
    }

    // Returning lo rather than hi gives the point just short of `distance` from the label, so 7.9
    // stays under 8 and 9.1 stays just over 9.
    return from + (knobCentre - from) * lo;
}

class FaceplateKnobTest : public ::testing::Test
{
protected:
    // Each call replaces the fixture's single knob, so a test that calls it again in a loop works
    // on a fresh knob bound to a different parameter.
    FaceplateKnob& makeKnob(const juce::String& id)
    {
        const auto& entry = knobLayout(id);
        auto& parameter = param(id);
        // The old attachment refers to the old knob, so it has to go before the knob is destroyed
        // by the assignment below.
        attachment.reset();
        knob = std::make_unique<FaceplateKnob>(entry, parameter, capImageFor(entry.colour),
                                               resourceImage("cap_light_png"), resourceImage("panel_lit_png"),
                                               shippedLayout().assetScale);
        window.area().addAndMakeVisible(*knob);
        // The attachment is made after the knob is in the window. From then on the knob and the
        // parameter follow each other, and gestures reach the host through it.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(host.parameters,
                                                                                            id, *knob);
        // As the editor sets it up: double-click, or Alt-click, returns to the default.
        knob->setDoubleClickReturnValue(true, parameter.convertFrom0to1(parameter.getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        return *knob;
    }

    // A gain knob of a band switched to dynamic: its THRESH face shown and its threshold the
    // normal target, as the editor keeps it.
    FaceplateKnob& makeDynamicGainKnob(const juce::String& gainId, const juce::String& thresholdId)
    {
        auto& k = makeKnob(gainId);
        // The threshold becomes the knob's second parameter, and face 1 gets the THRESH panel
        // images. With the alternate engaged and face 1 shown, plain drags, clicks and wheel steps
        // target the threshold.
        k.setAlternateParameter(&param(thresholdId));
        k.setFaceImages(1, resourceImage("panel_alt_png"), resourceImage("panel_lit_alt_png"));
        k.setAlternateEngaged(true);
        k.setDisplayFace(1);
        // Records true when an alternate gesture begins and false when it ends, so one complete
        // threshold drag leaves {true, false}.
        k.onAlternateGesture = [this](bool started) { alternateGestures.push_back(started); };
        return k;
    }

    juce::RangedAudioParameter& param(const juce::String& id) { return *host.parameters.getParameter(id); }
    // Converts the host's 0..1 value to the parameter's own units, so expectations can be written
    // as printed values such as dB.
    float value(const juce::String& id) { return param(id).convertFrom0to1(param(id).getValue()); }
    // Goes through setValueNotifyingHost, so the knob follows through its attachment. The recorder
    // may count this change, which is why tests call recorder.reset() afterwards.
    void set(const juce::String& id, float v) { param(id).setValueNotifyingHost(param(id).convertTo0to1(v)); }

    juce::Point<float> centreOf(const juce::String& id) { return knobLayout(id).centre; }

    // One complete gesture means exactly one begin, one end and no change reported outside that
    // gesture, as a host recording automation would need.
    void expectOneCompleteGesture(const juce::String& id)
    {
        EXPECT_EQ(recorder.gestureBegins[id], 1) << id;
        EXPECT_EQ(recorder.gestureEnds[id], 1) << id;
        EXPECT_EQ(recorder.changesOutsideGesture[id], 0) << id;
    }

    // host is declared before recorder, so it is built first and outlives the recorder that
    // listens to it.
    ParameterHost host;
    HostRecorder recorder{host};
    TestWindow window;
    std::unique_ptr<FaceplateKnob> knob;
    // Declared after knob, so on teardown the attachment is destroyed before the knob it refers
    // to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::vector<bool> alternateGestures;
};

TEST_F(FaceplateKnobTest, BoundsCoverTheCapAndEveryPrintedValue)
{
    for (const auto& entry : shippedLayout().knobs)
    {
        SCOPED_TRACE(entry.param);
        auto& k = makeKnob(entry.param);
        const auto bounds = k.getBounds().toFloat();
        // The bounds hold at least a square three hit radii wide around the cap's centre, plus
        // every label with a 9-pixel margin. That margin matches the 8-pixel click tolerance
        // tested below.
        EXPECT_TRUE(bounds.contains(
            juce::Rectangle<float>(3 * entry.hitRadius, 3 * entry.hitRadius).withCentre(entry.centre)));

        for (const auto& label : entry.labels)
            EXPECT_TRUE(bounds.contains(label.expanded(9.0f)));

        // The knob's local centre plus its position equals the layout centre, so the window's area
        // uses the same coordinates as the layout and points from knobLayout can be clicked
        // directly.
        EXPECT_EQ(k.getLocalCentre() + bounds.getPosition(), entry.centre);
        EXPECT_EQ(k.getName(), entry.param);
    }
}

TEST_F(FaceplateKnobTest, ClickingAPrintedValueSetsItWithinEightPixels)
{
    const juce::String id = ParamIds::lowCut;
    makeKnob(id);
    const auto label300 = knobLayout(id).labels.back();

    window.click(label300.getCentre());
    EXPECT_FLOAT_EQ(value(id), 8.0f);
    expectOneCompleteGesture(id);

    set(id, 0.0f);
    // 7.9 pixels outside the label, on the line towards the cap, still counts as a click on the
    // printed value.
    window.click(pointOutsideLabel(label300, centreOf(id), 7.9f));
    EXPECT_FLOAT_EQ(value(id), 8.0f) << "8 pixels from the label still counts";

    // 9 pixels away the press grabs the knob instead: it does not jump, and a drag moves it.
    set(id, 0.0f);
    const auto nineAway = pointOutsideLabel(label300, centreOf(id), 9.1f);
    recorder.reset();
    window.press(nineAway);
    EXPECT_FLOAT_EQ(value(id), 0.0f);
    window.dragBy(nineAway, {0.0f, -22.0f});
    window.release(nineAway.translated(0.0f, -22.0f));
    // 22 pixels are a tenth of the 220 pixels that sweep a whole range; here that moves 0 to 0.8.
    EXPECT_NEAR(value(id), 0.8f, 1e-4f) << "22 pixels up move a tenth of the range";
    expectOneCompleteGesture(id);
}

TEST_F(FaceplateKnobTest, ReversedScaleClicksLandOnTheirPrintedValues)
{
    const juce::String id = ParamIds::highCut; // printed 6 ... 20, Off; its minimum is Off
    makeKnob(id);
    const auto& labels = knobLayout(id).labels;
    set(id, 3.0f);

    // The printed values sit within a few hundredths of a degree of their angles.
    window.click(labels.front().getCentre()); // "6"
    // "6" is the range's end even though it is printed first, because this scale is reversed.
    EXPECT_NEAR(value(id), param(id).getNormalisableRange().end, 1e-3f);
    window.click(labels.back().getCentre()); // "Off"
    EXPECT_NEAR(value(id), 0.0f, 1e-3f);
    window.click(labels[3].getCentre()); // "12", in the middle of the arc
    EXPECT_NEAR(value(id), 3.0f, 1e-4f);
}

TEST_F(FaceplateKnobTest, DraggingAHundredAndTenPixelsMovesHalfTheRange)
{
    struct Case
    {
        const char* id;
        juce::Point<float> direction;
        juce::ModifierKeys keys;
        float pixels, from, expected;
    };

    // Worked numbers: inputGain spans 24 dB, so 110 pixels move 12 dB (-12 to 0). Shift makes
    // drags five times finer: 550 pixels move 12 dB and 110 move 2.4 dB, giving -9.6. 400 pixels
    // would pass +12 and are clamped there. The threshold's 110 pixels add 28, so its range spans
    // 56.
    const Case cases[] = {
        {ParamIds::inputGain, {0, -1}, {}, 110, -12, 0},    // up
        {ParamIds::inputGain, {1, 0}, {}, 110, -12, 0},     // right
        {ParamIds::inputGain, {0, 1}, {}, 110, 12, 0},      // down lowers
        {ParamIds::inputGain, {0, -1}, shift, 550, -12, 0}, // fine
        {ParamIds::inputGain, {0, -1}, shift, 110, -12, -9.6f},
        {ParamIds::inputGain, {0, -1}, {}, 400, -12, 12}, // stops at the end
        {ParamIds::highCut, {0, -1}, {}, 110, 6, 3},      // reversed: up turns it clockwise, down the range
        {ParamIds::compressorThreshold, {0, -1}, {}, 110, -40, -12},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + juce::String(c.pixels) +
                     (c.keys.isShiftDown() ? " shift" : ""));
        makeKnob(c.id);
        set(c.id, c.from);
        recorder.reset();
        const auto start = centreOf(c.id);
        window.press(start, c.keys);
        window.dragBy(start, c.direction * c.pixels, c.keys);
        window.release(start + c.direction * c.pixels, c.keys);
        // 0.051 leaves room for the parameter's rounding to its interval.
        EXPECT_NEAR(value(c.id), c.expected, 0.051f);
        expectOneCompleteGesture(c.id);
    }
}

TEST_F(FaceplateKnobTest, DynamicThresholdDragSnapsToOffInTheLastThreePercent)
{
    makeDynamicGainKnob(ParamIds::lowGain, ParamIds::lowDynamicThreshold);
    const juce::String threshold = ParamIds::lowDynamicThreshold;
    const auto start = centreOf(ParamIds::lowGain);

    // 352 pixels sweep the threshold's range, 1.6 times the 220 of a normal scale. 345/352 is
    // about 0.980, past 0.97, so it snaps to 0 (off). 338/352 is about 0.960, so it keeps its
    // exact value. From -40 the start is normalised 0, so the expectation is the pixel fraction
    // itself.
    for (const auto& [pixels, snapped] : {std::pair{345.0f, true}, std::pair{338.0f, false}})
    {
        SCOPED_TRACE(pixels);
        set(threshold, -40.0f);
        set(ParamIds::lowGain, 3.0f);
        recorder.reset();
        alternateGestures.clear();

        window.press(start);
        window.dragBy(start, {0.0f, -pixels});
        window.release(start.translated(0.0f, -pixels));

        // 352 pixels sweep the threshold's whole range.
        if (snapped)
            EXPECT_FLOAT_EQ(value(threshold), 0.0f) << "dynamic off";
        else
            EXPECT_NEAR(value(threshold), param(threshold).convertFrom0to1(pixels / 352.0f), 1e-4f);

        // The gain under the THRESH face stays untouched; only the threshold gets a gesture.
        EXPECT_FLOAT_EQ(value(ParamIds::lowGain), 3.0f);
        expectOneCompleteGesture(threshold);
        EXPECT_EQ(recorder.changes[ParamIds::lowGain], 0);
        EXPECT_EQ(alternateGestures, (std::vector<bool>{true, false}));
    }
}

TEST_F(FaceplateKnobTest, ThresholdDragEndsOnTheThresholdWhateverTheEditorSetsMeanwhile)
{
    auto& k = makeDynamicGainKnob(ParamIds::lowGain, ParamIds::lowDynamicThreshold);
    const juce::String threshold = ParamIds::lowDynamicThreshold;
    const auto start = centreOf(ParamIds::lowGain);
    set(threshold, -40.0f);
    recorder.reset();

    window.press(start);
    // The editor drops the alternate mid-drag; the drag still has to finish on the threshold it
    // began with.
    k.setAlternateParameter(nullptr); // e.g. the band switched static by automation mid-drag
    window.dragBy(start, {0.0f, -88.0f});
    window.release(start.translated(0.0f, -88.0f));
    // 88/352 = 0.25 of the threshold's normalised range.
    EXPECT_NEAR(param(threshold).getValue(), 0.25f, 1e-3f);
    expectOneCompleteGesture(threshold);
    EXPECT_EQ(recorder.changes[ParamIds::lowGain], 0);
}

TEST_F(FaceplateKnobTest, DynamicGainKnobClicksTheThresholdScaleAndAltMovesTheGain)
{
    auto& k = makeDynamicGainKnob(ParamIds::highMidGain, ParamIds::highMidDynamicThreshold);
    const juce::String gain = ParamIds::highMidGain, threshold = ParamIds::highMidDynamicThreshold;
    // The layout's first alternate face holds the THRESH scale's printed values, which are the
    // click targets while that face is shown.
    const auto& thresholdLabels = knobLayout(gain).faces[0]->labels;
    set(gain, 6.0f);

    window.click(thresholdLabels[2].getCentre()); // "-12" at the top of the THRESH scale
    EXPECT_NEAR(value(threshold), -12.0f, 0.01f);
    EXPECT_FLOAT_EQ(value(gain), 6.0f);
    expectOneCompleteGesture(threshold);

    // The cap shows the threshold while its face is up.
    EXPECT_NEAR(k.capAngleDegrees(), 0.0, 0.1);

    // With Alt the same knob is the gain again: a drag moves it from where it was.
    recorder.reset();
    const auto start = centreOf(gain);
    // Pressed with Alt, the knob targets the gain for this whole gesture, so the threshold gets no
    // change.
    window.press(start, alt);
    EXPECT_FLOAT_EQ(value(gain), 6.0f) << "Alt on a dynamic knob does not reset the gain";
    window.dragBy(start, {0.0f, -22.0f}, alt);
    window.release(start.translated(0.0f, -22.0f), alt);
    // 22 pixels are a tenth of the gain's 24 dB span: 6 + 2.4 = 8.4.
    EXPECT_NEAR(value(gain), 8.4f, 1e-4f);
    EXPECT_NEAR(value(threshold), -12.0f, 0.01f);
    expectOneCompleteGesture(gain);
    EXPECT_EQ(recorder.changes[threshold], 0);
}

TEST_F(FaceplateKnobTest, DoubleClickResetsTheShownScaleAndAltClickResetsAnOrdinaryKnob)
{
    makeDynamicGainKnob(ParamIds::lowMidGain, ParamIds::lowMidDynamicThreshold);
    const juce::String gain = ParamIds::lowMidGain, threshold = ParamIds::lowMidDynamicThreshold;
    const auto centre = centreOf(gain);
    set(gain, 6.0f);
    set(threshold, -24.0f);

    // A plain double-click resets only the parameter of the face on display; Alt-double-click
    // resets the gain instead.
    window.doubleClick(centre);
    EXPECT_FLOAT_EQ(value(threshold), 0.0f) << "threshold back to its default";
    EXPECT_FLOAT_EQ(value(gain), 6.0f);

    set(threshold, -24.0f);
    window.doubleClick(centre, alt);
    EXPECT_FLOAT_EQ(value(gain), 0.0f) << "Alt-double-click resets the gain";
    EXPECT_NEAR(value(threshold), -24.0f, 0.01f);

    const juce::String input = ParamIds::inputGain;
    makeKnob(input);
    set(input, 6.0f);
    recorder.reset();
    window.click(centreOf(input), alt);
    EXPECT_FLOAT_EQ(value(input), 0.0f) << "Alt-click resets an ordinary knob";
    expectOneCompleteGesture(input);

    // A hand that shakes during the Alt-click keeps the reset and moves on from there.
    set(input, 6.0f);
    recorder.reset();
    // Alt on the press resets the value to 0. The 1-pixel shake then adds 24/220, about 0.109 dB,
    // which rounds to the 0.1 interval. The begin and end counts must match, though there may be
    // more than one of each.
    window.press(centreOf(input), alt);
    window.dragTo(centreOf(input).translated(0.0f, -1.0f), alt);
    window.release(centreOf(input).translated(0.0f, -1.0f), alt);
    EXPECT_NEAR(value(input), 0.1f, 1e-4f);
    EXPECT_EQ(recorder.changesOutsideGesture[input], 0);
    EXPECT_EQ(recorder.gestureBegins[input], recorder.gestureEnds[input]);
}

TEST_F(FaceplateKnobTest, ArrowKeysStepTwoPercentOrAFifthOfThatWithShift)
{
    for (const auto& entry : shippedLayout().knobs)
    {
        SCOPED_TRACE(entry.param);
        auto& k = makeKnob(entry.param);
        auto& p = param(entry.param);
        const auto& range = p.getNormalisableRange();
        // Every shipped parameter is either continuous or has more than 63 steps, so a 2 % step of
        // the normalised range stays meaningful for every knob.
        EXPECT_TRUE(p.getNumSteps() > 63 || range.interval <= 0.0f);

        ASSERT_TRUE(window.focus(k));
        // Starts at the middle of the range so no step in either direction reaches an end.
        p.setValueNotifyingHost(0.5f);

        for (const auto& [key, direction, fine] :
             {std::tuple{juce::KeyPress(juce::KeyPress::upKey), 1.0f, false},
              std::tuple{juce::KeyPress(juce::KeyPress::rightKey), 1.0f, false},
              std::tuple{juce::KeyPress(juce::KeyPress::downKey), -1.0f, false},
              std::tuple{juce::KeyPress(juce::KeyPress::leftKey), -1.0f, false},
              std::tuple{juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), 1.0f,
                         true},
              std::tuple{juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0), -1.0f,
                         true}})
        {
            const auto before = p.getValue();
            const auto beforeValue = p.convertFrom0to1(before);
            recorder.reset();
            EXPECT_TRUE(window.key(key));
            // Steps are 2 % of the normalised range, or 0.4 % with Shift. For inputGain that is
            // 0.48 dB or 0.096 dB.
            const auto step = fine ? 0.004f : 0.02f;
            const auto exact = p.convertFrom0to1(juce::jlimit(0.0f, 1.0f, before + direction * step));
            // A step that would round back to the same value goes on to the next legal one (width
            // snaps to whole percent, the others to their interval).
            const auto legalStep = range.interval > 0.0f ? range.interval : 1.0f;
            const auto expected =
                juce::approximatelyEqual(exact, beforeValue) ? beforeValue + direction * legalStep : exact;
            EXPECT_NEAR(p.convertFrom0to1(p.getValue()), expected, 1e-4f * (range.end - range.start));
            // Every key press has to change the value; a step that rounds away to nothing would
            // fail here.
            EXPECT_NE(p.getValue(), before);
            expectOneCompleteGesture(entry.param);
        }

        // key() reports whether the knob consumed the press; unhandled keys must stay available to
        // the host.
        EXPECT_FALSE(window.key(juce::KeyPress('a'))) << "other keys are passed on";
    }
}

TEST_F(FaceplateKnobTest, WheelAccumulatesFineStepsAndFollowsOutsideChanges)
{
    const juce::String id = ParamIds::inputGain; // 24 dB in steps of 0.1
    makeKnob(id);
    const auto at = centreOf(id);

    // A wheel step moves 0.6 of the range per unit of delta: 0.25 × 0.6 × 24 dB = 3.6 dB.
    window.wheel(at, 0.25f);
    EXPECT_NEAR(value(id), 3.6f, 1e-4f) << "0.25 x 0.6 of the range";
    expectOneCompleteGesture(id);

    // Steps smaller than the parameter's interval add up instead of being lost.
    set(id, 0.0f);
    // 0.002 × 0.6 × 24 = 0.0288 dB rounds to 0 at the 0.1 interval, yet the knob keeps the
    // remainder.
    window.wheel(at, 0.002f);
    EXPECT_FLOAT_EQ(value(id), 0.0f);

    for (int i = 1; i < 10; ++i)
        window.wheel(at, 0.002f);

    EXPECT_NEAR(value(id), 0.3f, 1e-4f) << "ten steps of 0.0288 dB";

    // A change from elsewhere is picked up rather than overwritten.
    set(id, -12.0f);
    window.wheel(at, 0.05f);
    // 0.05 × 0.6 × 24 = 0.72 dB on top of the newly set -12 gives -11.28, shown as -11.3.
    EXPECT_NEAR(value(id), -11.3f, 1e-4f);

    // Horizontal wheels count the other way round, and a reversed wheel flips the direction.
    set(id, 0.0f);
    window.wheel(at, 0.0f, 0.05f);
    // The second delta is horizontal; the same 0.72 dB counts downward.
    EXPECT_NEAR(value(id), -0.7f, 1e-4f);
    window.wheel(at, 0.05f, 0.0f, true);
    // The fourth argument marks the wheel as reversed, which turns an upward 0.05 into another
    // step down.
    EXPECT_NEAR(value(id), -1.4f, 1e-4f);

    // A reversed scale turns clockwise for a wheel step up: towards its minimum.
    const juce::String cut = ParamIds::highCut;
    makeKnob(cut);
    set(cut, 3.0f);
    window.wheel(centreOf(cut), 0.1f);
    // 0.1 × 0.6 = 0.06 of highCut's 6-unit range is 0.36, taken towards its minimum.
    EXPECT_NEAR(value(cut), 3.0f - 0.36f, 1e-4f);
}

TEST_F(FaceplateKnobTest, AlternateWheelMovesTheThresholdAndSnapsToOff)
{
    makeDynamicGainKnob(ParamIds::highShelfGain, ParamIds::highDynamicThreshold);
    const juce::String threshold = ParamIds::highDynamicThreshold;
    const auto at = centreOf(ParamIds::highShelfGain);
    auto& p = param(threshold);

    p.setValueNotifyingHost(0.5f);
    recorder.reset();
    window.wheel(at, 0.5f);
    // The threshold moves 0.5 × 0.6 / 1.6 = 0.1875, from 0.5 to 0.6875 normalised.
    EXPECT_NEAR(p.getValue(), 0.5f + 0.5f * 0.6f / 1.6f, 1e-6f) << "1.6 times finer than the own scale";
    expectOneCompleteGesture(threshold);

    p.setValueNotifyingHost(0.8f);
    window.wheel(at, 0.5f);
    // 0.8 + 0.1875 = 0.9875 lies in the last 3 %, so it snaps to off, the same as a drag would.
    EXPECT_FLOAT_EQ(value(threshold), 0.0f) << "0.9875 snaps to off";
    EXPECT_FLOAT_EQ(value(ParamIds::highShelfGain), 0.0f);

    // With Alt the wheel turns the gain.
    window.wheel(at, 0.25f, 0.0f, false, alt);
    // The Alt modifier sends the wheel to the gain at the normal rate: 0.25 × 0.6 × 24 = 3.6 dB.
    EXPECT_NEAR(value(ParamIds::highShelfGain), 3.6f, 1e-4f);
}

TEST_F(FaceplateKnobTest, CallbacksTakeRightAndCommandClicksAndDisabledKnobsIgnoreInput)
{
    const juce::String id = ParamIds::lowGain;
    auto& k = makeKnob(id);
    int rightClicks = 0, commandClicks = 0;
    k.onRightClick = [&](const juce::MouseEvent&) { ++rightClicks; };
    k.onCommandClick = [&](const juce::MouseEvent&) { ++commandClicks; };
    const auto at = centreOf(id);

    // The right click and the command press go to the callbacks and are consumed, so the drag that
    // follows must not move the value.
    window.click(at, {}, juce::ModifierKeys::rightButtonModifier);
    window.press(at, command);
    window.dragBy(at, {0.0f, -50.0f}, command);
    window.release(at.translated(0.0f, -50.0f), command);
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(commandClicks, 1);
    EXPECT_FLOAT_EQ(value(id), 0.0f) << "a consumed press does not drag";

    // Once disabled, clicks on a label, drags, wheel steps and double-clicks all leave the
    // parameter and the host's record untouched.
    k.setEnabled(false);
    window.click(knobLayout(id).labels.front().getCentre());
    window.press(at);
    window.dragBy(at, {0.0f, -50.0f});
    window.release(at.translated(0.0f, -50.0f));
    window.wheel(at, 0.5f);
    window.doubleClick(at);
    EXPECT_FLOAT_EQ(value(id), 0.0f);
    EXPECT_EQ(recorder.changes[id], 0);
}

// Whether the amber focus ring shows: some pixel on the ring's circle in its colour.
bool showsFocusRing(FaceplateKnob& k, float hitRadius)
{
    // Rendered at twice size, so both the centre and the ring radius are scaled by 2.
    const auto image = k.createComponentSnapshot(k.getLocalBounds(), true, 2.0f);
    const auto c = k.getLocalCentre() * 2.0f;
    // 2.11 at scale 2 puts the ring at about 1.055 hit radii in component units.
    const auto r = 2.11f * hitRadius; // the ring's radius at scale 2

    for (int degrees = 0; degrees < 360; degrees += 5)
    {
        const auto a = juce::degreesToRadians(static_cast<float>(degrees));
        // Angle 0 is at the top and increases clockwise; 72 samples every 5 degrees catch any
        // drawn part of the ring.
        const auto p = (c + juce::Point<float>(std::sin(a), -std::cos(a)) * r).roundToInt();
        const auto pixel = image.getPixelAt(p.x, p.y);

        if (pixel.getRed() > 220 && pixel.getGreen() > 160 && pixel.getGreen() < 225 && pixel.getBlue() < 130)
            return true;
    }

    return false;
}

TEST_F(FaceplateKnobTest, TabFocusShowsTheRingAndMouseFocusDoesNot)
{
    const juce::String id = ParamIds::inputGain;
    auto& k = makeKnob(id);
    const auto hitRadius = knobLayout(id).hitRadius;
    // Something before the knob in the focus order to Tab away from.
    juce::Component before;
    // A small focusable component, added before the knob, gives Tab something to move on from.
    before.setBounds(0, 0, 10, 10);
    before.setWantsKeyboardFocus(true);
    window.area().addAndMakeVisible(before);
    ASSERT_TRUE(window.focus(before));
    EXPECT_FALSE(showsFocusRing(k, hitRadius));

    // retryFocus is given the action that should move focus to the component; here focus comes by
    // keyboard, which is the case that must draw the ring.
    ASSERT_TRUE(window.retryFocus(k,
                                  [&]
                                  {
                                      window.focus(before);
                                      window.key(juce::KeyPress(juce::KeyPress::tabKey));
                                  }));
    EXPECT_TRUE(showsFocusRing(k, hitRadius));
    writeSnapshot(k.createComponentSnapshot(k.getLocalBounds(), true, 2.0f), "knob_focus_ring");

    ASSERT_TRUE(window.retryFocus(before, [&] { window.click({5.0f, 5.0f}); })); // something else takes it
    EXPECT_FALSE(showsFocusRing(k, hitRadius));

    // Focus that comes from a mouse click must not draw the ring.
    ASSERT_TRUE(window.retryFocus(k, [&] { window.click(centreOf(id)); })); // focus by the mouse: no ring
    EXPECT_FALSE(showsFocusRing(k, hitRadius));
}

TEST_F(FaceplateKnobTest, ValuePopupShowsTheParameterTextAboveTheKnobInTheFaceplateFont)
{
    const auto font = findNamedResource("ArchivoNarrowBold_ttf");
    ASSERT_TRUE(font.has_value());
    FaceplateLookAndFeel lookAndFeel(
        juce::Typeface::createSystemTypefaceFor(font->data, static_cast<size_t>(font->size)));
    // The look and feel is set on the window area, so the knob and its popup inherit it.
    window.area().setLookAndFeel(&lookAndFeel);

    EXPECT_EQ(lookAndFeel.findColour(juce::BubbleComponent::backgroundColourId), juce::Colour(0xf01c262e));
    EXPECT_EQ(lookAndFeel.findColour(juce::BubbleComponent::outlineColourId), juce::Colour(0xffeba73a));
    EXPECT_EQ(lookAndFeel.findColour(juce::TooltipWindow::textColourId), juce::Colour(0xffffd48a));

    const juce::String id = ParamIds::compressorThreshold;
    auto& k = makeKnob(id);
    const auto popupFont = lookAndFeel.getSliderPopupFont(k);
    EXPECT_FLOAT_EQ(popupFont.getHeight(), 15.0f);
    EXPECT_EQ(popupFont.getTypefacePtr(), lookAndFeel.getFaceplateTypeface());
    EXPECT_EQ(lookAndFeel.getSliderPopupPlacement(k), juce::BubbleComponent::above);

    // As the editor enables it: while dragging, shown inside the faceplate.
    k.setPopupDisplayEnabled(true, true, &window.area(), 1500);
    set(id, -24.0f);
    const auto at = centreOf(id);
    // The popup appears while the drag is still held; the release is left until after the picture.
    window.press(at);
    window.dragBy(at, {0.0f, -11.0f});

    juce::Component* popup = nullptr;

    // Any visible child of the area other than the knob is taken to be the popup, so the area must
    // hold nothing else visible at this point.
    for (auto* child : window.area().getChildren())
        if (child != &k && child->isVisible())
            popup = child;

    ASSERT_NE(popup, nullptr);
    EXPECT_LE(popup->getBottom(), juce::roundToInt(at.y)) << "above the knob";
    EXPECT_NEAR(popup->getBounds().toFloat().getCentreX(), k.getBounds().toFloat().getCentreX(), 2.0f);

    const auto picture =
        window.area().createComponentSnapshot(popup->getBounds().getUnion(k.getBounds()), true, 2.0f);
    writeSnapshot(picture, "knob_popup");

    window.release(at.translated(0.0f, -11.0f));
    // Cleared before the local lookAndFeel goes out of scope, so no component keeps pointing at
    // it.
    window.area().setLookAndFeel(nullptr);
}

TEST_F(FaceplateKnobTest, PointerBecomesAHandOverAPrintedValue)
{
    const juce::String id = ParamIds::lowFreq;
    auto& k = makeKnob(id);
    // Over a printed value the knob offers a click target; over the cap it offers an ordinary
    // drag.
    window.move(knobLayout(id).labels[1].getCentre());
    EXPECT_EQ(k.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    window.move(centreOf(id));
    EXPECT_EQ(k.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST_F(FaceplateKnobTest, ASingleLabelIsNoClickTarget)
{
    // A knob whose scale prints one value: a press on it grabs the knob instead of jumping.
    auto entry = knobLayout(ParamIds::tapeMix);
    // A copy of the layout entry keeping only the last label, so the shipped layout is not
    // changed.
    entry.labels = {entry.labels.back()};
    auto& parameter = param(ParamIds::tapeMix);
    set(ParamIds::tapeMix, 0.0f);
    // Empty light and lit images and an asset scale of 2 are enough for a knob that is only
    // pressed and dragged.
    FaceplateKnob single(entry, parameter, capImageFor(entry.colour), {}, {}, 2.0f);
    window.area().addAndMakeVisible(single);
    // Declared after the knob, so it is destroyed first when the test ends.
    juce::AudioProcessorValueTreeState::SliderAttachment singleAttachment(host.parameters, ParamIds::tapeMix,
                                                                          single);

    const auto at = entry.labels.front().getCentre();
    window.press(at);
    EXPECT_FLOAT_EQ(value(ParamIds::tapeMix), 0.0f);
    window.dragBy(at, {0.0f, -22.0f});
    window.release(at.translated(0.0f, -22.0f));
    // 22 pixels are a tenth of 220, and 0 to 10 is a tenth of tapeMix's range.
    EXPECT_FLOAT_EQ(value(ParamIds::tapeMix), 10.0f);
}

TEST_F(FaceplateKnobTest, HitAreaIsTheCapAndTheLabelsOnly)
{
    const juce::String id = ParamIds::lowFreq;
    auto& k = makeKnob(id);
    const auto& entry = knobLayout(id);
    // Converts faceplate coordinates into the knob's own, which hitTest expects.
    const auto local = [&](juce::Point<float> p) { return (p - k.getPosition().toFloat()).roundToInt(); };

    EXPECT_TRUE(k.hitTest(local(entry.centre).x, local(entry.centre).y));
    // 1.4 hit radii out from the centre still counts as the cap.
    const auto rim = entry.centre.translated(1.4f * entry.hitRadius, 0.0f);
    EXPECT_TRUE(k.hitTest(local(rim).x, local(rim).y));

    // A corner of the bounds, far from cap and labels, lets clicks through to the panel.
    EXPECT_FALSE(k.hitTest(1, k.getHeight() - 2));
    // 9 pixels above the third label, past the 8-pixel tolerance, falls through to the panel.
    const auto beside =
        pointOutsideLabel(entry.labels[2], entry.labels[2].getCentre().translated(0.0f, -40.0f), 9.0f);
    EXPECT_FALSE(k.hitTest(local(beside).x, local(beside).y));
}
} // namespace
