#include "RenderToolRun.h"
#include "common/JuceTestEnvironment.h"
#include "processor/ParameterIds.h"
#include "processor/WrenfoldStripAudioProcessor.h"

#include <gtest/gtest.h>

// The offline renderer as a user runs it: the real executable on real files in a temporary folder.
namespace
{
constexpr double rate = 44100.0;

class RenderTool : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    // The processor's own figures at a rate, so the tests hold the tool to them rather than to
    // numbers copied here.
    static int latencyAt(double sampleRate, int channels = 2)
    {
        WrenfoldStripAudioProcessor processor;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor.setBusesLayout(layout);
        processor.prepareToPlay(sampleRate, 512);
        return processor.getLatencySamples();
    }
    static int tailAt(double sampleRate)
    {
        WrenfoldStripAudioProcessor processor;
        return static_cast<int>(std::ceil(processor.getTailLengthSeconds() * sampleRate));
    }
};

TEST_F(RenderTool, RendersAFilePresetLinedUpWithTheInputPlusTheTailAndSummarises)
{
    const auto input = programme(2, (int)(1.5 * rate), rate);
    writeWav(file("in.wav"), input, rate);

    const auto run = runRenderTool({"--preset", "drum bus", "in.wav", "out.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.isEmpty()) << "no progress bar when stderr is not a terminal: " << run.err;

    const auto latency = latencyAt(rate);
    EXPECT_GT(latency, 0);
    EXPECT_TRUE(run.out.contains("\"Drum Bus\"")) << run.out;
    EXPECT_TRUE(run.out.contains("Latency: " + juce::String(latency) + " samples (removed)")) << run.out;
    EXPECT_TRUE(run.out.contains("Largest gain reduction: compressor ")) << run.out;
    EXPECT_TRUE(run.out.contains("Output peak: ")) << run.out;

    const auto out = readAudio(file("out.wav"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->rate, rate);
    EXPECT_TRUE(out->floatingPoint);
    EXPECT_EQ(out->bits, 32u);
    EXPECT_EQ(out->audio.getNumChannels(), 2);
    EXPECT_EQ(out->audio.getNumSamples(), input.getNumSamples() + tailAt(rate));
    EXPECT_GT(out->audio.getRMSLevel(0, 0, input.getNumSamples()), 0.05f);

    // The compressor's reduction the summary reports is a real one on this material.
    const auto reported = run.out.fromFirstOccurrenceOf("compressor ", false, false).getFloatValue();
    EXPECT_GT(reported, 1.0f);

    // Nothing but IN and OUT is left in the folder: the temporary file was moved into place.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 2);
}

TEST_F(RenderTool, BypassGivesTheInputBackSampleForSampleLinedUp)
{
    for (int channels : {2, 1})
    {
        SCOPED_TRACE(channels);
        const auto input = programme(channels, (int)rate, rate, 11);
        writeWav(file("in.wav"), input, rate);
        const auto run =
            runRenderTool({"--preset", "Drum Smash", "--set", "masterBypass=1", "in.wav", "out.wav"}, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto out = readAudio(file("out.wav"));
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(out->audio.getNumChannels(), channels);
        ASSERT_EQ(out->audio.getNumSamples(), input.getNumSamples() + tailAt(rate));

        // Bypassed from the first block, so there is no fade: every sample is the input's,
        // and the tail is silence.
        int mismatches = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < out->audio.getNumSamples(); ++i)
            {
                const auto expected = i < input.getNumSamples() ? input.getSample(c, i) : 0.0f;
                mismatches += out->audio.getSample(c, i) != expected ? 1 : 0;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(RenderTool, MonoStaysMonoAndKeepLatencyGivesTheRawStream)
{
    const auto input = programme(1, (int)rate, rate, 3);
    writeWav(file("mono.wav"), input, rate, 24);
    const auto aligned =
        runRenderTool({"--set", "width=150", "--bits", "24", "mono.wav", "aligned.wav"}, folder);
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
    const auto raw = runRenderTool({"--set", "width=150", "--keep-latency", "mono.wav", "raw.wav"}, folder);
    ASSERT_EQ(raw.exitCode, 0) << raw.err;

    const auto a = readAudio(file("aligned.wav"));
    const auto r = readAudio(file("raw.wav"));
    ASSERT_TRUE(a && r);
    EXPECT_EQ(a->audio.getNumChannels(), 1);
    EXPECT_EQ(r->audio.getNumChannels(), 1);
    EXPECT_EQ(a->bits, 24u);
    EXPECT_FALSE(a->floatingPoint);
    const auto latency = latencyAt(rate, 1);
    EXPECT_TRUE(raw.out.contains("Latency: " + juce::String(latency) + " samples (kept at the start)"));
    ASSERT_EQ(r->audio.getNumSamples(), input.getNumSamples() + latency + tailAt(rate));
    ASSERT_EQ(a->audio.getNumSamples(), input.getNumSamples() + tailAt(rate));

    // The raw stream is the aligned one shifted by the latency (to the 24-bit output's step).
    float worst = 0.0f;
    for (int i = 0; i < a->audio.getNumSamples(); ++i)
        worst = std::max(worst, std::abs(r->audio.getSample(0, i + latency) - a->audio.getSample(0, i)));
    EXPECT_LE(worst, 1.0f / 8388608.0f);
    EXPECT_GT(a->audio.getRMSLevel(0, 0, input.getNumSamples()), 0.05f);
    EXPECT_LT(r->audio.getMagnitude(0, 0, latency / 2), 1.0e-4f) << "the raw stream starts with the delay";
}

TEST_F(RenderTool, UserPresetFilesLoadThroughTheStoreAndSettingsApplyAfterThePreset)
{
    // A user preset saved by the plug-in's own store.
    {
        WrenfoldStripAudioProcessor processor;
        processor.presetStore.setUserPresetFolderOverride(folder);
        processor.parameters.getParameter(ParamIds::outputGain)
            ->setValueNotifyingHost(
                processor.parameters.getParameter(ParamIds::outputGain)->convertTo0to1(-6.0f));
        ASSERT_TRUE(processor.presetStore.savePreset("Quiet").wasOk());
    }
    const auto presetFile = file(juce::String("Quiet") + PresetStore::fileExtension);
    ASSERT_TRUE(presetFile.existsAsFile());

    writeWav(file("in.wav"), programme(2, (int)(0.5 * rate), rate), rate);
    const auto viaFile =
        runRenderTool({"--preset-file", presetFile.getFileName(), "in.wav", "a.wav"}, folder);
    const auto viaSet = runRenderTool({"--set", "outputGain=-6 dB", "in.wav", "b.wav"}, folder);
    const auto overridden = runRenderTool(
        {"--preset-file", presetFile.getFullPathName(), "--set", "outputGain=0", "in.wav", "c.wav"}, folder);
    const auto plain = runRenderTool({"in.wav", "d.wav"}, folder);
    for (const auto* run : {&viaFile, &viaSet, &overridden, &plain})
        ASSERT_EQ(run->exitCode, 0) << run->err;
    EXPECT_TRUE(viaFile.out.contains("\"Quiet\""));

    const auto a = readAudio(file("a.wav")), b = readAudio(file("b.wav")), c = readAudio(file("c.wav")),
               d = readAudio(file("d.wav"));
    ASSERT_TRUE(a && b && c && d);
    // A value restored from a file can differ from the same value set directly by the last bit of
    // its normalised form (curved ranges such as Q), so the renders agree closely, not bit for bit.
    auto largestDifference = [](const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < x.getNumChannels(); ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
                worst = std::max(worst, std::abs(x.getSample(ch, i) - y.getSample(ch, i)));
        return worst;
    };
    EXPECT_LT(largestDifference(a->audio, b->audio), 1.0e-5f);
    EXPECT_LT(largestDifference(c->audio, d->audio), 1.0e-5f);
    // -6 dB of output gain: the quiet render is half the plain one.
    EXPECT_NEAR(a->audio.getRMSLevel(0, 0, a->audio.getNumSamples()) /
                    d->audio.getRMSLevel(0, 0, d->audio.getNumSamples()),
                0.501f, 0.002f);
}

// One row per way a run can go wrong: the arguments, words the one-line error must contain, and
// files to put in place first.
struct BadRun
{
    const char* name;
    juce::StringArray arguments;
    juce::String expected;
};

TEST_F(RenderTool, EveryBadInputGivesOneClearLineANonZeroExitAndNoOut)
{
    writeWav(file("in.wav"), programme(2, 4410, rate), rate);
    writeWav(file("three.wav"), programme(3, 4410, rate), rate);
    file("text.wav").replaceWithText("RIFF? no, just some words that are not audio at all\n");
    {
        // A real WAV header whose data chunk promises far more than the file holds.
        writeWav(file("whole.wav"), programme(2, 44100, rate), rate, 16);
        juce::MemoryBlock bytes;
        file("whole.wav").loadFileAsData(bytes);
        file("truncated.wav").replaceWithData(bytes.getData(), bytes.getSize() / 3);
    }
    file("garbage.aiff")
        .replaceWithData("FORM\x00\x00\x00\x10"
                         "AIFFjunkjunkjunk",
                         20);
    file("damaged.olvenmark-preset").replaceWithText("<OlvenmarkPreset><STATE>");
    ASSERT_TRUE(file("adir.wav").createDirectory());
    ASSERT_TRUE(file("in.wav").createSymbolicLink(file("link.wav"), true));

    const std::vector<BadRun> cases = {
        {"missing input", {"nothere.wav", "out.wav"}, "not found"},
        {"input is a folder", {"adir.wav", "out.wav"}, "folder"},
        {"not audio", {"text.wav", "out.wav"}, "not a readable audio file"},
        {"damaged AIFF", {"garbage.aiff", "out.wav"}, "not a readable audio file"},
        {"truncated WAV", {"truncated.wav", "out.wav"}, "damaged"},
        {"three channels", {"three.wav", "out.wav"}, "3 channels"},
        {"unknown preset", {"--preset", "No Such Preset", "in.wav", "out.wav"}, "Unknown factory preset"},
        {"missing preset file", {"--preset-file", "none.olvenmark-preset", "in.wav", "out.wav"}, "not found"},
        {"damaged preset file",
         {"--preset-file", "damaged.olvenmark-preset", "in.wav", "out.wav"},
         "preset file"},
        {"unknown parameter",
         {"--set", "loudness=3", "in.wav", "out.wav"},
         "Unknown parameter ID \"loudness\""},
        {"value out of range", {"--set", "compressorRelease=5 s", "in.wav", "out.wav"}, "out of range"},
        {"plain number out of range", {"--set", "outputGain=13", "in.wav", "out.wav"}, "out of range"},
        {"not a number", {"--set", "width=wide", "in.wav", "out.wav"}, "not a number"},
        {"not a switch position", {"--set", "masterBypass=maybe", "in.wav", "out.wav"}, "not a number"},
        {"no value", {"--set", "width=", "in.wav", "out.wav"}, "No value"},
        {"output folder missing", {"in.wav", "no/such/folder/out.wav"}, "does not exist"},
        {"output is a folder", {"in.wav", "adir.wav"}, "folder"},
        {"output same as input", {"in.wav", "in.wav"}, "same file"},
        {"output same as input through a link", {"link.wav", "in.wav"}, "same file"},
        {"output not WAV", {"in.wav", "out.flac"}, ".wav"},
        {"bad block size", {"--block", "0", "in.wav", "out.wav"}, "--block"},
        {"bad bit depth", {"--bits", "20", "in.wav", "out.wav"}, "--bits"},
        {"rate with a file", {"--rate", "96000", "in.wav", "out.wav"}, "--rate"},
        {"unknown option", {"--louder", "in.wav", "out.wav"}, "Unknown option"},
        {"unknown signal", {"signal:pink", "out.wav"}, "Unknown generated signal"},
        {"missing OUT", {"in.wav"}, "Expected IN and OUT"},
    };

    const auto inBefore = file("in.wav").loadFileAsString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = runRenderTool(c.arguments, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err;
        EXPECT_TRUE(run.out.isEmpty()) << run.out;
        EXPECT_FALSE(file("out.wav").exists());
        EXPECT_FALSE(file("out.flac").exists());
    }
    EXPECT_EQ(file("in.wav").loadFileAsString(), inBefore) << "IN is never touched";

    // A failed run leaves an existing OUT as it was, and no temporary file beside it.
    file("keep.wav").replaceWithText("previous result");
    const auto run = runRenderTool({"--set", "width=200", "in.wav", "keep.wav"}, folder);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(file("keep.wav").loadFileAsString(), "previous result");
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
        EXPECT_FALSE(f.getFileName().startsWith(".")) << f.getFileName();
}

TEST_F(RenderTool, GeneratedSignalsTakeARateAndListsShowEveryPresetAndParameter)
{
    const auto run =
        runRenderTool({"--rate", "96000", "--preset", "Drum Bus Glue", "signal:drums", "gen.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.contains("\"Drum Bus\"")) << "former names find the row: " << run.out;
    const auto out = readAudio(file("gen.wav"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->rate, 96000.0);
    EXPECT_EQ(out->audio.getNumSamples(), 2 * 96000 + tailAt(96000.0));

    const auto presets = runRenderTool({"--list-presets"}, folder);
    ASSERT_EQ(presets.exitCode, 0);
    juce::StringArray presetLines;
    presetLines.addLines(presets.out.trimEnd());
    WrenfoldStripAudioProcessor processor;
    ASSERT_EQ(presetLines.size(), (int)processor.presetStore.getFactoryPresets().size());
    EXPECT_TRUE(presetLines[0].startsWith("Default"));

    const auto params = runRenderTool({"--list-params"}, folder);
    ASSERT_EQ(params.exitCode, 0);
    juce::StringArray paramLines;
    paramLines.addLines(params.out.trimEnd());
    ASSERT_EQ(paramLines.size(), 1 + ParamIds::count);
    EXPECT_TRUE(params.out.contains("compressorRelease\tRelease\t0 ... 6 (50 ms ... 1.00 s)\t3\t300 ms"))
        << params.out;
}

TEST_F(RenderTool, LongFilesShowNoProgressBarWhenStderrIsNotATerminal)
{
    writeWav(file("long.wav"), programme(2, (int)(6.0 * rate), rate), rate);
    const auto run = runRenderTool({"long.wav", "out.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err;
}
} // namespace
