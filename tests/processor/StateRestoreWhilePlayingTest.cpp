// A host restores a saved state into an instance that is already playing (an LV2 host loading a
// session into the running plug-in, a VST3 host reopening a project): a restore is not
// automation. From the next block the instance sounds exactly like a fresh one prepared with that
// state, whatever it played before, so an export made right after a restore starts the same every
// time.
#include "common/JuceTestEnvironment.h"
#include "common/NoiseSource.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlocks(int blocks, unsigned seed)
{
    juce::AudioBuffer<float> audio(2, blocks * blockSize);
    NoiseSource noise(seed, 0.3f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample(c, i, noise.next());
    return audio;
}

juce::AudioBuffer<float> play(WrenfoldStripAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    auto audio = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start, blockSize);
        processor.processBlock(block, midi);
    }
    return audio;
}

void setValue(WrenfoldStripAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

juce::MemoryBlock savedStateOf(const std::function<void(WrenfoldStripAudioProcessor&)>& setUp)
{
    WrenfoldStripAudioProcessor source;
    setUp(source);
    juce::MemoryBlock state;
    source.getStateInformation(state);
    return state;
}
} // namespace

TEST(StateRestoreWhilePlaying, SoundsFromTheNextBlockLikeAFreshInstancePreparedWithTheState)
{
    // Every section moved between the two: the filters, the equaliser, the compressor in the other
    // character, the tape with wow and flutter, the width, the limiter and the output gain.
    const auto restored = savedStateOf(
        [](WrenfoldStripAudioProcessor& p)
        {
            p.setCurrentProgram(6); // Drum Bus
            setValue(p, ParamIds::outputGain, -6.0f);
            setValue(p, ParamIds::compressorMix, 50.0f);
            setValue(p, ParamIds::tapeSaturation, 75.0f);
            setValue(p, ParamIds::wowFlutter, 40.0f);
            setValue(p, ParamIds::limit, -3.0f);
        });

    WrenfoldStripAudioProcessor running;
    running.setCurrentProgram(1); // Kick
    setValue(running, ParamIds::width, 150.0f);
    running.prepareToPlay(rate, blockSize);
    play(running, noiseBlocks(40, 7));
    running.setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));

    WrenfoldStripAudioProcessor fresh;
    fresh.setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));
    fresh.prepareToPlay(rate, blockSize);

    const auto input = noiseBlocks(40, 8);
    const auto expected = play(fresh, input);
    const auto output = play(running, input);
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            if (output.getSample(c, i) != expected.getSample(c, i))
                ++differing;
    EXPECT_EQ(differing, 0) << "of " << 2 * input.getNumSamples() << " samples";
}

// A preset chosen by the user while audio plays still glides there (no click): only a host's state
// restore jumps.
TEST(StateRestoreWhilePlaying, APresetChosenWhilePlayingStillGlides)
{
    WrenfoldStripAudioProcessor gliding, standing;
    for (auto* p : {&gliding, &standing})
    {
        p->prepareToPlay(rate, blockSize);
        play(*p, noiseBlocks(20, 9));
    }
    gliding.getPresetStore().chooseFactoryPreset(21); // Cassette Lo-Fi
    const auto state =
        savedStateOf([](WrenfoldStripAudioProcessor& p) { p.getPresetStore().chooseFactoryPreset(21); });
    standing.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    const auto input = noiseBlocks(1, 10);
    const auto glided = play(gliding, input);
    const auto jumped = play(standing, input);
    // The chosen preset's ramps start from where the instance stood; the restored state stands at
    // its values from the first sample.
    EXPECT_NE(glided.getSample(0, 10), jumped.getSample(0, 10));
}
