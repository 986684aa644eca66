#include "processor/engine/StripEngine.h"
#include "common/JuceTestEnvironment.h"
#include "presets/store/PresetValues.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIntake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace
{
juce::AudioBuffer<float> music(int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer(channels, length);
    juce::Random random(5);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto burst = 0.7 * std::exp(-std::fmod(t, 0.2) * 20.0) *
                           std::sin(2.0 * juce::MathConstants<double>::pi * 80.0 * t);
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, static_cast<float>(burst + 0.05 * (random.nextDouble() - 0.5) * (c + 1)));
    }
    return buffer;
}
} // namespace

// The render tool and the bench drive an engine of their own on values made without a plug-in
// instance, presets loaded into them their own way; what a host gets through the processor with
// the same preset loaded by the plug-in's store must be the same, bit for bit, in mono and stereo,
// for presets that use every section.
TEST(StripEngine, RunsExactlyWhatTheProcessorRuns)
{
    constexpr double rate = 44100.0;
    constexpr int block = 100;
    for (const auto* preset : {"Drum Bus", "Cassette Lo-Fi", "Wide Doubles"})
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(juce::String(preset) + ", channels " + juce::String(channels));
            WrenfoldStripAudioProcessor processor;
            const auto& presets = processor.getPresetStore().getFactoryPresets();
            const auto index = std::find_if(presets.begin(), presets.end(),
                                            [preset](const auto& p) { return p.name == preset; }) -
                               presets.begin();
            ASSERT_LT(index, static_cast<long>(presets.size()));
            processor.getPresetStore().loadFactoryPreset(static_cast<int>(index));
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(set);
            layout.outputBuses.add(set);
            ASSERT_TRUE(processor.setBusesLayout(layout));
            processor.setRateAndBufferSizeDetails(rate, block);
            processor.prepareToPlay(rate, block);

            ParameterSet parameters;
            applyFactoryPreset(parameters, presets[static_cast<size_t>(index)]);
            const auto settings = stripSettingsFrom(parameters.values());
            StripEngine engine;
            EXPECT_EQ(engine.prepare(rate, channels, WidthStage::Mode::normal, settings),
                      processor.getLatencySamples());

            auto viaProcessor = music(channels, 20 * block, rate);
            auto viaEngine = viaProcessor;
            juce::MidiBuffer midi;
            for (int start = 0; start < viaProcessor.getNumSamples(); start += block)
            {
                juce::AudioBuffer<float> part(viaProcessor.getArrayOfWritePointers(), channels, start, block);
                processor.processBlock(part, midi);
                float* pointers[2] = {viaEngine.getWritePointer(0, start),
                                      channels > 1 ? viaEngine.getWritePointer(1, start) : nullptr};
                ASSERT_TRUE(engine.process(settings, pointers, channels, block));
            }
            ASSERT_GT(viaEngine.getMagnitude(0, viaEngine.getNumSamples()), 0.01f);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < viaEngine.getNumSamples(); ++i)
                    ASSERT_EQ(viaEngine.getSample(c, i), viaProcessor.getSample(c, i)) << "sample " << i;
        }
}

// A value that is not finite anywhere in the chain silences each block it reaches the output in,
// says so, and clears the chain; once the value is gone the strip plays again. Input samples are
// mended before the chain (see SignalChain), so the fault is made inside it: an output gain that
// is not finite, which its 30 ms ramp carries into the next blocks.
TEST(StripEngine, ANonFiniteValueSilencesItsBlockAndClearsTheChain)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    auto settings = stripSettingsFrom(defaultParameterValues());
    settings.bypass = true; // the dry path too must be guarded, not only the processed one
    StripEngine engine;
    engine.prepare(rate, 2, WidthStage::Mode::normal, settings);

    auto audio = music(2, block, rate);
    ASSERT_TRUE(engine.process(settings, audio.getArrayOfWritePointers(), 2, block));

    audio = music(2, block, rate);
    auto broken = settings;
    broken.outputGain = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(engine.process(broken, audio.getArrayOfWritePointers(), 2, block));
    EXPECT_EQ(audio.getMagnitude(0, block), 0.0f);

    // While the ramp still carries the value, blocks stay silent; after it, silence in is silence
    // out, and music plays again.
    juce::AudioBuffer<float> silence(2, block);
    for (int i = 0; i < 2; ++i)
    {
        silence.clear();
        engine.process(settings, silence.getArrayOfWritePointers(), 2, block);
        EXPECT_EQ(silence.getMagnitude(0, block), 0.0f);
    }
    silence.clear();
    EXPECT_TRUE(engine.process(settings, silence.getArrayOfWritePointers(), 2, block));
    EXPECT_EQ(silence.getMagnitude(0, block), 0.0f);
    EXPECT_EQ(MeterReadings::load(engine.readings.outputPeak), 0.0f);
    audio = music(2, 4 * block, rate);
    EXPECT_TRUE(engine.process(settings, audio.getArrayOfWritePointers(), 2, 4 * block));
    EXPECT_GT(audio.getMagnitude(0, 4 * block), 0.1f);
}

namespace
{
// Sets an environment variable for the scope and puts back what was there before.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* nameToSet, const char* value) : name(nameToSet)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        set(value);
    }
    ~ScopedEnvironmentVariable() { set(previous ? previous->c_str() : nullptr); }

private:
    void set(const char* value)
    {
#ifdef _WIN32
        _putenv_s(name, value != nullptr ? value : "");
#else
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
#endif
    }

    const char* name;
    std::optional<std::string> previous;
};
} // namespace

// OLVENMARK_WIDTH picks the width stage's mode; only "allpass", in any case, turns the allpass
// decorrelator on, and anything else (or nothing) keeps the normal one.
TEST(StripEngine, WidthModeComesFromTheEnvironment)
{
    const struct
    {
        const char* value;
        WidthStage::Mode mode;
    } cases[] = {{"allpass", WidthStage::Mode::allpass}, {"AllPass", WidthStage::Mode::allpass},
                 {"normal", WidthStage::Mode::normal},   {"", WidthStage::Mode::normal},
                 {"allpass2", WidthStage::Mode::normal}, {nullptr, WidthStage::Mode::normal}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        const ScopedEnvironmentVariable variable("OLVENMARK_WIDTH", c.value);
        EXPECT_EQ(StripEngine::widthModeFromEnvironment(), c.mode);
    }
}
