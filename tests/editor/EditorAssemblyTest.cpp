#include "editor/EditorFixture.h"
#include "editor/faceplate/ShippedFaceplate.h"
#include "processor/parameters/ParameterIds.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

// The assembled editor: every control of the shipped layout attached to its parameter and driven
// through a real window, the dynamic EQ wiring, the rings, the drag label and the bypass fade.
namespace
{
const char* const gainIds[] = {ParamIds::lowGain, ParamIds::lowMidGain, ParamIds::highMidGain,
                               ParamIds::highShelfGain};
const char* const switchIds[] = {ParamIds::lowDynamic, ParamIds::lowMidDynamic, ParamIds::highMidDynamic,
                                 ParamIds::highDynamic};
const char* const thresholdIds[] = {ParamIds::lowDynamicThreshold, ParamIds::lowMidDynamicThreshold,
                                    ParamIds::highMidDynamicThreshold, ParamIds::highDynamicThreshold};

using EditorAssemblyTest = EditorFixture;

TEST_F(EditorAssemblyTest, EveryLayoutEntryBecomesAnAttachedControl)
{
    auto& e = open();
    const auto& layout = shippedLayout();
    ASSERT_EQ(layout.knobs.size(), 31u);
    ASSERT_EQ(allParts<FaceplateKnob>(e).size(), layout.knobs.size());

    for (const auto& entry : layout.knobs)
    {
        SCOPED_TRACE(entry.param.toStdString());
        auto* knob = findPart<FaceplateKnob>(e, entry.param);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->getParentComponent(), &part<FaceplatePanel>(e, EditorPartIds::faceplate));
        auto& p = param(entry.param);

        // Host automation moves the knob at once.
        for (const auto normalised : {0.0f, 0.3f, 1.0f})
        {
            p.setValueNotifyingHost(normalised);
            EXPECT_NEAR(knob->getValue(), p.convertFrom0to1(p.getValue()),
                        1.0e-3 * (p.getNormalisableRange().end - p.getNormalisableRange().start));
        }

        // Alt-click and double-click return it to the parameter's default.
        EXPECT_NEAR(knob->getDoubleClickReturnValue(), p.convertFrom0to1(p.getDefaultValue()), 1.0e-6);
        p.setValueNotifyingHost(p.getDefaultValue());
    }

    for (const auto& slot : layout.buttons)
    {
        SCOPED_TRACE(slot.param.toStdString());
        auto* button = findPart<juce::Button>(e, slot.param);
        ASSERT_NE(button, nullptr);
        param(slot.param).setValueNotifyingHost(0.0f);
        EXPECT_FALSE(button->getToggleState());
        param(slot.param).setValueNotifyingHost(1.0f);
        EXPECT_TRUE(button->getToggleState());
        // The slot grown by 26 pixels all round.
        EXPECT_EQ(button->getBounds(), slot.rect.expanded(26.0f).getSmallestIntegerContainer());
        // A screen reader announces the parameter's name, never its ID.
        EXPECT_EQ(button->getTitle(), param(slot.param).getName(64));
        EXPECT_NE(button->getTitle(), slot.param);
    }

    for (const auto& slot : layout.switches)
    {
        SCOPED_TRACE(slot.param.toStdString());
        auto* lever = dynamic_cast<ChromeSwitch*>(findPart<juce::Button>(e, slot.param));
        ASSERT_NE(lever, nullptr);
        const auto was = isOn(slot.param);
        param(slot.param).setValueNotifyingHost(was ? 0.0f : 1.0f);
        EXPECT_EQ(lever->getToggleState(), !was);
        param(slot.param).setValueNotifyingHost(was ? 1.0f : 0.0f);
        EXPECT_EQ(lever->getBounds(), slot.rect.expanded(40.0f).getSmallestIntegerContainer());
        EXPECT_EQ(lever->getTitle(), param(slot.param).getName(64));
        EXPECT_NE(lever->getTitle(), slot.param);
    }
    EXPECT_EQ(findPart<juce::Button>(e, ParamIds::compressorOn)->getTitle(), "Compressor");

    EXPECT_EQ(part<MeterSourceSwitch>(e, EditorPartIds::meterSource).getBounds(),
              juce::Rectangle<int>(991, 73, 130, 76));
    EXPECT_EQ(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getBounds(),
              layout.meter.rect.expanded(40.0f).getSmallestIntegerContainer());
    EXPECT_TRUE(part<NeedleMeter>(e, EditorPartIds::outputMeter).isOutputMeter());
    EXPECT_EQ(part<FaceplatePanel>(e, EditorPartIds::faceplate).getBounds(),
              juce::Rectangle<int>(0, 54, 1600, 720));
}

TEST_F(EditorAssemblyTest, EveryControlDrivesItsParameterFromTheWindow)
{
    auto& e = openInWindow();

    for (const auto& k : allParts<FaceplateKnob>(e))
    {
        const auto id = k->getParamId();
        SCOPED_TRACE(id.toStdString());
        auto& p = param(id);
        p.setValueNotifyingHost(0.5f);
        recorder.reset();

        const auto at = onWindow(k->getCentre());
        window->press(at);
        window->dragBy(at, {0.0f, -30.0f});
        window->release(at.translated(0.0f, -30.0f));

        EXPECT_GT(std::abs(p.getValue() - 0.5f), 0.05f);
        EXPECT_EQ(recorder.gestureBegins[id], 1);
        EXPECT_EQ(recorder.gestureEnds[id], 1);
        EXPECT_EQ(recorder.changesOutsideGesture[id], 0);
        p.setValueNotifyingHost(p.getDefaultValue());
    }

    for (const auto* slots : {&shippedLayout().buttons, &shippedLayout().switches})
        for (const auto& slot : *slots)
        {
            SCOPED_TRACE(slot.param.toStdString());
            const auto was = isOn(slot.param);
            recorder.reset();
            window->click(onWindow(slot.rect.getCentre()));
            EXPECT_EQ(isOn(slot.param), !was);
            EXPECT_EQ(recorder.gestureBegins[slot.param], 1);
            window->click(onWindow(slot.rect.getCentre()));
            EXPECT_EQ(isOn(slot.param), was);
        }
}

TEST_F(EditorAssemblyTest, CommandClickTogglesABandsDynamicModeAndTheKnobTurnsToThresh)
{
    auto& e = openInWindow();

    for (int band = 0; band < 4; ++band)
    {
        SCOPED_TRACE(gainIds[band]);
        auto* knob = findPart<FaceplateKnob>(e, gainIds[band]);
        ASSERT_NE(knob, nullptr);
        tick();
        EXPECT_EQ(knob->getDisplayFace(), -1);
        EXPECT_FALSE(knob->isAlternateEngaged());
        EXPECT_EQ(knob->getAlternateParameter(), nullptr);
        const auto gainBefore = param(gainIds[band]).getValue();

        recorder.reset();
        window->click(onWindow(knob->getCentre()), command);
        EXPECT_TRUE(isOn(switchIds[band]));
        EXPECT_EQ(recorder.gestureBegins[switchIds[band]], 1);
        EXPECT_EQ(recorder.gestureEnds[switchIds[band]], 1);
        EXPECT_EQ(recorder.changesOutsideGesture[switchIds[band]], 0);
        EXPECT_EQ(param(gainIds[band]).getValue(), gainBefore) << "the click does not move the gain";

        tick();
        EXPECT_EQ(knob->getDisplayFace(), 1);
        EXPECT_TRUE(knob->isAlternateEngaged());
        EXPECT_EQ(knob->getAlternateParameter(), &param(thresholdIds[band]));

        // Now a drag moves the threshold, not the gain, and shows the drag label meanwhile.
        const auto at = onWindow(knob->getCentre());
        window->press(at);
        window->dragBy(at, {0.0f, 40.0f});
        EXPECT_LT(param(thresholdIds[band]).getValue(), 1.0f);
        EXPECT_TRUE(
            part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(band).startsWith("THRESH "))
            << part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(band);
        window->release(at.translated(0.0f, 40.0f));
        EXPECT_EQ(param(gainIds[band]).getValue(), gainBefore);
        EXPECT_TRUE(part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(band).isEmpty());

        window->click(onWindow(knob->getCentre()), command);
        EXPECT_FALSE(isOn(switchIds[band]));
        tick();
        EXPECT_EQ(knob->getDisplayFace(), -1);
        EXPECT_FALSE(knob->isAlternateEngaged());
    }
}

TEST_F(EditorAssemblyTest, HoldingAltOverADynamicKnobShowsItsGainFaceForAsLongAsItIsThere)
{
    auto& e = openInWindow();
    setParam(ParamIds::highDynamic, 1.0f);
    auto* knob = findPart<FaceplateKnob>(e, ParamIds::highShelfGain);
    const auto over = onWindow(knob->getCentre());
    const auto away = onWindow(findPart<FaceplateKnob>(e, ParamIds::highMidGain)->getCentre());

    window->move(over);
    tick();
    EXPECT_EQ(knob->getDisplayFace(), 1) << "THRESH while the band is dynamic";

    window->move(over, alt);
    tick();
    EXPECT_EQ(knob->getDisplayFace(), -1) << "Alt over the knob shows the GAIN face";

    window->move(away, alt);
    tick();
    EXPECT_EQ(knob->getDisplayFace(), 1) << "back to THRESH within one tick of leaving";

    window->move(over, alt);
    tick();
    EXPECT_EQ(knob->getDisplayFace(), -1);
    window->move(over);
    tick();
    EXPECT_EQ(knob->getDisplayFace(), 1) << "and within one tick of letting Alt go";
}

TEST_F(EditorAssemblyTest, RightClickMenuTogglesTheBand)
{
    auto& e = openInWindow();
    setParam(ParamIds::highMidDynamicThreshold, -24.0f);

    const auto itemTexts = [&](int band)
    {
        juce::StringArray texts;
        juce::Array<bool> enabled;
        const auto menu = part<DynamicBands>(e, EditorPartIds::dynamicBands).menu(band);
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            texts.add(it.getItem().text);
            enabled.add(it.getItem().isEnabled);
        }
        return std::make_pair(texts, enabled);
    };

    auto [texts, enabled] = itemTexts(2);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "Make band dynamic");
    EXPECT_TRUE(enabled[0]);
    EXPECT_EQ(texts[1], "Threshold: " + param(ParamIds::highMidDynamicThreshold).getCurrentValueAsText() +
                            " (Command-click the knob to switch)");
    EXPECT_FALSE(enabled[1]);

    // A real right-click opens the menu; choosing its first item makes the band dynamic.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    const auto at = onWindow(findPart<FaceplateKnob>(e, ParamIds::highMidGain)->getCentre());
    window->click(at, {}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE(isOn(ParamIds::highMidDynamic)) << "nothing happens before a choice";

    auto& desktop = juce::Desktop::getInstance();
    ASSERT_TRUE(runMessageLoopUntil([&] { return desktop.getNumComponents() > before; }))
        << "no menu appeared";
    auto* menu = desktop.getComponent(desktop.getNumComponents() - 1);

    recorder.reset();
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(runMessageLoopUntil([&] { return isOn(ParamIds::highMidDynamic); }));
    EXPECT_EQ(recorder.gestureBegins[ParamIds::highMidDynamic], 1);
    EXPECT_EQ(recorder.gestureEnds[ParamIds::highMidDynamic], 1);
    EXPECT_EQ(itemTexts(2).first[0], "Make band static");

    // Dismissing the menu changes nothing.
    window->click(at, {}, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE(runMessageLoopUntil([&] { return desktop.getNumComponents() > before; }));
    juce::PopupMenu::dismissAllActiveMenus();
    runMessageLoopUntil([&] { return desktop.getNumComponents() == before; });
    EXPECT_TRUE(isOn(ParamIds::highMidDynamic));
}

TEST_F(EditorAssemblyTest, ReductionRingsFollowTheReadingsAndVanishWithTheirGates)
{
    auto& e = open();
    auto& readings = processor.getMeterReadings();
    setParam(ParamIds::compressorOn, 1.0f);
    setParam(ParamIds::limit, -6.0f);

    MeterReadings::store(readings.compressorGainReductionDb, 8.0f);
    MeterReadings::store(readings.limiterGainReductionDb, 30.0f);
    tick();
    // 10 ms rise: one 1/30 s tick covers 1 - exp(-3.33) of the way.
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                8.0f * (1.0f - std::exp(-0.0333333f / 0.01f)), 1.0e-3f);
    tick(30);
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                8.0f, 1.0e-3f);
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::limiterRing),
                12.0f, 1.0e-3f)
        << "full scale 12";
    EXPECT_TRUE(part<ReductionRings>(e, EditorPartIds::reductionRings).shown(ReductionRings::compressorRing));
    EXPECT_TRUE(part<ReductionRings>(e, EditorPartIds::reductionRings).shown(ReductionRings::limiterRing));

    // 150 ms fall.
    MeterReadings::store(readings.compressorGainReductionDb, 0.0f);
    tick();
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                8.0f * std::exp(-0.0333333f / 0.15f), 1.0e-3f);

    // Compressor off, limit at 0 dB: both rings go.
    MeterReadings::store(readings.compressorGainReductionDb, 8.0f);
    setParam(ParamIds::compressorOn, 0.0f);
    setParam(ParamIds::limit, 0.0f);
    tick();
    EXPECT_FALSE(
        part<ReductionRings>(e, EditorPartIds::reductionRings).shown(ReductionRings::compressorRing));
    EXPECT_FALSE(part<ReductionRings>(e, EditorPartIds::reductionRings).shown(ReductionRings::limiterRing));
    tick(60);
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                0.0f, 0.01f);

    // A reading that is not a number leaves the ring at rest.
    setParam(ParamIds::compressorOn, 1.0f);
    MeterReadings::store(readings.compressorGainReductionDb, std::numeric_limits<float>::quiet_NaN());
    tick(10);
    EXPECT_TRUE(part<ReductionRings>(e, EditorPartIds::reductionRings).shown(ReductionRings::compressorRing));
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                0.0f, 0.01f);
}

TEST_F(EditorAssemblyTest, BandRingsShowTheDynamicCutOnlyWhileTheBandIsDynamic)
{
    auto& e = open();
    MeterReadings::store(processor.getMeterReadings().bandCutDb[1], -3.2f);
    tick(30);
    EXPECT_NEAR(part<DynamicBands>(e, EditorPartIds::dynamicBands).ringCut(1), 0.0f, 1.0e-3f)
        << "a static band shows no cut";

    setParam(ParamIds::lowMidDynamic, 1.0f);
    tick(30);
    EXPECT_NEAR(part<DynamicBands>(e, EditorPartIds::dynamicBands).ringCut(1), 3.2f, 1.0e-3f);
    MeterReadings::store(processor.getMeterReadings().bandCutDb[1], -40.0f);
    tick(30);
    EXPECT_NEAR(part<DynamicBands>(e, EditorPartIds::dynamicBands).ringCut(1), 12.0f, 1.0e-3f)
        << "full scale 12 dB";

    setParam(ParamIds::lowMidDynamic, 0.0f);
    tick(60);
    EXPECT_NEAR(part<DynamicBands>(e, EditorPartIds::dynamicBands).ringCut(1), 0.0f, 0.01f);
}

TEST_F(EditorAssemblyTest, ThresholdLabelReadsTheThresholdAndTheCut)
{
    auto& e = openInWindow();
    setParam(ParamIds::lowDynamic, 1.0f);
    setParam(ParamIds::lowDynamicThreshold, -24.0f);
    MeterReadings::store(processor.getMeterReadings().bandCutDb[0], -3.2f);
    tick(60);
    EXPECT_TRUE(part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(0).isEmpty())
        << "no label without a drag";

    // Shift makes the drag fine enough that 3 pixels barely move the threshold.
    auto* knob = findPart<FaceplateKnob>(e, ParamIds::lowGain);
    const auto at = onWindow(knob->getCentre());
    window->press(at, shift);
    window->dragTo(at, shift);
    setParam(ParamIds::lowDynamicThreshold, -24.0f);
    const juce::String minus = juce::String::charToString(0x2212);
    EXPECT_EQ(part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(0),
              "THRESH " + minus + "24 dB" + juce::String::fromUTF8(" \xc2\xb7 ") + "cutting 3.2 dB");
    setParam(ParamIds::lowDynamicThreshold, -23.5f);
    EXPECT_TRUE(part<DynamicBands>(e, EditorPartIds::dynamicBands)
                    .thresholdLabelText(0)
                    .startsWith("THRESH " + minus + "23.5 dB"))
        << part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(0);
    setParam(ParamIds::lowDynamicThreshold, 0.0f);
    EXPECT_EQ(part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(0), "DYNAMIC OFF");
    window->release(at, shift);
    EXPECT_TRUE(part<DynamicBands>(e, EditorPartIds::dynamicBands).thresholdLabelText(0).isEmpty());
}

TEST_F(EditorAssemblyTest, BypassDimsLampsAndMetersAndEmptiesTheRings)
{
    auto& e = open();
    setParam(ParamIds::compressorOn, 1.0f);
    setParam(ParamIds::lowDynamic, 1.0f);
    MeterReadings::store(processor.getMeterReadings().compressorGainReductionDb, 6.0f);
    MeterReadings::store(processor.getMeterReadings().bandCutDb[0], -4.0f);
    tick(30);
    ASSERT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                6.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getPower(), 1.0f);

    setParam(ParamIds::masterBypass, 1.0f);
    tick();
    EXPECT_NEAR(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getPower(), 0.7f, 1.0e-5f);
    tick(12);
    EXPECT_FLOAT_EQ(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getPower(), 0.0f)
        << "about a third of a second";
    EXPECT_FLOAT_EQ(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getPower(), 0.0f);
    EXPECT_FLOAT_EQ(part<NeedleMeter>(e, EditorPartIds::outputMeter).getPower(), 0.0f);
    auto* eqIn = dynamic_cast<InButton*>(findPart<juce::Button>(e, ParamIds::eqOn));
    ASSERT_NE(eqIn, nullptr);
    EXPECT_FLOAT_EQ(eqIn->getPower(), 0.0f);
    EXPECT_TRUE(eqIn->getToggleState()) << "the section stays switched in";
    EXPECT_FLOAT_EQ(part<MeterSourceSwitch>(e, EditorPartIds::meterSource).getLamp().getPower(), 0.0f);

    tick(30);
    EXPECT_NEAR(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
                0.0f, 0.01f);
    EXPECT_NEAR(part<DynamicBands>(e, EditorPartIds::dynamicBands).ringCut(0), 0.0f, 0.01f);

    setParam(ParamIds::masterBypass, 0.0f);
    tick(15);
    EXPECT_FLOAT_EQ(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getPower(), 1.0f);
    EXPECT_FLOAT_EQ(eqIn->getPower(), 1.0f);

    // An editor opened on a bypassed strip starts dark.
    setParam(ParamIds::masterBypass, 1.0f);
    auto& reopened = open();
    EXPECT_FLOAT_EQ(part<NeedleMeter>(reopened, EditorPartIds::gainReductionMeter).getPower(), 0.0f);
    EXPECT_FLOAT_EQ(part<NeedleMeter>(reopened, EditorPartIds::outputMeter).getPower(), 0.0f);
}

TEST_F(EditorAssemblyTest, MeterSourceLampSwitchesTheOutputMeterToTheInput)
{
    auto& e = openInWindow();
    processor.getOutputMeterSource() = MeterSource::output;
    auto* lamp = &part<MeterSourceSwitch>(e, EditorPartIds::meterSource).getLamp();
    auto* sourceButton = &part<MeterSourceSwitch>(e, EditorPartIds::meterSource);
    EXPECT_FALSE(lamp->getToggleState());
    EXPECT_EQ(sourceButton->getTitle(), "Output meter source");
    EXPECT_EQ(lamp->getTitle(), "Output meter shows the input");

    // The printed words take no clicks.
    window->click(onWindow(sourceButton->getBounds().toFloat().getCentre().withY(
        static_cast<float>(sourceButton->getY()) + 20.0f)));
    EXPECT_EQ(processor.getOutputMeterSource().load(), MeterSource::output);

    const auto lampCentre = sourceButton->getPosition().toFloat() +
                            juce::Point<float>(static_cast<float>(sourceButton->getWidth()) / 2.0f, 50.0f);
    window->click(onWindow(lampCentre));
    EXPECT_EQ(processor.getOutputMeterSource().load(), MeterSource::input);
    EXPECT_TRUE(lamp->getToggleState());
    part<NeedleMeter>(e, EditorPartIds::outputMeter).update(0.016);
    EXPECT_TRUE(part<NeedleMeter>(e, EditorPartIds::outputMeter).showsInput());
    EXPECT_EQ(part<NeedleMeter>(e, EditorPartIds::outputMeter).mainNeedleColour(),
              juce::Colour(NeedleMeter::inputColourArgb));

    window->click(onWindow(lampCentre));
    EXPECT_EQ(processor.getOutputMeterSource().load(), MeterSource::output);
    EXPECT_FALSE(lamp->getToggleState());

    // A new editor shows the flags as stored.
    processor.getOutputMeterSource() = MeterSource::input;
    processor.getOutputMeterMode() = MeterScale::vu;
    auto& reopened = open();
    EXPECT_TRUE(part<MeterSourceSwitch>(reopened, EditorPartIds::meterSource).getLamp().getToggleState());
    EXPECT_FALSE(part<NeedleMeter>(reopened, EditorPartIds::outputMeter).showsDbfs());
    EXPECT_TRUE(part<NeedleMeter>(reopened, EditorPartIds::outputMeter).showsInput());
}
} // namespace
