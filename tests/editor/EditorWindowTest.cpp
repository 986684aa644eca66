#include "common/Snapshots.h"
#include "editor/EditorFixture.h"
#include "presets/bar/PresetBar.h"
#include "processor/parameters/ParameterIds.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

// The window as a whole: the sizes it opens at and remembers, its fixed aspect ratio, how little it
// repaints on its own, and pictures of the whole faceplate with real audio running through it.
namespace
{
using EditorWindowTest = EditorFixture;

// The size a first-time window takes on this display: 125 % where the main display leaves room.
int displayDefault()
{
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return main != nullptr && main->userArea.getWidth() >= 1620 ? 125 : 100;
}

juce::Point<int> sizeFor(int percent)
{
    switch (percent)
    {
    case 100:
        return {1200, 580};
    case 125:
        return {1500, 726};
    default:
        return {1800, 871};
    }
}

TEST_F(EditorWindowTest, OpensAtTheRememberedSizeAndIgnoresOthers)
{
    for (const auto percent : {100, 125, 150})
    {
        writeSettings(juce::String(percent));
        auto& e = open();
        EXPECT_EQ(e.getWindowSizePercent(), percent);
        EXPECT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), sizeFor(percent)) << percent;
    }

    for (const juce::String stored : {"110", "abc", "0", "-125", "1500"})
    {
        writeSettings(stored);
        auto& e = open();
        EXPECT_EQ(e.getWindowSizePercent(), displayDefault()) << stored;
        EXPECT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), sizeFor(displayDefault()));
        editor.reset();
        restartServices();
        EXPECT_EQ(storedWindowSize(), stored) << "an unusable value stays until a size is chosen";
    }

    // First run: the default, and no file written.
    folder.deleteRecursively();
    restartServices();
    open();
    EXPECT_EQ(editor->getWindowSizePercent(), displayDefault());
    editor.reset();
    restartServices();
    EXPECT_FALSE(settingsFile.exists());
}

TEST_F(EditorWindowTest, ChosenSizeIsWrittenAtOnceAndDraggingKeepsTheAspectRatio)
{
    auto& e = open();
    e.chooseWindowSize(150);
    EXPECT_EQ(storedWindowSize(), "150") << "written before the file's own save timer";
    EXPECT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), sizeFor(150));

    auto* constrainer = e.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 1000);
    EXPECT_EQ(constrainer->getMinimumHeight(), 484);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1161);
    // The ratio of the chosen size, within a pixel of the design's 1600 : 774.
    EXPECT_NEAR(constrainer->getFixedAspectRatio(), 1800.0 / 871.0, 1.0e-9);

    // Drag the resize corner up and left in a real window.
    window = std::make_unique<TestWindow>(1800, 871);
    window->area().addAndMakeVisible(e);
    const juce::Point<float> corner(1795.0f, 866.0f);
    window->press(corner);
    window->dragBy(corner, {-400.0f, -60.0f});
    window->release(corner.translated(-400.0f, -60.0f));
    EXPECT_LT(e.getWidth(), 1800);
    EXPECT_GE(e.getWidth(), 1000);
    EXPECT_NEAR(static_cast<double>(e.getWidth()) / e.getHeight(), 1600.0 / 774.0, 0.005);
    EXPECT_EQ(e.getWindowSizePercent(), 150);
    EXPECT_EQ(storedWindowSize(), "150");

    // The faceplate scales with the window.
    const auto faceplateOnScreen =
        e.getLocalArea(&part<FaceplatePanel>(e, EditorPartIds::faceplate),
                       part<FaceplatePanel>(e, EditorPartIds::faceplate).getLocalBounds());
    EXPECT_NEAR(faceplateOnScreen.getRight(), e.getWidth(), 1);
    EXPECT_NEAR(faceplateOnScreen.getBottom(), e.getHeight(), 1);

    // Sizes this window does not offer are not remembered.
    e.chooseWindowSize(110);
    EXPECT_EQ(storedWindowSize(), "150");
    e.chooseWindowSize(100);
    EXPECT_EQ(storedWindowSize(), "100");
    EXPECT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), sizeFor(100));
}

// A top-level window holding the editor that notes every paint and how much of the window it
// covered (the peer clips to the changed rectangles; they are sampled on a 10-pixel grid).
class PaintProbe : public juce::Component
{
public:
    explicit PaintProbe(juce::Component& content)
    {
        setBounds(content.getBounds().withZeroOrigin());
        addAndMakeVisible(content);
        addToDesktop(0);
        setVisible(true);
    }

    ~PaintProbe() override { removeFromDesktop(); }

    void paintOverChildren(juce::Graphics& g) override
    {
        int cells = 0, total = 0;

        for (int y = 0; y < getHeight(); y += cell)
            for (int x = 0; x < getWidth(); x += cell, ++total)
                if (g.clipRegionIntersects({x, y, cell, cell}))
                    ++cells;

        ++paints;
        largestShare = juce::jmax(largestShare, static_cast<double>(cells) / total);
    }

    void reset()
    {
        paints = 0;
        largestShare = 0.0;
    }

    static constexpr int cell = 10;
    int paints = 0;
    double largestShare = 0.0;
};

TEST_F(EditorWindowTest, IdleEditorPaintsNothingAndMovingReadingsRepaintOnlySmallAreas)
{
    auto& e = open();
    e.applyWindowSize(100);
    PaintProbe probe(e);
    runMessageLoop(400);
    ASSERT_TRUE(runMessageLoopUntil([&] { return probe.paints > 0; })) << "the window was never painted";

    probe.reset();
    runMessageLoop(1000);
    std::cout << "idle: " << probe.paints << " paints in 1 s\n";
    EXPECT_EQ(probe.paints, 0) << "silence leaves the window idle";

    // Readings moving as they would with music playing, written from another thread.
    setParam(ParamIds::compressorOn, 1.0f);
    setParam(ParamIds::limit, -6.0f);
    setParam(ParamIds::lowMidDynamic, 1.0f);
    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            auto& r = processor.getMeterReadings();
            for (int block = 0; running; ++block)
            {
                const auto phase = static_cast<float>(block) * 0.05f;
                MeterReadings::store(r.compressorGainReductionDb, 6.0f + 5.0f * std::sin(phase));
                MeterReadings::store(r.limiterGainReductionDb, 3.0f + 3.0f * std::sin(1.3f * phase));
                MeterReadings::store(r.outputPeak, 0.3f + 0.2f * std::sin(2.1f * phase));
                MeterReadings::store(r.bandCutDb[1], -3.0f - 2.0f * std::sin(0.7f * phase));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

    runMessageLoop(300);
    probe.reset();
    runMessageLoop(1000);
    running = false;
    audio.join();

    std::cout << "moving readings: " << probe.paints << " paints in 1 s, the largest covering "
              << juce::roundToInt(100.0 * probe.largestShare) << " % of the window\n";
    EXPECT_GT(probe.paints, 10) << "the needles and rings move";
    EXPECT_LT(probe.largestShare, 0.2) << "no paint comes near the whole window";
}

// A second and a quarter of a stereo test signal at a chosen level, a partial in each EQ region, in blocks;
// the meters and the editor timer are stepped as their timers would between blocks.
void playAudio(WrenfoldStripAudioProcessor& processor, WrenfoldStripAudioProcessorEditor& e, float peakDb)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480; // 10 ms
    processor.setPlayConfigDetails(2, 2, rate, block);
    processor.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto gain = std::pow(10.0f, peakDb / 20.0f) / 3.0f;
    std::int64_t n = 0;

    for (int b = 0; b < 125; ++b)
    {
        for (int i = 0; i < block; ++i, ++n)
        {
            const auto t = static_cast<double>(n) / rate;
            const auto beat = std::fmod(t, 0.5);
            const auto envelope = static_cast<float>(0.35 + 0.65 * std::exp(-beat * 8.0));
            const auto s =
                static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 80.0 * t) +
                                   std::sin(2.0 * juce::MathConstants<double>::pi * 400.0 * t) +
                                   0.7 * std::sin(2.0 * juce::MathConstants<double>::pi * 2500.0 * t));
            buffer.setSample(0, i, gain * envelope * s);
            buffer.setSample(1, i, gain * envelope * s);
        }

        processor.processBlock(buffer, midi);
        part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).update(0.01);
        part<NeedleMeter>(e, EditorPartIds::outputMeter).update(0.01);

        if (b % 3 == 0)
            e.timerCallback();
    }
}

TEST_F(EditorWindowTest, PicturesOfTheWholeFaceplateWithAudioRunning)
{
    const auto picture = [this](const juce::String& name)
    {
        editor->applyWindowSize(150);
        // The levers' own animation timers settle them where their parameters are.
        runMessageLoop(150);
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        writeSnapshot(image, name);
        return image;
    };

    // Default settings.
    auto& e = open();
    playAudio(processor, e, -6.0f);
    EXPECT_FALSE(part<ReductionRings>(e, EditorPartIds::reductionRings).shown(ReductionRings::limiterRing))
        << "limit is off by default";
    picture("editor-default");

    // A preset that compresses hard.
    const auto& presets = processor.getPresetStore().getFactoryPresets();
    const auto smash =
        std::find_if(presets.begin(), presets.end(), [](auto& p) { return p.name == "Drum Smash"; });
    ASSERT_NE(smash, presets.end());
    processor.getPresetStore().loadFactoryPreset(static_cast<int>(std::distance(presets.begin(), smash)));
    setParam(ParamIds::limit, -6.0f);
    playAudio(processor, e, -3.0f);
    EXPECT_GT(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
              4.0f);
    EXPECT_GT(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getNeedle(), 4.0f);
    picture("editor-compressing-hard");

    // Back to the defaults with the low-mid band dynamic and cutting.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost(p->getDefaultValue());
    processor.getOutputMeterMode() = MeterScale::vu;
    setParam(ParamIds::lowMidDynamic, 1.0f);
    setParam(ParamIds::lowMidDynamicThreshold, -30.0f);
    playAudio(processor, e, -6.0f);
    EXPECT_GT(part<DynamicBands>(e, EditorPartIds::dynamicBands).ringCut(1), 1.0f);
    picture("editor-dynamic-band-cutting");

    // Bypassed.
    setParam(ParamIds::masterBypass, 1.0f);
    playAudio(processor, e, -6.0f);
    EXPECT_FLOAT_EQ(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getPower(), 0.0f);
    picture("editor-bypassed");
}

// The picture at the top of the README (scripts/make-faceplate-picture.sh copies it to
// docs/faceplate.png): the window at 100 %, a factory preset loaded and a signal playing, so the
// needles, the rings and the preset bar show what a user sees in a host.
TEST_F(EditorWindowTest, PictureAtOneHundredPercentOnAFactoryPresetWithAudioRunning)
{
    auto& e = open();
    e.applyWindowSize(100);
    ASSERT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), sizeFor(100));

    const auto& presets = processor.getPresetStore().getFactoryPresets();
    const auto drumBus =
        std::find_if(presets.begin(), presets.end(), [](auto& p) { return p.name == "Drum Bus"; });
    ASSERT_NE(drumBus, presets.end());
    processor.getPresetStore().loadFactoryPreset(static_cast<int>(std::distance(presets.begin(), drumBus)));
    playAudio(processor, e, -3.0f);
    EXPECT_GT(part<NeedleMeter>(e, EditorPartIds::gainReductionMeter).getNeedle(), 1.0f)
        << "the compressor's needle is off its rest";
    EXPECT_GT(part<ReductionRings>(e, EditorPartIds::reductionRings).value(ReductionRings::compressorRing),
              1.0f);

    // The levers' own animation timers settle them where the preset put them; the preset bar's
    // timer shows the preset's name.
    runMessageLoop(olvenmark::presets::PresetBar::timerPeriodMs + 150);
    writeSnapshot(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), "faceplate-100-percent");
}
} // namespace
