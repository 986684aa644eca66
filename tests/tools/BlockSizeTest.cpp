#include "OfflineRender.h"
#include "RenderToolRun.h"
#include "common/JuceTestEnvironment.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

// With parameters held still, how a host slices the stream into blocks must not change the sound.
// The strip works in chunks of up to 32 samples inside any block, so blocks that are whole
// multiples of 32 give the very same chunks and must agree bit for bit. Other block sizes cut
// shorter chunks, and one thing in the chain is chunk-rate by design: the compressor's automatic
// makeup follows a one-second average fed once per chunk with that chunk's gain reduction, and
// ramps once per chunk. Shorter chunks feed the average more often, so when the compressor works
// the makeup, and with it the output, differs a little; measured on this material the largest
// difference is about -52 to -56 dB below the peak (Room, blocks of 1), most presets stay below
// -70 dB.
// When the compressor never reduces, every block size agrees exactly.
namespace
{
constexpr double rate = 48000.0;

// Largest difference between two renders, in dB relative to the reference's peak.
double differenceDb(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& reference)
{
    double worst = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, (double)std::abs(a.getSample(c, i) - reference.getSample(c, i)));
    const auto peak = (double)reference.getMagnitude(0, reference.getNumSamples());
    return worst > 0.0 ? 20.0 * std::log10(worst / peak) : -400.0;
}

RenderResult render(int presetIndex, int blockSize, const juce::AudioBuffer<float>& input,
                    bool compressorOff = false)
{
    WrenfoldStripAudioProcessor processor;
    processor.presetStore.loadFactoryPreset(presetIndex);
    if (compressorOff)
        processor.parameters.getParameter(ParamIds::compressorOn)->setValueNotifyingHost(0.0f);
    RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    return renderOffline(processor, input, settings);
}

TEST(BlockSizes, EveryFactoryPresetRendersAlikeAtBlockSizes1To4096)
{
    const auto input = programme(2, (int)(0.5 * rate), rate, 21);
    WrenfoldStripAudioProcessor names;
    const auto& presets = names.presetStore.getFactoryPresets();
    double worstShortChunks = -400.0;
    for (int p = 0; p < (int)presets.size(); ++p)
    {
        SCOPED_TRACE(presets[(size_t)p].name);
        const auto reference = render(p, 512, input);
        for (int blockSize : {32, 4096})
            EXPECT_EQ(differenceDb(render(p, blockSize, input).audio, reference.audio), -400.0) << blockSize;

        const auto single = differenceDb(render(p, 1, input).audio, reference.audio);
        EXPECT_LT(single, -45.0);
        worstShortChunks = std::max(worstShortChunks, single);
    }
    std::cout << "[ figures  ] largest difference at block size 1 against 512: " << worstShortChunks
              << " dB\n";

    // With the compressor off, nothing chunk-rate is left: a busy preset agrees exactly.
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
