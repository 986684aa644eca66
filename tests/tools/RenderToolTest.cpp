/*
 * Runs the built renderer executable on files in a fresh per-test folder and checks four things:
 * its exit code, the summary it prints on stdout, the error or warning lines on stderr, and the
 * audio it writes, as the framework reads it back. Inputs come either from writeWav with programme
 * material or from the byte-level chunk writer in the second anonymous namespace, which builds WAV
 * and AIFF headers and chunks in file order so a case can bend any one field. Expected latency and
 * tail lengths come from an in-process processor at the same rate, not from fixed numbers.
 * Parameter text is checked both through the tool and in-process through readParameterAssignment.
 * Most failure cases follow one pattern: a non-zero exit, exactly one stderr line containing a
 * phrase, and no output file left behind.
 */
#include "RenderToolRun.h"
#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterAssignment.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

// The offline renderer as a user runs it: the real executable on real files in a temporary folder.
// One file because its cases share one fixture and the crafted-file writer below (chunks of WAV and
// AIFF written byte by byte); the suite is long because each way a file or a name can go wrong
// gets its own table here.
namespace
{
// Rate of most generated inputs and of the processor figures. The crafted-file helpers take their
// own int rate, and aiffFile writes 44100 into every COMM chunk whatever audio it is given.
constexpr double rate = 44100.0;

// Gives each test its own empty folder. The TemporaryFile supplies only a unique path, and a
// directory is created there. TearDown removes it with everything the tool wrote, so no case sees
// files left by another test.
class RenderTool : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        // A fatal assertion in SetUp stops the test before its body runs, instead of letting every
        // later write fail on its own.
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // The fixture folder is also the tool's working folder, so a relative name passed as an
    // argument and file(name) refer to the same file.
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    // The processor's own figures at a rate, so the tests hold the tool to them rather than to
    // numbers copied here.
    static int latencyAt(double sampleRate, int channels = 2)
    {
        // A fresh processor is configured like a render. The bus layout is set before
        // prepareToPlay because the latency is read afterwards and is asked for per channel count;
        // the mono keep-latency test passes 1.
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
        // The tail is rounded up to whole frames. For instance, a tail of 0.1 s at 44100 Hz would
        // give 4410. The tests expect rendered files to be the input length plus exactly this
        // count (plus the latency only with --keep-latency).
        WrenfoldStripAudioProcessor processor;
        return static_cast<int>(std::ceil(processor.getTailLengthSeconds() * sampleRate));
    }
};

TEST_F(RenderTool, RendersAFilePresetLinedUpWithTheInputPlusTheTailAndSummarises)
{
    // 1.5 s at 44100 Hz is 66150 frames of stereo material.
    const auto input = programme(2, (int)(1.5 * rate), rate);
    writeWav(file("in.wav"), input, rate);

    // The preset is given in lower case while the summary must print "Drum Bus", so the tool is
    // required to match preset names regardless of case.
    const auto run = runRenderTool({"--preset", "drum bus", "in.wav", "out.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // ToolLaunch defaults send stderr to a plain file, so an empty err here is the non-terminal
    // behaviour; the terminal side is checked in ATerminalShowsProgressForRendersThatTakeAWhile.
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
    // The latency is removed by default, so the expected length is input plus tail only;
    // MonoStaysMonoAndKeepLatencyGivesTheRawStream checks the longer --keep-latency length.
    EXPECT_EQ(out->audio.getNumSamples(), input.getNumSamples() + tailAt(rate));
    // RMS over just the input span must exceed 0.05, which rules out a silent render. The tail is
    // left out of the measurement.
    EXPECT_GT(out->audio.getRMSLevel(0, 0, input.getNumSamples()), 0.05f);

    // The compressor's reduction the summary reports is a real one on this material.
    const auto reported = run.out.fromFirstOccurrenceOf("compressor ", false, false).getFloatValue();
    EXPECT_GT(reported, 1.0f);

    // Nothing but IN and OUT is left in the folder: the temporary file was moved into place.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 2);
}

TEST_F(RenderTool, BypassGivesTheInputBackSampleForSampleLinedUp)
{
    // Stereo runs first, then mono, in one folder. in.wav and out.wav are overwritten on the
    // second pass, and SCOPED_TRACE tags any failure with the channel count.
    for (int channels : {2, 1})
    {
        SCOPED_TRACE(channels);
        // One second of material with its own seed, written as 32-bit float, the same format as
        // the tool's default output, so an unchanged sample compares equal bit for bit.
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
                // Frames past the input's end belong to the tail and must be exactly 0.0f.
                const auto expected = i < input.getNumSamples() ? input.getSample(c, i) : 0.0f;
                // Exact float inequality, counted rather than asserted per sample, so a failure
                // reports one number instead of thousands of messages.
                mismatches += out->audio.getSample(c, i) != expected ? 1 : 0;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(RenderTool, MonoStaysMonoAndKeepLatencyGivesTheRawStream)
{
    // A mono input with seed 3, stored as 24-bit integers, so the aligned render's 24-bit output
    // works on the same quantisation step.
    const auto input = programme(1, (int)rate, rate, 3);
    writeWav(file("mono.wav"), input, rate, 24);
    // width=150 is set on both renders, so they differ only in --keep-latency and in the output
    // format: the raw render has no --bits and keeps the 32-bit float default.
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
    // The latency is taken for a mono layout, matching the input, because latencyAt can report a
    // different figure per channel count.
    const auto latency = latencyAt(rate, 1);
    EXPECT_TRUE(raw.out.contains("Latency: " + juce::String(latency) + " samples (kept at the start)"));
    // The raw file carries latency extra frames at its start, so it is exactly latency frames
    // longer than the aligned one.
    ASSERT_EQ(r->audio.getNumSamples(), input.getNumSamples() + latency + tailAt(rate));
    ASSERT_EQ(a->audio.getNumSamples(), input.getNumSamples() + tailAt(rate));

    // The raw stream is the aligned one shifted by the latency (to the 24-bit output's step).
    float worst = 0.0f;
    // Aligned frame i is compared with raw frame i + latency. This stays in bounds because the raw
    // buffer has latency more frames.
    for (int i = 0; i < a->audio.getNumSamples(); ++i)
        worst = std::max(worst, std::abs(r->audio.getSample(0, i + latency) - a->audio.getSample(0, i)));
    // 8388608 is 2^23, so the bound is one step of the 24-bit aligned output, the rounding it adds
    // over the float raw stream.
    EXPECT_LE(worst, 1.0f / 8388608.0f);
    EXPECT_GT(a->audio.getRMSLevel(0, 0, input.getNumSamples()), 0.05f);
    // Only the first latency / 2 frames are checked. With a latency of 64, for example, that is
    // frames 0 to 31.
    EXPECT_LT(r->audio.getMagnitude(0, 0, latency / 2), 1.0e-4f) << "the raw stream starts with the delay";
}

// A preset file's values that cannot be read ("6,5", a low cut far off its scale) take their
// defaults, and the run says which, instead of rendering a guess in silence.
TEST_F(RenderTool, PresetFileValuesThatCannotBeReadAreNamedInAWarning)
{
    // 0.2 s of stereo input; only the warning text matters here.
    writeWav(file("in.wav"), programme(2, (int)(0.2 * rate), rate), rate);
    // The preset holds three values: a comma-decimal gain and a low cut that the test expects to
    // be refused, and a width it expects to be accepted. The warning must name exactly the first
    // two.
    ASSERT_TRUE(file("Odd.olvenmark-preset")
                    .replaceWithText("<OlvenmarkPreset product=\"Olvenmark Channel Strip\"><Parameters "
                                     "stateVersion=\"8\"><PARAM id=\"outputGain\" value=\"6,5\"/>"
                                     "<PARAM id=\"lowCut\" value=\"100\"/><PARAM id=\"width\" value=\"80\"/>"
                                     "</Parameters></OlvenmarkPreset>"));
    const auto run = runRenderTool({"--preset-file", "Odd.olvenmark-preset", "in.wav", "out.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.contains("warning")) << run.err;
    // Either order passes, so the test does not fix the order in which the tool collects values it
    // could not read.
    EXPECT_TRUE(run.err.contains("lowCut, outputGain") || run.err.contains("outputGain, lowCut")) << run.err;
    EXPECT_FALSE(run.err.contains("width")) << run.err;
}

// The summary names what a file was rendered through as the plug-in's preset bar would: the preset
// (a new instance's first one when none is given), "(modified)" once a setting has moved a value
// away from the preset's, which the bypass never does.
TEST_F(RenderTool, TheSummaryNamesThePresetAndWhetherSettingsModifiedIt)
{
    // 4410 frames is 0.1 s, enough to get a full summary line.
    writeWav(file("in.wav"), programme(2, 4410, rate), rate);
    // Each row pairs a command line with text the summary must contain. lowGain=3 on Kick must
    // stay unmodified while lowGain=4 must show "(modified)", so the mark depends on the resulting
    // value, not on --set being present. The --out-dir row reports "into" a folder instead of "to"
    // a file.
    const std::vector<std::pair<juce::StringArray, juce::String>> cases = {
        {{"in.wav", "out.wav"}, "through \"Default\" to "},
        {{"--preset", "kick", "in.wav", "out.wav"}, "through \"Kick\" to "},
        {{"--preset", "punchy snare", "in.wav", "out.wav"}, "through \"Snare\" to "},
        {{"--preset", "kick", "--set", "lowGain=3", "in.wav", "out.wav"}, "through \"Kick\" to "},
        {{"--preset", "kick", "--set", "lowGain=4", "in.wav", "out.wav"}, "through \"Kick\" (modified) to "},
        {{"--set", "masterBypass=on", "in.wav", "out.wav"}, "through \"Default\" to "},
        {{"--set", "width=120", "in.wav", "out.wav"}, "through \"Default\" (modified) to "},
        {{"--preset", "kick", "--set", "lowGain=4", "in.wav", "--out-dir", "rendered"},
         "through \"Kick\" (modified) into "},
    };
    for (const auto& [arguments, expected] : cases)
    {
        SCOPED_TRACE(arguments.joinIntoString(" "));
        // Every row writes into the same folder, so a later row overwrites an earlier row's
        // output.
        const auto run = runRenderTool(arguments, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.contains(expected)) << run.out;
    }
}

TEST_F(RenderTool, UserPresetFilesLoadThroughTheStoreAndSettingsApplyAfterThePreset)
{
    // A user preset saved by the plug-in's own store.
    {
        // Given the test folder, the processor's preset store saves there, which is where the
        // preset file is looked for below.
        WrenfoldStripAudioProcessor processor{folder};
        // setValueNotifyingHost takes a 0..1 value, so -6 dB is first mapped through the
        // parameter's own convertTo0to1.
        processor.getValueTreeState()
            .getParameter(ParamIds::outputGain)
            ->setValueNotifyingHost(
                processor.getValueTreeState().getParameter(ParamIds::outputGain)->convertTo0to1(-6.0f));
        // The processor lives only inside this block, so it is destroyed after saving and before
        // the tool runs.
        ASSERT_TRUE(processor.getPresetStore().savePreset("Quiet").wasOk());
    }
    const auto presetFile = file(juce::String("Quiet") + PresetStore::fileExtension);
    ASSERT_TRUE(presetFile.existsAsFile());

    writeWav(file("in.wav"), programme(2, (int)(0.5 * rate), rate), rate);
    // The preset file is given here by bare name and below by full path, so both relative and
    // absolute --preset-file forms are exercised.
    const auto viaFile =
        runRenderTool({"--preset-file", presetFile.getFileName(), "in.wav", "a.wav"}, folder);
    // viaSet asks for the same gain as text with a unit, so a and b must agree if the file route
    // and the --set route land on the same value.
    const auto viaSet = runRenderTool({"--set", "outputGain=-6 dB", "in.wav", "b.wav"}, folder);
    // This run loads the -6 dB preset and then sets 0. It must match the plain default render d,
    // which shows --set applies after the preset.
    const auto overridden = runRenderTool(
        {"--preset-file", presetFile.getFullPathName(), "--set", "outputGain=0", "in.wav", "c.wav"}, folder);
    const auto plain = runRenderTool({"in.wav", "d.wav"}, folder);
    // Pointers let one loop check all four runs. An ASSERT returns from the test at the first
    // failure, so no later read touches a missing file.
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
    // name tags the row in failure output, arguments go to the tool as given, and expected is a
    // phrase the single error line must contain.
    const char* name;
    juce::StringArray arguments;
    juce::String expected;
};

TEST_F(RenderTool, EveryBadInputGivesOneClearLineANonZeroExitAndNoOut)
{
    // Files shared by the rows are made once before the table, and rows refer to them by name.
    writeWav(file("in.wav"), programme(2, 4410, rate), rate);
    // A valid three-channel WAV, which the tool must refuse by its channel count.
    writeWav(file("three.wav"), programme(3, 4410, rate), rate);
    // The text starts with the same four bytes as a WAV header, so a check on the first bytes
    // alone would not reject it.
    file("text.wav").replaceWithText("RIFF? no, just some words that are not audio at all\n");
    {
        // A real WAV header whose data chunk promises far more than the file holds.
        writeWav(file("whole.wav"), programme(2, 44100, rate), rate, 16);
        juce::MemoryBlock bytes;
        file("whole.wav").loadFileAsData(bytes);
        // A third of the bytes keeps the 16-bit header whole but ends the data far short of the
        // size it declares.
        file("truncated.wav").replaceWithData(bytes.getData(), bytes.getSize() / 3);
    }
    // The FORM size matches the 16 bytes that follow, but those bytes hold no COMM or SSND chunk.
    // The length 20 is passed explicitly because the literal contains zero bytes.
    file("garbage.aiff")
        .replaceWithData("FORM\x00\x00\x00\x10"
                         "AIFFjunkjunkjunk",
                         20);
    // An unclosed XML fragment, for the damaged-preset row.
    file("damaged.olvenmark-preset").replaceWithText("<OlvenmarkPreset><STATE>");
    // A directory with an audio extension, used both as an input and as an output.
    ASSERT_TRUE(file("adir.wav").createDirectory());
    // link.wav is a symbolic link to in.wav, so the row with link.wav as input and in.wav as
    // output names one file by two paths.
    ASSERT_TRUE(file("in.wav").createSymbolicLink(file("link.wav"), true));

    // The two range rows differ in form: "5 s" carries a unit, while "13" is a bare number that
    // --set reads in the parameter's own unit (dB for outputGain). The --rate row is refused
    // because the input is a file, not a generated signal.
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

    // Snapshot of in.wav taken before the rows run, compared afterwards to show no row changed the
    // input, including those that name it as OUT.
    const auto inBefore = file("in.wav").loadFileAsString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = runRenderTool(c.arguments, folder);
        EXPECT_NE(run.exitCode, 0);
        // errLines trims the text and drops empty lines, so a trailing newline does not count, but
        // a second message would.
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err;
        EXPECT_TRUE(run.out.isEmpty()) << run.out;
        // Checked after every row, so a row that wrote out.wav before failing is caught at that
        // row.
        EXPECT_FALSE(file("out.wav").exists());
        EXPECT_FALSE(file("out.flac").exists());
    }
    EXPECT_EQ(file("in.wav").loadFileAsString(), inBefore) << "IN is never touched";

    // A failed run leaves an existing OUT as it was, and no temporary file beside it.
    file("keep.wav").replaceWithText("previous result");
    // width=200 must be refused; only a non-zero exit is required. The refusal must come before
    // keep.wav is touched.
    const auto run = runRenderTool({"--set", "width=200", "in.wav", "keep.wav"}, folder);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(file("keep.wav").loadFileAsString(), "previous result");
    // Temporary outputs have names that start with a dot, as the signal test below finds them, and
    // none may outlive a failed run.
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
        EXPECT_FALSE(f.getFileName().startsWith(".")) << f.getFileName();
}

TEST_F(RenderTool, GeneratedSignalsTakeARateAndListsShowEveryPresetAndParameter)
{
    // --rate is allowed here because the input is a generated signal. The former name "Drum Bus
    // Glue" must resolve to the Drum Bus preset.
    const auto run =
        runRenderTool({"--rate", "96000", "--preset", "Drum Bus Glue", "signal:drums", "gen.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.contains("\"Drum Bus\"")) << "former names find the row: " << run.out;
    const auto out = readAudio(file("gen.wav"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->rate, 96000.0);
    // signal:drums lasts 2 s, so 2 * 96000 = 192000 frames, plus the tail computed at 96 kHz, not
    // at the fixture rate.
    EXPECT_EQ(out->audio.getNumSamples(), 2 * 96000 + tailAt(96000.0));

    const auto presets = runRenderTool({"--list-presets"}, folder);
    ASSERT_EQ(presets.exitCode, 0);
    juce::StringArray presetLines;
    presetLines.addLines(presets.out.trimEnd());
    WrenfoldStripAudioProcessor processor;
    // One line per factory preset, counted against the processor's own list so adding a preset
    // keeps the test valid.
    ASSERT_EQ(presetLines.size(), (int)processor.getPresetStore().getFactoryPresets().size());
    EXPECT_TRUE(presetLines[0].startsWith("Default"));

    const auto params = runRenderTool({"--list-params"}, folder);
    ASSERT_EQ(params.exitCode, 0);
    juce::StringArray paramLines;
    paramLines.addLines(params.out.trimEnd());
    // A header line plus one row per parameter ID.
    ASSERT_EQ(paramLines.size(), 1 + ParamIds::count);
    // An exact row shows the tab-separated columns: ID, name, range, default, and the marks list
    // ending in a newline.
    EXPECT_TRUE(
        params.out.contains("compressorRelease\tRelease\t50 ms ... 1.00 s\t300 ms\t50 ms, 100 ms, 200 "
                            "ms, 300 ms, 500 ms, 750 ms, 1.00 s\n"))
        << params.out;
}

TEST_F(RenderTool, LongFilesShowNoProgressBarWhenStderrIsNotATerminal)
{
    // 6 s is long next to the short renders elsewhere. With stderr in a file, no progress output
    // may appear even so.
    writeWav(file("long.wav"), programme(2, (int)(6.0 * rate), rate), rate);
    const auto run = runRenderTool({"long.wav", "out.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err;
}
} // namespace

// Crafted input files: the chunks of a WAV or AIFF file written byte by byte, so a test can give
// the tool exactly the header, sample format and damage it needs.
namespace
{
struct Chunk
{
    // lyingSize, when given, is written as the chunk's size in place of the payload's real length.
    Chunk(const juce::String& chunkId, const juce::MemoryBlock& chunkPayload,
          std::optional<juce::uint32> lyingSize = std::nullopt)
        : id(chunkId), payload(chunkPayload), declaredSize(lyingSize)
    {
    }
    // id is written as its first four UTF-8 bytes, so it must be exactly four ASCII characters,
    // such as "fmt " with its trailing space.
    juce::String id;
    juce::MemoryBlock payload;
    std::optional<juce::uint32> declaredSize; // a size that lies about the payload
};

// Writes fields into a memory stream in the byte order set on this writer: WAV structures use the
// default little-endian order, and the AIFF builders set bigEndian first. Nested chunks are built
// in separate writers and copied in, so a parent can write its size from the finished child's
// length.
struct Writer
{
    juce::MemoryOutputStream s;
    bool bigEndian = false;

    void id(const juce::String& fourCharacters) { s.write(fourCharacters.toRawUTF8(), 4); }
    // Values above 32767, such as the extensible tag 0xfffe, keep their low 16 bits through the
    // cast to short, so the field carries the intended pattern.
    void u16(int v) { bigEndian ? s.writeShortBigEndian((short)v) : s.writeShort((short)v); }
    void u32(juce::int64 v)
    {
        // Taking int64 lets callers pass sizes such as frames * 8 or 0xffffffff. Only the low 32
        // bits are written: 2400000000 goes out whole, while 2^32 would become 0.
        bigEndian ? s.writeIntBigEndian((int)(juce::uint32)v) : s.writeInt((int)(juce::uint32)v);
    }
    void chunk(const Chunk& c)
    {
        id(c.id);
        // The size field uses the declared size when one is given, otherwise the payload's length.
        u32(c.declaredSize.value_or((juce::uint32)c.payload.getSize()));
        s.write(c.payload.getData(), c.payload.getSize());
        // An odd-length payload gets one uncounted zero pad byte, so the next chunk starts on an
        // even offset. A lying size skips the pad, so the bytes that follow are exactly what the
        // test placed.
        if (!c.declaredSize && (c.payload.getSize() & 1) != 0)
            s.writeByte(0);
    }
};

// Samples as integers of bits bits (8-bit WAV unsigned, AIFF signed) or 32-bit floats.
juce::MemoryBlock encode(const juce::AudioBuffer<float>& audio, int bits, bool floatingPoint, bool bigEndian,
                         bool unsignedBytes, int containerBits = 0)
{
    // Bytes per sample come from the container when one is given, otherwise from bits: a 12-bit
    // sample in a 16-bit container takes 2 bytes, and 24 bits take 3.
    const auto bytes = (containerBits > 0 ? containerBits : bits) / 8;
    juce::MemoryOutputStream out;
    // Samples are interleaved frame by frame, channel 0 first, the layout both WAV and AIFF sample
    // data use.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            // Clipping the top at 0.99 keeps the scaled value below the signed maximum. At 16
            // bits, 0.99 * 32768 rounds to 32440, whereas 1.0 would give 32768, one past 32767.
            const auto x = juce::jlimit(-1.0f, 0.99f, audio.getSample(c, i));
            juce::uint32 word;
            // The float path copies the 32-bit pattern, so it needs bytes == 4. Every float caller
            // here passes 32 bits.
            if (floatingPoint)
                std::memcpy(&word, &x, 4);
            else
            {
                // Scaling is by 2^(bits - 1): 0.5 becomes 16384 at 16 bits and 4194304 at 24 bits.
                auto v = (juce::int64)std::lround(x * std::ldexp(1.0, bits - 1));
                // For a 12-bit sample in a 16-bit container the shift is 4, so 1000 is stored as
                // 16000.
                v <<= (bytes * 8 - bits); // left-justified in its container, as AIFF stores it
                // The offset is applied after scaling, so it lines up only for 8-bit samples:
                // -128..127 becomes 0..255.
                if (unsignedBytes)
                    v += 128;
                word = (juce::uint32)v;
            }
            for (int b = 0; b < bytes; ++b)
            {
                // Only the low bytes of word are emitted, in the chosen order, so a negative
                // 16-bit value keeps its two's-complement low bytes.
                const auto shift = bigEndian ? 8 * (bytes - 1 - b) : 8 * b;
                out.writeByte((char)((word >> shift) & 0xff));
            }
        }
    return out.getMemoryBlock();
}

// Returns a fmt payload of 16 bytes, or 40 when extensible. In the extensible case the size field
// 22 counts the valid-bits field (2), the channel mask (4) and a 16-byte sub-format identifier
// built from subCode's 2 bytes and the 14 fixed bytes.
juce::MemoryBlock fmtPayload(int code, int channels, int bits, int rate, bool extensible = false,
                             int subCode = 1)
{
    Writer w;
    // An extensible header carries the extensible tag here and moves the real format code into
    // subCode.
    w.u16(extensible ? 0xfffe : code);
    w.u16(channels);
    w.u32(rate);
    // Byte rate and block align are derived from the other fields: stereo 16-bit at 44100 Hz gives
    // 176400 bytes per second and 4 bytes per frame.
    w.u32((juce::int64)rate * channels * bits / 8);
    w.u16(channels * bits / 8);
    w.u16(bits);
    if (extensible)
    {
        w.u16(22);
        w.u16(bits);
        // The mask depends only on whether the file is mono; every larger channel count gets the
        // same value.
        w.u32(channels == 1 ? 4 : 3);
        w.u16(subCode);
        const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        w.s.write(tail, 14);
    }
    return w.s.getMemoryBlock();
}

// The body is built first so its length is known when the RIFF size is written. That size counts
// "WAVE" and all the chunks, so the whole file is 8 bytes longer.
juce::MemoryBlock riff(const std::vector<Chunk>& chunks)
{
    Writer body;
    body.id("WAVE");
    for (const auto& c : chunks)
        body.chunk(c);
    Writer w;
    w.id("RIFF");
    w.u32((juce::int64)body.s.getDataSize());
    w.s << body.s.getMemoryBlock();
    return w.s.getMemoryBlock();
}

// Chunks go in this order: fmt, the before chunks, data, then the after chunks. The format code
// doubles as the extensible sub-format code. Samples are float only for code 3 and unsigned only
// at 8 bits; a code-6 file still holds plain 8-bit samples, which is enough for a refusal by
// header.
juce::MemoryBlock wavFile(const juce::AudioBuffer<float>& audio, int code, int bits,
                          const std::vector<Chunk>& before = {}, const std::vector<Chunk>& after = {},
                          bool extensible = false, int rate = 44100)
{
    std::vector<Chunk> chunks{
        {"fmt ", fmtPayload(code, audio.getNumChannels(), bits, rate, extensible, code)}};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back({"data", encode(audio, bits, code == 3, false, bits == 8)});
    chunks.insert(chunks.end(), after.begin(), after.end());
    return riff(chunks);
}

// AIFF's rate: an 80-bit extended float.
void writeExtended(Writer& w, int rate)
{
    // The rate is stored as a 16-bit exponent biased by 16383 and a 64-bit mantissa with an
    // explicit top integer bit. The loop finds the highest set bit: since 2^15 <= 44100 < 2^16,
    // 44100 has exponent 15, stored as 16398. Only positive whole rates are handled.
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    w.s.writeShortBigEndian((short)(16383 + exponent));
    // Shifting by 63 - exponent moves the rate's highest set bit to bit 63; for 44100 that is a
    // shift of 48.
    const auto mantissa = (juce::uint64)rate << (63 - exponent);
    w.s.writeInt64BigEndian((juce::int64)mantissa);
}

// The channels argument, when non-zero, changes only the count in COMM, not the samples encoded.
// The rate written is always 44100; the rate test overwrites those bytes afterwards.
juce::MemoryBlock aiffFile(const juce::AudioBuffer<float>& audio, int bits,
                           const juce::String& compression = {}, int containerBits = 0, int channels = 0)
{
    // Any compression type makes the file AIFC and appends the type to COMM. "fl32" stores floats
    // and "sowt" stores little-endian integers; every other type, such as "ulaw", is still encoded
    // as big-endian integers, which suffices for a refusal by header.
    const bool aifc = compression.isNotEmpty();
    const bool floatingPoint = compression == "fl32";
    const bool littleEndian = compression == "sowt";
    Writer comm;
    comm.bigEndian = true;
    comm.u16(channels > 0 ? channels : audio.getNumChannels());
    // COMM counts sample frames, not bytes or samples.
    comm.u32(audio.getNumSamples());
    comm.u16(bits);
    writeExtended(comm, 44100);
    if (aifc)
    {
        comm.id(compression);
        // The two zero bytes are an empty compression name and its pad byte, keeping the chunk
        // length even.
        comm.s.writeByte(0);
        comm.s.writeByte(0);
    }
    Writer ssnd;
    ssnd.bigEndian = true;
    // The sound chunk begins with offset and block-size fields, both 0, before the samples.
    ssnd.u32(0);
    ssnd.u32(0);
    ssnd.s << encode(audio, bits, floatingPoint, !littleEndian, false, containerBits);

    Writer body;
    body.bigEndian = true;
    body.id(aifc ? "AIFC" : "AIFF");
    body.chunk({"COMM", comm.s.getMemoryBlock()});
    body.chunk({"SSND", ssnd.s.getMemoryBlock()});
    Writer w;
    w.bigEndian = true;
    w.id("FORM");
    // The FORM size counts the form type and all chunks, not the 8-byte FORM header.
    w.u32((juce::int64)body.s.getDataSize());
    w.s << body.s.getMemoryBlock();
    return w.s.getMemoryBlock();
}

void save(const juce::File& file, const juce::MemoryBlock& bytes)
{
    // The file is deleted first and then written with the crafted bytes exactly as given.
    file.deleteFile();
    file.replaceWithData(bytes.getData(), bytes.getSize());
}

// The largest difference between a bypassed render and the audio the framework reads from a clean
// file of the same samples (the render is the input plus a silent tail).
float bypassedDifference(const juce::AudioBuffer<float>& expected, const juce::File& rendered)
{
    const auto out = readAudio(rendered);
    // An unreadable render, or one with different channels or fewer frames, returns 1e9 so the
    // caller's comparison with 0 fails visibly. Only the first expected frames are compared, so
    // the silent tail is not checked.
    if (!out || out->audio.getNumChannels() != expected.getNumChannels() ||
        out->audio.getNumSamples() < expected.getNumSamples())
        return 1.0e9f;
    float worst = 0.0f;
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(out->audio.getSample(c, i) - expected.getSample(c, i)));
    return worst;
}

// Arguments for a bypassed render, which gives the input back sample for sample.
juce::StringArray bypassed(const juce::String& in, const juce::String& out)
{
    // masterBypass=1 makes the render return its input unchanged, so any difference comes from
    // reading the input.
    return {"--set", "masterBypass=1", in, out};
}
} // namespace

TEST_F(RenderTool, EveryAcceptedSampleFormatReadsTheSamplesItHolds)
{
    // 2205 frames (0.05 s) of stereo material with its own seed.
    const auto audio = programme(2, 2205, rate, 21);
    struct Format
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const std::vector<Format> formats = {
        {"8-bit WAV", wavFile(audio, 1, 8)},
        {"16-bit WAV", wavFile(audio, 1, 16)},
        {"24-bit WAV", wavFile(audio, 1, 24)},
        {"32-bit WAV", wavFile(audio, 1, 32)},
        {"float WAV", wavFile(audio, 3, 32)},
        {"extensible 24-bit WAV", wavFile(audio, 1, 24, {}, {}, true)},
        {"extensible float WAV", wavFile(audio, 3, 32, {}, {}, true)},
        {"8-bit AIFF", aiffFile(audio, 8)},
        {"16-bit AIFF", aiffFile(audio, 16)},
        {"24-bit AIFF", aiffFile(audio, 24)},
        {"32-bit AIFF", aiffFile(audio, 32)},
        {"AIFC NONE", aiffFile(audio, 16, "NONE")},
        {"AIFC sowt", aiffFile(audio, 24, "sowt")},
        {"AIFC fl32", aiffFile(audio, 32, "fl32")},
    };
    for (const auto& format : formats)
    {
        SCOPED_TRACE(format.name);
        // The framework picks its reader by the extension; the tool goes by the content.
        const auto name = juce::String("in.") + (juce::String(format.name).contains("WAV") ? "wav" : "aiff");
        save(file(name), format.bytes);
        // The reference is what the framework decodes from the same bytes, so the test needs the
        // two decoders to agree, not the crafted encoding to round-trip; clipped and 8-bit samples
        // would not round-trip.
        const auto expected = readAudio(file(name));
        ASSERT_TRUE(expected.has_value());
        // The previous row's output is removed, so a run that fails to write is never judged on a
        // stale file.
        file("out.wav").deleteFile();
        const auto run = runRenderTool(bypassed(name, "out.wav"), folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Exact equality: the tool must decode every format to the same floats the framework does.
        EXPECT_EQ(bypassedDifference(expected->audio, file("out.wav")), 0.0f);
    }
}

TEST_F(RenderTool, FormatsTheToolDoesNotReadAreRefusedByName)
{
    // 1000 frames of stereo material with its own seed.
    const auto audio = programme(2, 1000, rate, 22);
    struct Refused
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String expected;
    };
    // The first four bytes are FLAC's stream marker and the rest is filler, so only recognition by
    // content can name the format.
    juce::MemoryBlock flac("fLaC\0\0\0\x22", 8);
    flac.append(juce::String::repeatedString("x", 64).toRawUTF8(), 64);
    const std::vector<Refused> cases = {
        // AIFF allows any depth from 1 to 32 bits, left-justified in whole bytes; the framework
        // decodes only whole-byte depths.
        {"12-bit AIFF", aiffFile(audio, 12, {}, 16), "12-bit integer AIFF"},
        {"20-bit AIFF", aiffFile(audio, 20, {}, 24), "20-bit integer AIFF"},
        {"12-bit AIFC", aiffFile(audio, 12, "NONE", 16), "12-bit integer AIFC"},
        {"12-bit WAV", wavFile(audio, 1, 16), ""}, // patched below
        {"64-bit float WAV", wavFile(audio, 3, 32), ""},
        {"A-law WAV", wavFile(audio, 6, 8), "WAV compressed as A-law"},
        {"u-law AIFC", aiffFile(audio, 8, "ulaw"), "AIFC compressed as 'ulaw'"},
        {"FLAC", flac, "Input is FLAC"},
    };
    // Rows are copied so the header patches below change only this copy, not the table.
    for (auto c : cases)
    {
        SCOPED_TRACE(c.name);
        // The 12-bit and 64-bit rows start as valid 16-bit and 32-bit float files and get only
        // their bits field rewritten; the block align, byte rate and data stay as encoded.
        if (juce::String(c.name) == "12-bit WAV")
        {
            // Little-endian bits field at offset 34 of a canonical header.
            static_cast<char*>(c.bytes.getData())[34] = 12;
            c.expected = "12-bit integer WAV";
        }
        if (juce::String(c.name) == "64-bit float WAV")
        {
            static_cast<char*>(c.bytes.getData())[34] = 64;
            c.expected = "64-bit float WAV";
        }
        // Every case is saved as in.aif whatever it holds, so the tool must tell WAV, FLAC and
        // AIFF apart by content, not by extension.
        save(file("in.aif"), c.bytes);
        const auto run = runRenderTool({"in.aif", "out.wav"}, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err;
        // Each refusal must also list what is accepted, in the same wording --help must show
        // below.
        EXPECT_TRUE(run.err.contains("8/16/24/32-bit integer and 32-bit float WAV, AIFF and AIFC"))
            << run.err;
        EXPECT_FALSE(file("out.wav").exists());
    }
    const auto help = runRenderTool({"--help"}, folder);
    EXPECT_TRUE(help.out.contains("8/16/24/32-bit integer and 32-bit float WAV, AIFF and AIFC")) << help.out;
}

TEST_F(RenderTool, ChunksAroundTheAudioAreNeverParsedAndSizesAreCheckedAgainstTheFile)
{
    const auto audio = programme(2, 2205, rate, 23);
    // A clean 16-bit file, read back by the framework as the reference every rendered row must
    // match.
    const auto clean = wavFile(audio, 1, 16);
    save(file("clean.wav"), clean);
    const auto expected = readAudio(file("clean.wav"));
    ASSERT_TRUE(expected.has_value());

    // 40,000 nested elements of iXML metadata, and chunks that claim 4 GiB.
    juce::String nested =
        juce::String::repeatedString("<A>", 40000) + juce::String::repeatedString("</A>", 40000);
    // 40000 opening tags and 40000 closing tags, so a recursive XML parser would go 40000 levels
    // deep.
    const Chunk ixml{"iXML", juce::MemoryBlock(nested.toRawUTF8(), nested.getNumBytesAsUTF8())};
    // Each of these chunks holds 64 real bytes but declares 0xffffffff, the largest 32-bit size.
    const Chunk hugeSmpl{"smpl", juce::MemoryBlock(64, true), 0xffffffffu};
    const Chunk hugeCue{"cue ", juce::MemoryBlock(64, true), 0xffffffffu};
    const Chunk hugeBext{"bext", juce::MemoryBlock(64, true), 0xffffffffu};
    // A copy that stopped early: an associated-data list whose size runs past the end.
    const Chunk cutList{"LIST", juce::MemoryBlock("adtl", 4), 100u};

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String refusal; // empty: the audio renders
    };
    // Rows with an empty refusal must render exactly: a chunk after the audio is tolerated even
    // with a false size, while an oversized chunk before the audio must be refused with its chunk
    // named.
    const std::vector<Case> cases = {
        {"deeply nested iXML before the audio", wavFile(audio, 1, 16, {ixml}), ""},
        {"deeply nested iXML after the audio", wavFile(audio, 1, 16, {}, {ixml}), ""},
        {"cut-off LIST after the audio", wavFile(audio, 1, 16, {}, {cutList}), ""},
        {"4 GiB smpl after the audio", wavFile(audio, 1, 16, {}, {hugeSmpl}), ""},
        {"4 GiB smpl before the audio", wavFile(audio, 1, 16, {hugeSmpl}), "'smpl' chunk claims more bytes"},
        {"4 GiB cue before the audio", wavFile(audio, 1, 16, {hugeCue}), "'cue ' chunk claims more bytes"},
        {"4 GiB bext before the audio", wavFile(audio, 1, 16, {hugeBext}), "'bext' chunk claims more bytes"},
    };
    // A reader that trusted those sizes would ask for 4 GiB; under this limit that fails.
    ToolLaunch limited;
    // 3 << 30 is 3221225472 bytes; ToolProcess passes it to ulimit -v in KiB, as 3145728.
    limited.addressSpaceBytes = juce::int64{3} << 30;
    // A 60 s limit turns a hang on a crafted file into a failed row rather than a stuck suite.
    limited.timeoutSeconds = 60.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        save(file("in.wav"), c.bytes);
        file("out.wav").deleteFile();
        const auto run = runRenderTool(bypassed("in.wav", "out.wav"), folder, limited);
        // Both branches require the tool to end on its own: a timeout or a terminating signal
        // fails the row even when a refusal was expected.
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.endedBySignal, 0);
        if (c.refusal.isEmpty())
        {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(bypassedDifference(expected->audio, file("out.wav")), 0.0f);
        }
        else
        {
            EXPECT_NE(run.exitCode, 0);
            ASSERT_EQ(run.errLines().size(), 1) << run.err;
            EXPECT_TRUE(run.err.contains(c.refusal)) << run.err;
            EXPECT_FALSE(file("out.wav").exists());
        }
    }
}

TEST_F(RenderTool, OnlyRegularFilesAreOpenedAndOddHeadersAreReportedAsTheyAre)
{
    const auto audio = programme(2, 1000, rate, 24);
    // Opening a FIFO for reading blocks until a writer opens it, and none does here, so a tool
    // that opened it would wait until the timeout.
    ASSERT_EQ(mkfifo(file("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(mkfifo(file("pipe.olvenmark-preset").getFullPathName().toRawUTF8(), 0600), 0);
    writeWav(file("in.wav"), audio, rate);
    {
        // 65535 channels in the format chunk; the data chunk holds one frame's worth of bytes.
        auto fmt = fmtPayload(1, 65535, 16, 44100);
        // With 65535 channels at 16 bits, the data chunk's 131070 zero bytes make exactly one
        // frame.
        save(file("many.wav"), riff({{"fmt ", fmt}, {"data", juce::MemoryBlock(65535 * 2, true)}}));
    }

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::String expected;
    };
    const std::vector<Case> cases = {
        {"pipe as input", {"pipe.wav", "out.wav"}, "not a regular file"},
        {"device as input", {"/dev/zero", "out.wav"}, "not a regular file"},
        {"pipe as preset file",
         {"--preset-file", "pipe.olvenmark-preset", "in.wav", "out.wav"},
         "not a regular file"},
        {"65535 channels", {"many.wav", "out.wav"}, "Input has 65535 channels"},
    };
    ToolLaunch quick;
    // A 30 s limit, so a blocked open on a pipe fails quickly instead of holding up the suite.
    quick.timeoutSeconds = 30.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = runRenderTool(c.arguments, folder, quick);
        EXPECT_FALSE(run.timedOut);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err;
        EXPECT_FALSE(file("out.wav").exists());
    }
}

TEST_F(RenderTool, AnInputLargerThanMemoryFailsWithAClearLine)
{
    // A well-formed stereo float WAV of 300 million frames (2.4 GB of audio, sparse on disk), run
    // with 2 GB of address space: the audio cannot even be held, let alone rendered.
    constexpr juce::int64 frames = 300'000'000;
    // A RIFF wrapper holding only the fmt chunk, 36 bytes. The data chunk's id and size are
    // appended without samples, giving a 44-byte header.
    const auto header = riff({{"fmt ", fmtPayload(3, 2, 32, 44100)}});
    Writer w;
    w.s << header;
    w.id("data");
    // The data size, frames * 8 = 2400000000, still fits in 32 bits: each stereo float frame is 8
    // bytes.
    w.u32(frames * 8);
    auto bytes = w.s.getMemoryBlock();
    const juce::int64 headerSize = (juce::int64)bytes.getSize();
    // Patch the RIFF size for the audio that follows.
    const auto riffSize = (juce::uint32)(headerSize - 8 + frames * 8);
    std::memcpy(static_cast<char*>(bytes.getData()) + 4, &riffSize, 4);
    save(file("huge.wav"), bytes);
    // Extending the file with resize_file adds zero bytes that the file system can leave
    // unallocated, so the 2.4 GB input need not occupy that much disk.
    std::filesystem::resize_file(file("huge.wav").getFullPathName().toStdString(),
                                 (std::uintmax_t)(headerSize + frames * 8));

    ToolLaunch limited;
    // 2 << 30 is 2147483648 bytes, below the 2.4 GB the samples alone would need.
    limited.addressSpaceBytes = juce::int64{2} << 30;
    limited.timeoutSeconds = 120.0;
    const auto run = runRenderTool({"huge.wav", "out.wav"}, folder, limited);
    // Deleted right after the run, before any assertion can end the test early.
    file("huge.wav").deleteFile();
    EXPECT_NE(run.exitCode, 0);
    ASSERT_EQ(run.errLines().size(), 1) << run.err;
    EXPECT_TRUE(run.err.contains("memory")) << run.err;
    EXPECT_TRUE(run.err.contains("huge.wav")) << run.err;
    // The message must be the tool's own wording, not a bare C++ exception name.
    EXPECT_FALSE(run.err.contains("bad_alloc")) << run.err;
    EXPECT_FALSE(file("out.wav").exists());
}

TEST_F(RenderTool, AReplacedOutputKeepsItsModeAndSignalsLeaveNoTemporaryFile)
{
    writeWav(file("short.wav"), programme(2, 4410, rate), rate);
    file("private.wav").replaceWithText("previous result");
    namespace fs = std::filesystem;
    const auto privatePath = file("private.wav").getFullPathName().toStdString();
    // The existing output is set to owner read and write only (0600) before the render replaces
    // it.
    fs::permissions(privatePath, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const auto run = runRenderTool({"short.wav", "private.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Masking with perms::all compares only the permission bits.
    EXPECT_EQ(fs::status(privatePath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A render long enough to be caught while its temporary output exists.
    writeWav(file("long.wav"), programme(2, (int)(30.0 * rate), rate), rate);
    // Lists the dot-named files in the folder, the names the tool's temporary outputs have.
    auto hidden = [this]
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
            if (f.getFileName().startsWith("."))
                names.add(f.getFileName());
        return names;
    };
    // For each signal, the tool must end by that same signal, with its temporary output removed
    // and no partial output left under the final name.
    for (const auto signalNumber : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signalNumber);
        // ToolProcess starts the tool without waiting for it, so the test can watch the folder and
        // signal it mid-render.
        ToolProcess tool({"long.wav", "stopped.wav"}, folder);
        bool seen = false;
        // Polls about once a millisecond, up to 20000 tries, until a temporary file appears.
        // Signalling only then ensures the run is stopped while cleanup has something to remove.
        for (int i = 0; i < 20000 && !seen; ++i)
        {
            seen = !hidden().isEmpty();
            if (!seen)
                juce::Thread::sleep(1);
        }
        ASSERT_TRUE(seen) << "the temporary output exists while the tool runs";
        kill(tool.processId(), signalNumber);
        // wait collects the status and sets the pid to 0, so the destructor does not wait a second
        // time.
        const auto stopped = tool.wait();
        EXPECT_EQ(stopped.endedBySignal, signalNumber);
        EXPECT_TRUE(hidden().isEmpty()) << hidden().joinIntoString(", ");
        EXPECT_FALSE(file("stopped.wav").exists());
    }
}

TEST_F(RenderTool, SetTakesTheHostsTextRulesReadWholeAndRefusesValuesOutOfRange)
{
    writeWav(file("in.wav"), programme(2, 4410, rate), rate);
    // Through the real tool: each of these was once applied as some other value.
    const std::vector<std::pair<juce::String, juce::String>> refused = {
        {"inputGain=1e38", "not a number"},
        {"inputGain=1,5", "not a number"},
        {"inputGain=0x10", "not a number"},
        {"masterBypass=1-1", "not a number"},
        {"lowCut=9", "out of range"},
        {"lowCut=1e30 Hz", "not a number"},
        {"lowCut=0.5", "out of range"},
        {"lowCut=1000000 Hz", "out of range"},
        {"compressorRatio=25:1", "out of range"},
        {"lowMidQ=Q 5", "out of range"},
        {"tapeType=16 IPS", "out of range"},
        {"lowCut=300 Hz 50%", "out of range"},
        {"compressorAttack=50 us", "out of range"},
        {"inputGain=12.05", "out of range"},
        {"limit=-12.5 dB", "out of range"},
        {"width=150 Hz", "not a number"},
        {"outputGain=-6 dB dB", "not a number"},
        {"highCut=5.9 kHz", "out of range"},
    };
    // A text must be refused as "not a number" when it cannot be read whole, and as "out of range"
    // when it reads but lands outside the parameter. inputGain=1e38 and "lowCut=1e30 Hz" fall in
    // the first group.
    for (const auto& [assignment, expected] : refused)
    {
        SCOPED_TRACE(assignment);
        const auto run = runRenderTool({"--set", assignment, "in.wav", "out.wav"}, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(expected)) << run.err;
        EXPECT_FALSE(file("out.wav").exists());
    }

    // In-process, the value each accepted text sets, in the parameter's own units.
    const ParameterSet parameters;
    // Expected values are in each parameter's own units as convertFrom0to1 returns them, so
    // stepped parameters read as positions: "lowCut=80 Hz" is position 4 and "lowCut=Off" is 0. A
    // trailing percentage moves between neighbouring steps: "lowCut=20 Hz 50%" lands at 0.5,
    // halfway between Off and 20 Hz.
    const std::vector<std::pair<juce::String, float>> accepted = {
        {"inputGain=-6", -6.0f},
        {"inputGain=+3 dB", 3.0f},
        {juce::String(juce::CharPointer_UTF8("inputGain=\xe2\x88\x92"
                                             "2.5")),
         -2.5f},
        {"lowCut=80 Hz", 4.0f},
        {"lowCut=0.1 kHz", 5.0f},
        {"lowCut=300", 8.0f},
        {"lowCut=20", 1.0f},
        {"lowCut=Off", 0.0f},
        {"lowCut=20 Hz 50%", 0.5f},
        {"highCut=6 kHz", 6.0f},
        {"highCut=20000", 1.0f},
        {"compressorRelease=1 s", 6.0f},
        {"compressorRelease=750", 5.0f},
        {"compressorAttack=100 us", 0.0f},
        {"compressorAttack=100 ms", 8.0f},
        {"tapeType=15 IPS", 2.0f},
        {"tapeType=Cassette", 0.0f},
        {"tapeType=7.5 IPS / 15 IPS 40%", 1.4f},
        {"lowShape=0.3", 0.3f},
        {"lowShape=SHELF / BELL", 0.45f},
        {"compressorRatio=4:1", 4.0f},
        {"compressorRatio=20", 20.0f},
        {"lowMidQ=Q 0.80", 0.8f},
        {"limit=Off", 0.0f},
        {"limit=-3 dB", -3.0f},
        {"limit=-12", -12.0f},
        {"width=150 %", 150.0f},
        {"punch=+50", 50.0f},
        {"compressorThreshold=-40 dB", -40.0f},
        {"masterBypass=on", 1.0f},
        {"masterBypass=1", 1.0f},
        {"transientPosition=Pre", 0.0f},
    };
    for (const auto& [assignment, expected] : accepted)
    {
        SCOPED_TRACE(assignment);
        // readParameterAssignment returns the parameter it named with a normalised value, or a
        // null parameter with the reason in error.
        const auto result = readParameterAssignment(parameters, assignment);
        ASSERT_NE(result.parameter, nullptr) << result.error;
        // A tolerance of 1e-3 in the parameter's own units allows for the trip through the
        // normalised range.
        EXPECT_NEAR(result.parameter->convertFrom0to1(result.normalisedValue), expected, 1.0e-3f);
    }
}

TEST_F(RenderTool, SeveralInputsRenderIntoAFolderSideBySideEachFailureOnItsOwnLine)
{
    // The three inputs differ in channels (stereo, mono, stereo) and in format (float, 24-bit,
    // 16-bit), and a fourth file is not audio.
    writeWav(file("kick.wav"), programme(2, (int)(0.5 * rate), rate, 31), rate);
    writeWav(file("snare.wav"), programme(1, (int)(0.4 * rate), rate, 32), rate, 24);
    writeWav(file("hats.wav"), programme(2, (int)(0.3 * rate), rate, 33), rate, 16);
    file("broken.wav").replaceWithText("not audio at all");

    // Each file as the single form renders it, for comparison.
    for (const auto* name : {"kick", "snare", "hats"})
        ASSERT_EQ(runRenderTool({"--preset", "Drum Bus", juce::String(name) + ".wav",
                                 juce::String(name) + "-single.wav"},
                                folder)
                      .exitCode,
                  0);

    // broken.wav is second in the list, so the inputs after it must still render after a failure.
    const auto run = runRenderTool(
        {"--preset", "Drum Bus", "kick.wav", "broken.wav", "snare.wav", "hats.wav", "--out-dir", "bused"},
        folder);
    // The exit code is 1, not 0, because one of the four files failed.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.errLines().size(), 1) << run.err;
    EXPECT_TRUE(run.err.contains("broken.wav")) << run.err;
    EXPECT_TRUE(run.out.contains("Rendered 3 of 4 files through \"Drum Bus\"")) << run.out;
    for (const auto* name : {"kick", "snare", "hats"})
    {
        SCOPED_TRACE(name);
        const auto single = readAudio(file(juce::String(name) + "-single.wav"));
        const auto batch = readAudio(folder.getChildFile("bused").getChildFile(juce::String(name) + ".wav"));
        ASSERT_TRUE(single && batch);
        ASSERT_EQ(batch->audio.getNumChannels(), single->audio.getNumChannels());
        ASSERT_EQ(batch->audio.getNumSamples(), single->audio.getNumSamples());
        // memcmp compares float bit patterns, so a file rendered in a batch must equal its single
        // render exactly.
        for (int c = 0; c < single->audio.getNumChannels(); ++c)
            EXPECT_EQ(0, std::memcmp(batch->audio.getReadPointer(c), single->audio.getReadPointer(c),
                                     sizeof(float) * (size_t)single->audio.getNumSamples()));
        EXPECT_TRUE(run.out.contains(juce::String(name) + ".wav to ")) << run.out;
    }
    // The failed input leaves no file in the output folder.
    EXPECT_FALSE(folder.getChildFile("bused").getChildFile("broken.wav").exists());

    // Two inputs that would write one output: refused before anything is written.
    ASSERT_TRUE(file("sub").createDirectory());
    writeWav(file("sub/kick.wav"), programme(2, 4410, rate), rate);
    // kick.wav and sub/kick.wav both map to clash/kick.wav, because an output keeps only its
    // input's file name.
    const auto clash = runRenderTool({"kick.wav", "sub/kick.wav", "--out-dir", "clash"}, folder);
    EXPECT_NE(clash.exitCode, 0);
    ASSERT_EQ(clash.errLines().size(), 1) << clash.err;
    EXPECT_TRUE(clash.err.contains("would both be written")) << clash.err;
    // The clash must be refused before any render, so the clash folder holds no files.
    EXPECT_EQ(folder.getChildFile("clash").findChildFiles(juce::File::findFiles, false, "*").size(), 0);

    // An output that is one of the inputs.
    const auto overwrite = runRenderTool({"kick.wav", "--out-dir", "."}, folder);
    // With "--out-dir ." the output path is kick.wav itself.
    EXPECT_NE(overwrite.exitCode, 0);
    EXPECT_TRUE(overwrite.err.contains("would replace the input")) << overwrite.err;
}

TEST_F(RenderTool, ATerminalShowsProgressForRendersThatTakeAWhile)
{
    // 40 s of input keeps the render running long enough to draw a bar; short.wav is 0.1 s.
    writeWav(file("long.wav"), programme(2, (int)(40.0 * rate), rate), rate);
    writeWav(file("short.wav"), programme(2, (int)(0.1 * rate), rate), rate);
    ToolLaunch terminal;
    // stderr goes to a pseudo-terminal, whose output ToolProcess drains while the tool runs, so
    // progress meant for a terminal is captured.
    terminal.stderrOnTerminal = true;

    const auto single = runRenderTool({"long.wav", "out.wav"}, folder, terminal);
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_TRUE(single.err.contains("] 100%")) << single.err;

    const auto batch = runRenderTool({"long.wav", "short.wav", "--out-dir", "many"}, folder, terminal);
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    // The batch bar adds a file count after the percentage.
    EXPECT_TRUE(batch.err.contains("] 100% 2 of 2 files")) << batch.err;
    EXPECT_TRUE(batch.out.contains("Rendered 2 of 2 files")) << batch.out;

    const auto quick = runRenderTool({"short.wav", "quick.wav"}, folder, terminal);
    ASSERT_EQ(quick.exitCode, 0) << quick.err;
    // A 0.1 s render must print no percentage at all.
    EXPECT_FALSE(quick.err.contains("%")) << "a render of a moment shows no bar: " << quick.err;
}

TEST_F(RenderTool, TwoAudioChunksAreRefusedAsAmbiguousWhateverTheirOrder)
{
    const auto audio = programme(2, 1000, rate, 25);
    // The second audio has 700 frames instead of 1000, so the two audio chunks differ in length
    // and content.
    const auto other = programme(2, 700, rate, 26);
    const auto fmt = fmtPayload(1, 2, 16, 44100);
    const auto data = encode(audio, 16, false, false, false);
    const auto otherData = encode(other, 16, false, false, false);
    auto aiffWithTwoSounds = [&]
    {
        // The plain AIFF file, with a second sound chunk of other audio appended.
        auto bytes = aiffFile(audio, 16);
        // The extra sound chunk repeats the first one's layout: zero offset and block size, then
        // big-endian 16-bit samples.
        Writer ssnd;
        ssnd.bigEndian = true;
        ssnd.u32(0);
        ssnd.u32(0);
        ssnd.s << encode(other, 16, false, true, false);
        Writer extra;
        extra.bigEndian = true;
        extra.chunk({"SSND", ssnd.s.getMemoryBlock()});
        bytes.append(extra.s.getData(), extra.s.getDataSize());
        // The FORM size is recomputed as the new total minus the 8-byte FORM header and written
        // big-endian at offset 4; a 4100-byte file, for example, gets 4092.
        const auto formSize = (juce::uint32)(bytes.getSize() - 8);
        const unsigned char size[4] = {(unsigned char)(formSize >> 24), (unsigned char)(formSize >> 16),
                                       (unsigned char)(formSize >> 8), (unsigned char)formSize};
        std::memcpy(static_cast<char*>(bytes.getData()) + 4, size, 4);
        return bytes;
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* extension;
        juce::String chunk;
    };
    // The three WAV rows place the two data chunks before, after and around fmt, so the refusal
    // cannot depend on where fmt sits.
    const std::vector<Case> cases = {
        {"two data chunks before the format", riff({{"data", data}, {"data", otherData}, {"fmt ", fmt}}),
         "wav", "'data'"},
        {"the format, then two data chunks", riff({{"fmt ", fmt}, {"data", data}, {"data", otherData}}),
         "wav", "'data'"},
        {"a data chunk on each side of the format",
         riff({{"data", otherData}, {"fmt ", fmt}, {"data", data}}), "wav", "'data'"},
        {"two sound chunks in AIFF", aiffWithTwoSounds(), "aiff", "'SSND'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto name = juce::String("in.") + c.extension;
        save(file(name), c.bytes);
        file("out.wav").deleteFile();
        const auto run = runRenderTool(bypassed(name, "out.wav"), folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains("ambiguous")) << run.err;
        EXPECT_TRUE(run.err.contains("two audio chunks (" + c.chunk + ")")) << run.err;
        EXPECT_FALSE(file("out.wav").exists());
    }
}

TEST_F(RenderTool, AiffRatesAreReportedAsTheFileHoldsThem)
{
    // 500 frames of mono audio; only the header matters.
    const auto audio = programme(1, 500, rate, 27);
    // The 80-bit extended rate sits 8 bytes into the common chunk's payload.
    constexpr size_t rateOffset = 12 + 8 + 8;
    struct Case
    {
        const char* name;
        std::array<unsigned char, 10> rateBytes;
        juce::String shown;
    };
    // Each row holds the 10 bytes written over the rate and the text the refusal must show in
    // parentheses.
    const std::vector<Case> cases = {
        {"NaN", {0x7f, 0xff, 0xc0, 0, 0, 0, 0, 0, 0, 0}, "(nan Hz;"},
        {"infinity", {0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0}, "(inf Hz;"},
        {"minus infinity", {0xff, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0}, "(-inf Hz;"},
        // -44100 = -(0xac44 << 48) * 2^(15 - 63)
        {"negative", {0xc0, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0}, "(-44100 Hz;"},
        // The smallest subnormal: 2^-16445, far below what a double holds.
        {"subnormal", {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 1}, "(3.6452e-4951 Hz;"},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "(0 Hz;"},
        // 768000.4 Hz: just above the highest rate taken, 768000 Hz.
        {"768000.4 Hz", {0x40, 0x12, 0xbb, 0x80, 0x06, 0x66, 0x66, 0x66, 0x66, 0x66}, "(768000.4 Hz;"},
        {"2^16129 Hz, far beyond a double", {0x7f, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, "(2.05494e4855 Hz;"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = aiffFile(audio, 16);
        // Confirms COMM is the first chunk, at offset 12. rateOffset adds 8 for COMM's id and size
        // and 8 for the channel, frame and bit fields before the rate.
        ASSERT_EQ(std::memcmp(static_cast<const char*>(bytes.getData()) + 12, "COMM", 4), 0);
        std::memcpy(static_cast<char*>(bytes.getData()) + rateOffset, c.rateBytes.data(), 10);
        save(file("in.aiff"), bytes);
        const auto run = runRenderTool({"in.aiff", "out.wav"}, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains("unusable sample rate " + c.shown)) << run.err;
        EXPECT_FALSE(file("out.wav").exists());
    }
}

TEST_F(RenderTool, NonFiniteInputSamplesAreNamedInAWarning)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<std::tuple<int, int, float>> bad; // channel, frame, value
        juce::StringArray expected;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Each row places non-finite samples at a 0-based channel and frame and expects the total
    // count plus the earliest position, with channels numbered from 1: index 1 at frame 100 is
    // "channel 2 (right)", and 100 / 44100 is 0.002268 s.
    const std::vector<Case> cases = {
        {"stereo, first in the right channel",
         2,
         {{1, 100, nan}, {0, 2000, inf}, {1, 2000, -inf}},
         {"holds 3 samples that are not finite", "at frame 100 (0.002268 s), channel 2 (right) of 2"}},
        {"both channels in the same frame",
         2,
         {{1, 4410, inf}, {0, 4410, nan}},
         {"holds 2 samples", "at frame 4410 (0.100000 s), channel 1 (left) of 2"}},
        {"mono, one sample",
         1,
         {{0, 0, nan}},
         {"holds 1 sample that", "at frame 0 (0.000000 s), channel 1 of 1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 8820 frames is 0.2 s, long enough to hold frame 4410.
        auto audio = programme(c.channels, 8820, rate, 28);
        for (const auto& [channel, frame, value] : c.bad)
            audio.setSample(channel, frame, value);
        // Written as 32-bit float, which can hold NaN and infinity.
        writeWav(file("in.wav"), audio, rate);
        const auto run = runRenderTool({"in.wav", "out.wav"}, folder);
        // A warning, not an error: the run succeeds, writes its output and prints one stderr line.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        // The warning names the input by its full path.
        EXPECT_TRUE(run.err.contains("warning: " + file("in.wav").getFullPathName())) << run.err;
        for (const auto& expected : c.expected)
            EXPECT_TRUE(run.err.contains(expected)) << run.err;
        EXPECT_TRUE(run.out.contains("Rendered")) << run.out;

        // The same warning when the file is one of several rendered into a folder.
        const auto batch = runRenderTool({"in.wav", "--out-dir", "many"}, folder);
        EXPECT_EQ(batch.exitCode, 0) << batch.err;
        ASSERT_EQ(batch.errLines().size(), 1) << batch.err;
        // The batch form must report the same earliest position.
        EXPECT_TRUE(batch.err.contains(c.expected[1])) << batch.err;
    }
}

TEST_F(RenderTool, AnyNameTheFileSystemTakesIsUsedAsItIs)
{
    writeWav(file("in.wav"), programme(2, 2205, rate), rate);
    // (Made by path: the framework would read "~" here too.)
    const auto inFolder = [this](const std::string& name)
    { return (folder.getFullPathName() + "/").toStdString() + name; };
    // The copy is made by plain path, so no library expands the leading tilde.
    std::filesystem::copy_file(inFolder("in.wav"), inFolder("~tilde.wav"));
    // Lists names as raw bytes from the directory, so names that are not UTF-8 compare byte for
    // byte.
    auto names = [this](const juce::File& dir)
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.getFullPathName().toStdString()))
            found.insert(entry.path().filename().string());
        return found;
    };

    // Names that start with "~" are names, not a home folder.
    const auto tilde = runRenderTool({"~tilde.wav", "~out.wav"}, folder);
    ASSERT_EQ(tilde.exitCode, 0) << tilde.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(inFolder("~out.wav")));
    // A --out-dir named ~folder is created inside the test folder, and the output keeps the
    // input's name.
    const auto tildeBatch = runRenderTool({"~tilde.wav", "--out-dir", "~folder"}, folder);
    ASSERT_EQ(tildeBatch.exitCode, 0) << tildeBatch.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(inFolder("~folder/~tilde.wav")));

    // The longest name most file systems take, 255 bytes, is usable; one byte more is refused
    // with the system's reason.
    const auto longest = juce::String::repeatedString("n", 251) + ".wav";
    // 251 n's plus ".wav" is 255 bytes; 252 plus ".wav" is 256, one byte over.
    const auto tooLong = juce::String::repeatedString("n", 252) + ".wav";
    const auto longRun = runRenderTool({"in.wav", longest}, folder);
    ASSERT_EQ(longRun.exitCode, 0) << longRun.err;
    EXPECT_EQ(names(folder).count(longest.toStdString()), 1u);
    const auto tooLongRun = runRenderTool({"in.wav", tooLong}, folder);
    EXPECT_NE(tooLongRun.exitCode, 0);
    ASSERT_EQ(tooLongRun.errLines().size(), 1) << tooLongRun.err;
    EXPECT_TRUE(tooLongRun.err.contains("too long")) << tooLongRun.err;

    // A Latin-1 name (not UTF-8) keeps its bytes, as OUT and when its name is taken for --out-dir.
    const std::string latin1 = "caf\xe9";
    std::filesystem::copy_file(inFolder("in.wav"), inFolder(latin1 + ".wav"));
    auto raw = [](const std::string& bytes) { return juce::String(juce::CharPointer_UTF8(bytes.c_str())); };
    const auto latinRun = runRenderTool({raw(latin1 + ".wav"), raw(latin1 + "-out.wav")}, folder);
    ASSERT_EQ(latinRun.exitCode, 0) << latinRun.err;
    EXPECT_EQ(names(folder).count(latin1 + "-out.wav"), 1u);
    const auto latinBatch = runRenderTool({raw(latin1 + ".wav"), "--out-dir", "latin"}, folder);
    ASSERT_EQ(latinBatch.exitCode, 0) << latinBatch.err;
    // The output folder must hold exactly one name, equal byte for byte to the input's.
    EXPECT_EQ(names(file("latin")), std::set<std::string>{latin1 + ".wav"});
    EXPECT_TRUE(latinBatch.out.contains("Rendered 1 of 1 files")) << latinBatch.out;

    // No temporary file is left anywhere.
    for (const auto& name : names(folder))
        EXPECT_NE(name[0], '.') << name;
}

TEST_F(RenderTool, AnOutputThatIsALinkIsWrittenThroughToItsTarget)
{
    writeWav(file("in.wav"), programme(2, 2205, rate), rate);
    ASSERT_TRUE(file("results").createDirectory());
    namespace fs = std::filesystem;
    const auto path = [this](const char* name) { return file(name).getFullPathName().toStdString(); };
    // links lists each link with the text it points to, in creation order, so a chain's middle
    // link exists before the link to it.
    struct Case
    {
        const char* name;
        const char* link;
        const char* target;
        std::vector<std::pair<std::string, std::string>> links; // link, what it points to
    };
    const std::vector<Case> cases = {
        {"a relative link into another folder", "out.wav", "results/a.wav", {{"out.wav", "results/a.wav"}}},
        {"a link to a link",
         "chain.wav",
         "results/b.wav",
         {{"middle.wav", "results/b.wav"}, {"chain.wav", "middle.wav"}}},
        {"a dangling link", "dangling.wav", "results/new.wav", {{"dangling.wav", "results/new.wav"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Except in the dangling case the target already holds text, so reading audio back shows
        // the render replaced it; a dangling link's target must be created by the render.
        if (!juce::String(c.name).contains("dangling"))
            file(c.target).replaceWithText("previous result");
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to, path(link.c_str()));
        const auto run = runRenderTool({"in.wav", c.link}, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // symlink_status does not follow the link, so this checks the link itself was not replaced
        // by a file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path(c.link)))) << "the link stays a link";
        const auto written = readAudio(file(c.target));
        ASSERT_TRUE(written.has_value()) << "the target holds the result";
        EXPECT_EQ(written->audio.getNumChannels(), 2);
    }
}

TEST_F(RenderTool, ListedRangesDefaultsAndMarksAreValuesSetTakes)
{
    const auto params = runRenderTool({"--list-params"}, folder);
    ASSERT_EQ(params.exitCode, 0) << params.err;
    juce::StringArray lines;
    lines.addLines(params.out.trimCharactersAtEnd("\n"));
    ASSERT_EQ(lines.size(), 1 + ParamIds::count);
    // The first line is the column header; its names give the order the loop below reads.
    EXPECT_EQ(lines[0], "ID\tname\trange\tdefault\tmarks");

    // The rows are held to the plug-in's own parameters; --set reads them as the tool does.
    WrenfoldStripAudioProcessor processor;
    const ParameterSet parameters;
    // Each shown value, given back to --set, is the value it shows: an end of the range, the
    // default or a mark.
    auto expectSetTakes = [&](const juce::String& id, const juce::String& value, float normalised)
    {
        SCOPED_TRACE(id + "=" + value);
        const auto result = readParameterAssignment(parameters, id + "=" + value);
        ASSERT_NE(result.parameter, nullptr) << result.error;
        // 2e-3 in normalised units absorbs the rounding of shown text such as "1.00 s".
        EXPECT_NEAR(result.normalisedValue, normalised, 2.0e-3f);
    };
    // Row 0 is the header; each following row must have five tab-separated columns.
    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray columns;
        columns.addTokens(lines[i], "\t", "");
        ASSERT_EQ(columns.size(), 5) << lines[i];
        auto* parameter = processor.getValueTreeState().getParameter(columns[0]);
        ASSERT_NE(parameter, nullptr) << lines[i];
        EXPECT_EQ(columns[1], parameter->getName(64));
        // The default column, fed back to --set, must give the parameter's default normalised
        // value.
        expectSetTakes(columns[0], columns[3], parameter->getDefaultValue());
        // A continuous range is shown as its two ends, which must map to 0 and 1.
        if (columns[2].contains(" ... "))
        {
            expectSetTakes(columns[0], columns[2].upToFirstOccurrenceOf(" ... ", false, false), 0.0f);
            expectSetTakes(columns[0], columns[2].fromFirstOccurrenceOf(" ... ", false, false), 1.0f);
        }
        else
        {
            // A stepped range lists every setting, and getNumSteps must equal their count; setting
            // s maps to s / (n - 1), so with "Off, On" (n = 2) On is 1.
            juce::StringArray settings;
            settings.addTokens(columns[2], ", ", "");
            settings.removeEmptyStrings();
            ASSERT_EQ(settings.size(), parameter->getNumSteps()) << lines[i];
            for (int s = 0; s < settings.size(); ++s)
                expectSetTakes(columns[0], settings[s], (float)s / (float)(settings.size() - 1));
        }
        // Marks are the integer positions 0..end of the parameter's range, so their count is end +
        // 1 and mark m maps to m / end; tapeType's four marks give end 3, so 7.5 IPS is 1/3.
        if (columns[4].isNotEmpty())
        {
            juce::StringArray marks;
            marks.addTokens(columns[4], ",", "");
            marks.trim();
            // The cast assumes every listed parameter with marks is a RangedAudioParameter.
            const auto& range = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getNormalisableRange();
            ASSERT_EQ(marks.size(), (int)range.end + 1) << lines[i];
            for (int m = 0; m < marks.size(); ++m)
                expectSetTakes(columns[0], marks[m], (float)m / range.end);
        }
    }
    // The rows the positions once showed through.
    EXPECT_TRUE(params.out.contains(
        "tapeType\tTape Type\tCassette ... 30 IPS\t15 IPS\tCassette, 7.5 IPS, 15 IPS, 30 IPS"))
        << params.out;
    EXPECT_TRUE(params.out.contains("compressorAttack\tAttack\t0.10 ms ... 100 ms\t0.20 ms\t")) << params.out;
    EXPECT_TRUE(params.out.contains("lowCut\tLow Cut\tOff ... 300 Hz\tOff\tOff, 20 Hz, ")) << params.out;
    EXPECT_TRUE(params.out.contains("outputGain\tOutput\t-12 dB ... 12 dB\t0 dB\t\n")) << params.out;
    EXPECT_TRUE(params.out.contains("masterBypass\tBypass\tOff, On\tOff\t\n")) << params.out;

    // A refusal says what the number was taken as.
    writeWav(file("in.wav"), programme(2, 4410, rate), rate);
    // Each refusal must restate the number as it was read, in the parameter's unit, and the range
    // it missed.
    const std::vector<std::pair<juce::String, juce::String>> refused = {
        {"tapeType=2", "means 2 IPS, which is out of range (Cassette ... 30 IPS)"},
        {"lowCut=8", "means 8 Hz, which is out of range (Off ... 300 Hz)"},
        {"highCut=5.9 kHz", "means 5900 Hz, which is out of range"},
        {"compressorAttack=500", "means 500 ms, which is out of range (0.10 ms ... 100 ms)"},
        {"outputGain=13", "means 13 dB, which is out of range (-12 dB ... 12 dB)"},
        {"transientPosition=2", "is out of range (Pre, Post, or 0 ... 1)"},
    };
    for (const auto& [assignment, expected] : refused)
    {
        SCOPED_TRACE(assignment);
        const auto run = runRenderTool({"--set", assignment, "in.wav", "out.wav"}, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(expected)) << run.err;
    }
    // A bare number is the physical value: 8 on the attack is 8 ms, not the ninth mark.
    const auto attack = readParameterAssignment(parameters, "compressorAttack=8");
    ASSERT_NE(attack.parameter, nullptr) << attack.error;
    // The value is turned back into text by the parameter itself, so a bare 8 must mean 8 ms, not
    // the mark at index 8.
    EXPECT_EQ(attack.parameter->getText(attack.normalisedValue, 64), "8.0 ms");
}

TEST_F(RenderTool, OnePresetIsGivenOnceAndNeverEmpty)
{
    writeWav(file("in.wav"), programme(2, 4410, rate), rate);
    {
        // Constructed with the test folder, the store saves "Mine" there, so the bare file name
        // below resolves in the tool's working folder.
        WrenfoldStripAudioProcessor processor{folder};
        ASSERT_TRUE(processor.getPresetStore().savePreset("Mine").wasOk());
    }
    const auto presetFile = juce::String("Mine") + PresetStore::fileExtension;
    // The order of the two options decides the message: a file after a named preset is refused
    // with the preset's name quoted, while a preset after a file gets the general "one preset
    // only" line.
    const std::vector<BadRun> cases = {
        {"empty preset name",
         {"--preset", "", "in.wav", "out.wav"},
         "--preset needs a preset name, not an empty"},
        {"blank preset name", {"--preset=  ", "in.wav", "out.wav"}, "--preset needs a preset name"},
        {"empty preset file", {"--preset-file", "", "in.wav", "out.wav"}, "--preset-file needs a file name"},
        {"two presets",
         {"--preset", "Kick", "--preset", "Snare", "in.wav", "out.wav"},
         "Give one preset only"},
        {"two preset files",
         {"--preset-file", presetFile, "--preset-file", presetFile, "in.wav", "out.wav"},
         "Give one preset only"},
        {"a preset and a file",
         {"--preset", "Kick", "--preset-file", presetFile, "in.wav", "out.wav"},
         "--preset-file follows --preset \"Kick\""},
        {"a file and a preset",
         {"--preset-file", presetFile, "--preset", "Kick", "in.wav", "out.wav"},
         "Give one preset only"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = runRenderTool(c.arguments, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err;
        EXPECT_FALSE(file("out.wav").exists());
    }
}

TEST_F(RenderTool, VersionNamesThePluginVersionAndTheCommitBuiltFrom)
{
    const auto run = runRenderTool({"--version"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // JucePlugin_VersionString is the plug-in version macro, so the tool must report the version
    // the plug-in was built with.
    const auto prefix = juce::String("olvenmark_render ") + JucePlugin_VersionString + " (commit ";
    ASSERT_TRUE(run.out.startsWith(prefix)) << run.out;
    EXPECT_TRUE(run.out.endsWith(")\n")) << run.out;
    const auto commit =
        run.out.fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf(")", false, false);

    // Returns trimmed stdout and sets exitCode. If the process cannot start, exitCode keeps the
    // caller's value, -1 here.
    auto runProcess = [](const juce::StringArray& command, int& exitCode)
    {
        juce::ChildProcess process;
        if (!process.start(command, juce::ChildProcess::wantStdOut))
            return juce::String("(could not start)");
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish(60000);
        exitCode = (int)process.getExitCode();
        return output.trim();
    };
    int status = -1;
    // rev-parse succeeds only where git is available and the source directory is a checkout; its
    // result decides which branch below runs.
    const auto head = runProcess({"git", "-C", OLVENMARK_SOURCE_DIR, "rev-parse", "--short", "HEAD"}, status);
    if (status == 0)
    {
        // A checkout: the hash names a commit of this repository (a later commit may have been
        // made since the build was configured).
        EXPECT_TRUE(commit.containsOnly("0123456789abcdef") && commit.length() >= 7) << commit;
        int known = -1;
        // cat-file -e exits 0 only if the object exists, and with ^{commit} only if it is a
        // commit.
        runProcess({"git", "-C", OLVENMARK_SOURCE_DIR, "cat-file", "-e", commit + "^{commit}"}, known);
        EXPECT_EQ(known, 0) << commit;
    }
    else
    {
        EXPECT_EQ(commit, "unknown");
    }

    // How the build finds the commit: outside a checkout it says so.
    const auto script = juce::String(OLVENMARK_SOURCE_DIR) + "/tools/render/BuildCommit.cmake";
    // Runs the build's commit script in cmake -P mode with the folder to inspect passed as a
    // definition, and returns what it prints on either stream.
    auto commitOf = [&](const juce::String& where)
    {
        juce::ChildProcess process;
        if (!process.start(
                juce::StringArray{OLVENMARK_CMAKE_COMMAND, "-DOLVENMARK_COMMIT_OF=" + where, "-P", script},
                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return juce::String("(could not start)");
        return process.readAllProcessOutput().trim();
    };
    // The test folder is a temporary directory, expected to lie outside any checkout, so the
    // script must print "unknown".
    EXPECT_EQ(commitOf(folder.getFullPathName()), "unknown");
    if (status == 0)
    {
        EXPECT_EQ(commitOf(OLVENMARK_SOURCE_DIR), head);
    }
}

// A file system that fills up: a small tmpfs mounted for the test (as root, or with the right to
// mount), on which a render's output can be made to run out of room in its last bytes.
TEST_F(RenderTool, AFullDiskFailsTheRunAndKeepsThePreviousOutput)
{
    const auto disk = file("disk");
    ASSERT_TRUE(disk.createDirectory());
    const auto diskPath = disk.getFullPathName().toStdString();
    // A 1 MiB tmpfs gives a file system small enough for its free space to be used up exactly.
    if (mount("tmpfs", diskPath.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a size-limited tmpfs here (" << std::strerror(errno)
                     << "); the test needs root or CAP_SYS_ADMIN";
    struct Unmount
    {
        std::string path;
        // MNT_DETACH unmounts even if something still holds files open there. The local is
        // destroyed at the end of the test body, before TearDown deletes the folder.
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{diskPath};

    // Returns the free block count and block size that statvfs reports for the tmpfs.
    auto freeBlocks = [&]
    {
        struct statvfs info
        {
        };
        statvfs(diskPath.c_str(), &info);
        return std::make_pair((juce::int64)info.f_bavail, (juce::int64)info.f_bsize);
    };
    const auto tail = tailAt(rate);
    for (const int bits : {16, 24, 32})
    {
        SCOPED_TRACE(bits);
        // Stereo frames take 4, 6 or 8 bytes at 16, 24 and 32 bits.
        const auto frameBytes = 2 * bits / 8;
        // The result's size, header included, from a render with room to spare.
        writeWav(file("probe.wav"), programme(2, 4410, rate), rate);
        ASSERT_EQ(
            runRenderTool({"--bits", juce::String(bits), "probe.wav", "probe-out.wav"}, folder).exitCode, 0);
        // The header size is measured, not assumed: the probe file's size minus (4410 + tail)
        // frames at frameBytes each.
        const auto header = file("probe-out.wav").getSize() - (juce::int64)(4410 + tail) * frameBytes;
        ASSERT_GT(header, 0);

        // An input whose result ends a few bytes into a block of the file system, fewer than the
        // header holds, so the result cut at that block is longer than its audio alone.
        const auto [freeAtStart, block] = freeBlocks();
        ASSERT_GT(freeAtStart, 0);
        int frames = 8000;
        auto resultSize = [&] { return header + (juce::int64)(frames + tail) * frameBytes; };
        // Frames grow from 8000 until the result ends 1 to min(header - 8, 64) bytes into a block.
        // With a 4096-byte block and a 44-byte header, a 20484-byte result (remainder 4) would
        // qualify.
        while (resultSize() % block == 0 || resultSize() % block > std::min<juce::int64>(header - 8, 64))
            ++frames;
        writeWav(file("in.wav"), programme(2, frames, rate, 41), rate);

        // The previous result, then a filler that leaves one block too few for the new one.
        const auto out = disk.getChildFile("out.wav");
        // The previous result is written first, so the block it takes is already counted as used
        // below.
        out.replaceWithText("previous result");
        // Blocks needed, rounded up: 20484 bytes over 4096-byte blocks needs 6.
        const auto blocksNeeded = (resultSize() + block - 1) / block;
        const auto [freeNow, unused] = freeBlocks();
        ASSERT_GE(freeNow, blocksNeeded);
        {
            juce::FileOutputStream filler(disk.getChildFile("filler"));
            ASSERT_TRUE(filler.openedOk());
            // Fills all free blocks but blocksNeeded - 1, so the result's last block cannot be
            // allocated.
            filler.writeRepeatedByte(1, (size_t)((freeNow - (blocksNeeded - 1)) * block));
        }
        // An exact match confirms the filler took whole blocks and left precisely one block too
        // few.
        ASSERT_EQ(freeBlocks().first, blocksNeeded - 1);

        // The output path is absolute and on the tmpfs while in.wav stays in the test folder, so
        // the temporary output sits beside the output on the full disk.
        const auto run =
            runRenderTool({"--bits", juce::String(bits), "in.wav", out.getFullPathName()}, folder);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_FALSE(run.out.contains("Rendered")) << run.out;
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains("could not be written completely")) << run.err;
        EXPECT_EQ(out.loadFileAsString(), "previous result");
        std::set<juce::String> left;
        for (const auto& f : disk.findChildFiles(juce::File::findFiles, false, "*"))
            left.insert(f.getFileName());
        // Only the filler and the untouched previous output may remain on the disk.
        EXPECT_EQ(left, (std::set<juce::String>{"filler", "out.wav"})) << "no temporary file is left";

        // With the room back, the same render goes through.
        disk.getChildFile("filler").deleteFile();
        const auto again =
            runRenderTool({"--bits", juce::String(bits), "in.wav", out.getFullPathName()}, folder);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        // The full result must equal the computed size, which confirms the arithmetic the filler
        // relied on.
        EXPECT_EQ(out.getSize(), resultSize());
        // Removed so the next bit depth starts from the same free space.
        out.deleteFile();
    }
}
