#include "OfflineRender.h"
#include "RenderToolRun.h"
#include "TestSignals.h"
#include "common/JuceTestEnvironment.h"
#include "presets/store/PresetValues.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

// With parameters held still, how a host slices the stream into blocks must not change the sound:
// engineers null-test offline renders against real-time bounces made at other block sizes. The
// strip works in chunks of up to 32 samples inside any block, so blocks that are whole multiples of
// 32 give the very same chunks and must agree bit for bit. Other block sizes cut shorter chunks; the
// chain must still come out the same to within rounding, whatever it does per chunk.
namespace
{
constexpr double rate = 48000.0;

// Largest difference between two renders, in dB relative to the reference's RMS: every sample of
// every channel counts, so a difference confined to a few samples is not averaged away.
double differenceDb(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& reference)
{
    double worst = 0.0, squares = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            worst = std::max(worst, (double)std::abs(a.getSample(c, i) - reference.getSample(c, i)));
            squares += (double)reference.getSample(c, i) * reference.getSample(c, i);
        }
    const auto rms = std::sqrt(squares / (a.getNumChannels() * (double)a.getNumSamples()));
    return worst > 0.0 ? 20.0 * std::log10(worst / rms) : -400.0;
}

RenderResult render(int presetIndex, int blockSize, const juce::AudioBuffer<float>& input,
                    bool compressorOff = false)
{
    ParameterSet parameters;
    applyFactoryPreset(parameters, createFactoryPresets()[(size_t)presetIndex]);
    if (compressorOff)
        parameters.setNormalised(*parameters.find(ParamIds::compressorOn), 0.0f);
    RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    return renderOffline(parameters.values(), input, settings);
}

// White noise (the tool's own noise signal) and music-like material, one second each.
std::vector<std::pair<const char*, juce::AudioBuffer<float>>> blockSizeMaterial()
{
    auto noise = *generateTestSignal("noise", rate);
    noise.setSize(2, (int)rate, true);
    return {{"noise", std::move(noise)}, {"programme", programme(2, (int)rate, rate, 21)}};
}

TEST(BlockSizes, EveryFactoryPresetRendersAlikeAtEveryBlockSize)
{
    const auto presets = createFactoryPresets();
    double worst = -400.0;
    for (const auto& [material, input] : blockSizeMaterial())
        for (int p = 0; p < (int)presets.size(); ++p)
        {
            SCOPED_TRACE(presets[(size_t)p].name + " on " + material);
            const auto reference = render(p, 512, input);
            for (int blockSize : {32, 64, 4096})
                EXPECT_EQ(differenceDb(render(p, blockSize, input).audio, reference.audio), -400.0)
                    << blockSize;
            for (int blockSize : {1, 37})
            {
                const auto difference = differenceDb(render(p, blockSize, input).audio, reference.audio);
                std::cout << "[ figures  ] " << presets[(size_t)p].name << ", " << material << ", blocks of "
                          << blockSize << " against 512: " << difference << " dB\n";
                EXPECT_LT(difference, -100.0) << blockSize;
                worst = std::max(worst, difference);
            }
        }
    std::cout << "[ figures  ] largest difference at blocks of 1 or 37 against 512: " << worst << " dB\n";

    // With the compressor off, nothing chunk-rate is left: a busy preset agrees exactly.
    const auto input = programme(2, (int)(0.5 * rate), rate, 21);
    const auto room = 5;
    ASSERT_EQ(presets[(size_t)room].name, "Room");
    EXPECT_EQ(differenceDb(render(room, 1, input, true).audio, render(room, 512, input, true).audio), -400.0);
}

TEST(BlockSizes, TheToolsBlockOptionIsTheBlockSizeItRendersWith)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE(folder.createDirectory());
    writeWav(folder.getChildFile("in.wav"), programme(2, (int)(0.5 * rate), rate, 4), rate);
    for (const auto* block : {"512", "4096", "7"})
        ASSERT_EQ(runRenderTool(
                      {"--preset", "Room", "--block", block, "in.wav", juce::String(block) + ".wav"}, folder)
                      .exitCode,
                  0);
    const auto a = readAudio(folder.getChildFile("512.wav")), b = readAudio(folder.getChildFile("4096.wav")),
               c = readAudio(folder.getChildFile("7.wav"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(differenceDb(b->audio, a->audio), -400.0);
    const auto seven = differenceDb(c->audio, a->audio);
    EXPECT_GT(seven, -400.0) << "blocks of 7 cut different chunks, so the compressor's makeup shows it";
    EXPECT_LT(seven, -45.0);
    folder.deleteRecursively();
}
} // namespace
