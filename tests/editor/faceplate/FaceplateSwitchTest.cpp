#include "common/ParameterHost.h"
#include "common/SyntheticInput.h"
#include "editor/faceplate/ChromeSwitch.h"
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateResources.h"
#include "editor/faceplate/InButton.h"
#include "editor/faceplate/PrintedLegend.h"
#include "editor/faceplate/ShippedFaceplate.h"
#include "processor/parameters/ParameterIds.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Chrome levers and IN buttons placed where the shipping layout puts them, attached to the real
// parameters, thrown and pressed through a real window.
namespace
{
juce::Rectangle<float> slotOf(const std::vector<ControlSlot>& slots, const juce::String& id)
{
    for (const auto& s : slots)
        if (s.param == id)
            return s.rect;

    throw std::runtime_error("no slot " + id.toStdString());
}

class FaceplateSwitchTest : public ::testing::Test
{
protected:
    // As the editor places one: the component is the slot grown by 40 pixels all round.
    ChromeSwitch& makeSwitch(const juce::String& id)
    {
        const auto slot = slotOf(shippedLayout().switches, id);
        const auto bounds = slot.expanded(40.0f).getSmallestIntegerContainer();
        attachment.reset();
        lever = std::make_unique<ChromeSwitch>();
        lever->setBounds(bounds);
        lever->setSlot(slot - bounds.getPosition().toFloat());
        lever->setStrip(resourceImage(slot.getWidth() > slot.getHeight() ? "toggle_horizontal_png"
                                                                         : "toggle_vertical_png"));
        window.area().addAndMakeVisible(*lever);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(host.parameters,
                                                                                            id, *lever);
        lever->setLeverPosition(lever->getToggleState() ? 1.0f : -1.0f);
        return *lever;
    }

    juce::RangedAudioParameter& param(const juce::String& id) { return *host.parameters.getParameter(id); }
    bool isOn(const juce::String& id) { return param(id).getValue() >= 0.5f; }
    void setOn(const juce::String& id, bool on) { param(id).setValueNotifyingHost(on ? 1.0f : 0.0f); }

    ParameterHost host;
    HostRecorder recorder{host};
    TestWindow window;
    std::unique_ptr<ChromeSwitch> lever;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

TEST_F(FaceplateSwitchTest, ThreePixelsAreAClickFourPixelsADrag)
{
    struct Case
    {
        const char* id;
        juce::Point<float> step; // one pixel along the lever's axis, towards "on"
    };

    for (const auto& c : {Case{ParamIds::compressorMode, {1, 0}}, Case{ParamIds::transientPosition, {1, 0}},
                          Case{ParamIds::masterBypass, {0, 1}}})
    {
        SCOPED_TRACE(c.id);
        makeSwitch(c.id);
        const auto at = slotOf(shippedLayout().switches, c.id).getCentre();

        // 3 pixels "towards on" from the on state: too short for a drag, so the release toggles.
        setOn(c.id, true);
        recorder.reset();
        window.press(at);
        window.dragTo(at + c.step * 3.0f);
        window.release(at + c.step * 3.0f);
        EXPECT_FALSE(isOn(c.id));
        EXPECT_EQ(recorder.gestureBegins[c.id], 1);
        EXPECT_EQ(recorder.gestureEnds[c.id], 1);

        // 4 pixels towards on: set by direction, and the release does not toggle it back.
        recorder.reset();
        window.press(at);
        window.dragTo(at + c.step * 4.0f);
        EXPECT_TRUE(isOn(c.id));
        window.release(at + c.step * 4.0f);
        EXPECT_TRUE(isOn(c.id));
        EXPECT_EQ(recorder.gestureBegins[c.id], 1);
        EXPECT_EQ(recorder.changesOutsideGesture[c.id], 0);

        // 4 pixels towards on when already on: a drag that changes nothing, and no toggle.
        recorder.reset();
        window.press(at);
        window.dragTo(at + c.step * 4.0f);
        window.release(at + c.step * 4.0f);
        EXPECT_TRUE(isOn(c.id));
        EXPECT_EQ(recorder.changes[c.id], 0);

        // Across the axis the movement does not count.
        window.press(at);
        window.dragTo(at + juce::Point<float>(c.step.y, c.step.x) * 10.0f);
        window.release(at + juce::Point<float>(c.step.y, c.step.x) * 10.0f);
        EXPECT_FALSE(isOn(c.id)) << "a sideways wiggle is a click";
    }
}

TEST_F(FaceplateSwitchTest, LeverFollowsTheDragBackAndForth)
{
    const juce::String id = ParamIds::compressorMode;
    makeSwitch(id);
    const auto at = slotOf(shippedLayout().switches, id).getCentre();
    setOn(id, false);
    recorder.reset();

    window.press(at);
    window.dragTo(at.translated(6.0f, 0.0f));
    EXPECT_TRUE(isOn(id));
    window.dragTo(at.translated(12.0f, 0.0f));
    window.dragTo(at.translated(-5.0f, 0.0f));
    EXPECT_FALSE(isOn(id));
    window.release(at.translated(-5.0f, 0.0f));
    EXPECT_FALSE(isOn(id));
    EXPECT_EQ(recorder.gestureBegins[id], 2) << "one complete gesture per throw";
    EXPECT_EQ(recorder.gestureEnds[id], 2);
}

TEST_F(FaceplateSwitchTest, ReleasingOutsideLeavesItAlone)
{
    const juce::String id = ParamIds::masterBypass;
    auto& s = makeSwitch(id);
    const auto slot = slotOf(shippedLayout().switches, id);
    const auto at = slot.getCentre();

    // Out sideways, past the hit area, and back along the press point's axis line: never 4
    // pixels along the axis, so it stays a click, released off the switch.
    const auto outside = at.translated(slot.getWidth() / 2 + 13.0f, 0.0f);
    window.press(at);
    window.dragTo(outside);
    window.release(outside);
    EXPECT_FALSE(isOn(id));

    // The hit area: 18 pixels beyond the slot along the axis, 12 across it.
    const auto local = slot - s.getPosition().toFloat();
    EXPECT_TRUE(s.hitTest(juce::roundToInt(local.getCentreX()), juce::roundToInt(local.getY() - 17.0f)));
    EXPECT_FALSE(s.hitTest(juce::roundToInt(local.getCentreX()), juce::roundToInt(local.getY() - 19.0f)));
    EXPECT_TRUE(s.hitTest(juce::roundToInt(local.getRight() + 11.0f), juce::roundToInt(local.getCentreY())));
    EXPECT_FALSE(s.hitTest(juce::roundToInt(local.getRight() + 13.0f), juce::roundToInt(local.getCentreY())));

    window.click(at);
    EXPECT_TRUE(isOn(id));
}

TEST_F(FaceplateSwitchTest, LeverAnimatesInQuarterSteps)
{
    const juce::String id = ParamIds::transientPosition;
    auto& s = makeSwitch(id);
    setOn(id, false);
    s.setLeverPosition(-1.0f);
    EXPECT_EQ(s.frameIndex(), 0);

    setOn(id, true); // as a host or preset would: the attachment sets the state, the lever follows
    const float expected[] = {-0.75f, -0.5f, -0.25f, 0.0f};

    for (const auto e : expected)
    {
        s.timerCallback();
        EXPECT_FLOAT_EQ(s.getLeverPosition(), e);
    }

    EXPECT_EQ(s.frameIndex(), 12) << "the middle of 25 frames";

    // In between, the nearest frame: (0.3 + 1) / 2 x 24 = 15.6.
    s.setLeverPosition(0.3f);
    EXPECT_EQ(s.frameIndex(), 16);
    s.setLeverPosition(0.0f);

    // The rest of the throw takes four more ticks of its own 8 ms timer, and it stops there.
    EXPECT_TRUE(s.isTimerRunning());
    EXPECT_EQ(s.getTimerInterval(), 8);

    for (int tick = 0; tick < 6; ++tick)
        s.timerCallback();

    EXPECT_FLOAT_EQ(s.getLeverPosition(), 1.0f);
    EXPECT_EQ(s.frameIndex(), 24);
}

TEST_F(FaceplateSwitchTest, LeverTimerRunsOnlyWhileTheLeverMoves)
{
    const juce::String id = ParamIds::compressorMode;
    auto& s = makeSwitch(id);
    EXPECT_FALSE(s.isTimerRunning()) << "a lever at rest wakes nothing up";

    // A host change starts the throw; the lever arrives and its timer stops.
    setOn(id, !s.getToggleState());
    const auto target = s.getToggleState() ? 1.0f : -1.0f;
    EXPECT_TRUE(runMessageLoopUntil([&] { return s.isTimerRunning(); }));
    EXPECT_TRUE(runMessageLoopUntil([&] { return !s.isTimerRunning(); }));
    EXPECT_FLOAT_EQ(s.getLeverPosition(), target);

    // A click does the same.
    const auto at = slotOf(shippedLayout().switches, id).getCentre();
    window.click(at);
    EXPECT_TRUE(runMessageLoopUntil([&] { return juce::approximatelyEqual(s.getLeverPosition(), -target); }));
    EXPECT_TRUE(runMessageLoopUntil([&] { return !s.isTimerRunning(); }));
}

TEST_F(FaceplateSwitchTest, StripWithoutFramesDrawsFrameZero)
{
    ChromeSwitch s;
    s.setStrip(juce::Image(juce::Image::ARGB, 300, 240, true)); // less than two square frames
    s.setLeverPosition(1.0f);
    EXPECT_EQ(s.frameIndex(), 0);
    s.setStrip({});
    EXPECT_EQ(s.frameIndex(), 0);
}

TEST_F(FaceplateSwitchTest, InButtonTogglesItsSectionEvenWithTheLampsOut)
{
    const juce::String id = ParamIds::eqOn;
    const auto rect = slotOf(shippedLayout().buttons, id);
    InButton button;
    const auto bounds = rect.expanded(12.0f).getSmallestIntegerContainer();
    button.setBounds(bounds);
    button.setButtonRect(rect - bounds.getPosition().toFloat());
    window.area().addAndMakeVisible(button);
    juce::AudioProcessorValueTreeState::ButtonAttachment buttonAttachment(host.parameters, id, button);

    button.setPower(0.0f);
    ASSERT_TRUE(isOn(id));
    recorder.reset();
    window.click(rect.getCentre());
    EXPECT_FALSE(isOn(id));
    window.click(rect.getTopLeft().translated(-2.5f, -2.5f)); // within 3 pixels of the button
    EXPECT_TRUE(isOn(id));
    EXPECT_EQ(recorder.gestureBegins[id], 2);
    EXPECT_EQ(recorder.gestureEnds[id], 2);

    window.click(rect.getTopLeft().translated(-4.0f, -4.0f));
    EXPECT_TRUE(isOn(id));
}

TEST_F(FaceplateSwitchTest, PrintedLegendLetsClicksThrough)
{
    PrintedLegend legend("SERIAL RLX00072", juce::Typeface::Ptr());
    bool selfClicks = false, childClicks = true;
    legend.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
    EXPECT_FALSE(childClicks);
}
} // namespace
