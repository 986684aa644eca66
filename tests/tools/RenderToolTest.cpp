#include "ParameterAssignment.h"
#include "RenderToolRun.h"
#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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
        WrenfoldStripAudioProcessor processor{folder};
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

// Crafted input files: the chunks of a WAV or AIFF file written byte by byte, so a test can give
// the tool exactly the header, sample format and damage it needs.
namespace
{
struct Chunk
{
    Chunk(const juce::String& chunkId, const juce::MemoryBlock& chunkPayload,
          std::optional<juce::uint32> lyingSize = std::nullopt)
        : id(chunkId), payload(chunkPayload), declaredSize(lyingSize)
    {
    }
    juce::String id;
    juce::MemoryBlock payload;
    std::optional<juce::uint32> declaredSize; // a size that lies about the payload
};

struct Writer
{
    juce::MemoryOutputStream s;
    bool bigEndian = false;

    void id(const juce::String& fourCharacters) { s.write(fourCharacters.toRawUTF8(), 4); }
    void u16(int v) { bigEndian ? s.writeShortBigEndian((short)v) : s.writeShort((short)v); }
    void u32(juce::int64 v)
    {
        bigEndian ? s.writeIntBigEndian((int)(juce::uint32)v) : s.writeInt((int)(juce::uint32)v);
    }
    void chunk(const Chunk& c)
    {
        id(c.id);
        u32(c.declaredSize.value_or((juce::uint32)c.payload.getSize()));
        s.write(c.payload.getData(), c.payload.getSize());
        if (!c.declaredSize && (c.payload.getSize() & 1) != 0)
            s.writeByte(0);
    }
};

// Samples as integers of bits bits (8-bit WAV unsigned, AIFF signed) or 32-bit floats.
juce::MemoryBlock encode(const juce::AudioBuffer<float>& audio, int bits, bool floatingPoint, bool bigEndian,
                         bool unsignedBytes, int containerBits = 0)
{
    const auto bytes = (containerBits > 0 ? containerBits : bits) / 8;
    juce::MemoryOutputStream out;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto x = juce::jlimit(-1.0f, 0.99f, audio.getSample(c, i));
            juce::uint32 word;
            if (floatingPoint)
                std::memcpy(&word, &x, 4);
            else
            {
                auto v = (juce::int64)std::lround(x * std::ldexp(1.0, bits - 1));
                v <<= (bytes * 8 - bits); // left-justified in its container, as AIFF stores it
                if (unsignedBytes)
                    v += 128;
                word = (juce::uint32)v;
            }
            for (int b = 0; b < bytes; ++b)
            {
                const auto shift = bigEndian ? 8 * (bytes - 1 - b) : 8 * b;
                out.writeByte((char)((word >> shift) & 0xff));
            }
        }
    return out.getMemoryBlock();
}

juce::MemoryBlock fmtPayload(int code, int channels, int bits, int rate, bool extensible = false,
                             int subCode = 1)
{
    Writer w;
    w.u16(extensible ? 0xfffe : code);
    w.u16(channels);
    w.u32(rate);
    w.u32((juce::int64)rate * channels * bits / 8);
    w.u16(channels * bits / 8);
    w.u16(bits);
    if (extensible)
    {
        w.u16(22);
        w.u16(bits);
        w.u32(channels == 1 ? 4 : 3);
        w.u16(subCode);
        const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        w.s.write(tail, 14);
    }
    return w.s.getMemoryBlock();
}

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
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    w.s.writeShortBigEndian((short)(16383 + exponent));
    const auto mantissa = (juce::uint64)rate << (63 - exponent);
    w.s.writeInt64BigEndian((juce::int64)mantissa);
}

juce::MemoryBlock aiffFile(const juce::AudioBuffer<float>& audio, int bits,
                           const juce::String& compression = {}, int containerBits = 0, int channels = 0)
{
    const bool aifc = compression.isNotEmpty();
    const bool floatingPoint = compression == "fl32";
    const bool littleEndian = compression == "sowt";
    Writer comm;
    comm.bigEndian = true;
    comm.u16(channels > 0 ? channels : audio.getNumChannels());
    comm.u32(audio.getNumSamples());
    comm.u16(bits);
    writeExtended(comm, 44100);
    if (aifc)
    {
        comm.id(compression);
        comm.s.writeByte(0);
        comm.s.writeByte(0);
    }
    Writer ssnd;
    ssnd.bigEndian = true;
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
    w.u32((juce::int64)body.s.getDataSize());
    w.s << body.s.getMemoryBlock();
    return w.s.getMemoryBlock();
}

void save(const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.deleteFile();
    file.replaceWithData(bytes.getData(), bytes.getSize());
}

// The largest difference between a bypassed render and the audio the framework reads from a clean
// file of the same samples (the render is the input plus a silent tail).
float bypassedDifference(const juce::AudioBuffer<float>& expected, const juce::File& rendered)
{
    const auto out = readAudio(rendered);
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
    return {"--set", "masterBypass=1", in, out};
}
} // namespace

TEST_F(RenderTool, EveryAcceptedSampleFormatReadsTheSamplesItHolds)
{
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
        const auto expected = readAudio(file(name));
        ASSERT_TRUE(expected.has_value());
        file("out.wav").deleteFile();
        const auto run = runRenderTool(bypassed(name, "out.wav"), folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(bypassedDifference(expected->audio, file("out.wav")), 0.0f);
    }
}

TEST_F(RenderTool, FormatsTheToolDoesNotReadAreRefusedByName)
{
    const auto audio = programme(2, 1000, rate, 22);
    struct Refused
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String expected;
    };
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
    for (auto c : cases)
    {
        SCOPED_TRACE(c.name);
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
        save(file("in.aif"), c.bytes);
        const auto run = runRenderTool({"in.aif", "out.wav"}, folder);
        EXPECT_NE(run.exitCode, 0);
        ASSERT_EQ(run.errLines().size(), 1) << run.err;
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err;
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
    const auto clean = wavFile(audio, 1, 16);
    save(file("clean.wav"), clean);
    const auto expected = readAudio(file("clean.wav"));
    ASSERT_TRUE(expected.has_value());

    // 40,000 nested elements of iXML metadata, and chunks that claim 4 GiB.
    juce::String nested =
        juce::String::repeatedString("<A>", 40000) + juce::String::repeatedString("</A>", 40000);
    const Chunk ixml{"iXML", juce::MemoryBlock(nested.toRawUTF8(), nested.getNumBytesAsUTF8())};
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
    limited.addressSpaceBytes = juce::int64{3} << 30;
    limited.timeoutSeconds = 60.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        save(file("in.wav"), c.bytes);
        file("out.wav").deleteFile();
        const auto run = runRenderTool(bypassed("in.wav", "out.wav"), folder, limited);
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
    ASSERT_EQ(mkfifo(file("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(mkfifo(file("pipe.olvenmark-preset").getFullPathName().toRawUTF8(), 0600), 0);
    writeWav(file("in.wav"), audio, rate);
    {
        // 65535 channels in the format chunk; the data chunk holds one frame's worth of bytes.
        auto fmt = fmtPayload(1, 65535, 16, 44100);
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
    const auto header = riff({{"fmt ", fmtPayload(3, 2, 32, 44100)}});
    Writer w;
    w.s << header;
    w.id("data");
    w.u32(frames * 8);
    auto bytes = w.s.getMemoryBlock();
    const juce::int64 headerSize = (juce::int64)bytes.getSize();
    // Patch the RIFF size for the audio that follows.
    const auto riffSize = (juce::uint32)(headerSize - 8 + frames * 8);
    std::memcpy(static_cast<char*>(bytes.getData()) + 4, &riffSize, 4);
    save(file("huge.wav"), bytes);
    std::filesystem::resize_file(file("huge.wav").getFullPathName().toStdString(),
                                 (std::uintmax_t)(headerSize + frames * 8));

    ToolLaunch limited;
    limited.addressSpaceBytes = juce::int64{2} << 30;
    limited.timeoutSeconds = 120.0;
    const auto run = runRenderTool({"huge.wav", "out.wav"}, folder, limited);
    file("huge.wav").deleteFile();
    EXPECT_NE(run.exitCode, 0);
    ASSERT_EQ(run.errLines().size(), 1) << run.err;
    EXPECT_TRUE(run.err.contains("memory")) << run.err;
    EXPECT_TRUE(run.err.contains("huge.wav")) << run.err;
    EXPECT_FALSE(run.err.contains("bad_alloc")) << run.err;
    EXPECT_FALSE(file("out.wav").exists());
}

TEST_F(RenderTool, AReplacedOutputKeepsItsModeAndSignalsLeaveNoTemporaryFile)
{
    writeWav(file("short.wav"), programme(2, 4410, rate), rate);
    file("private.wav").replaceWithText("previous result");
    namespace fs = std::filesystem;
    const auto privatePath = file("private.wav").getFullPathName().toStdString();
    fs::permissions(privatePath, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const auto run = runRenderTool({"short.wav", "private.wav"}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fs::status(privatePath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A render long enough to be caught while its temporary output exists.
    writeWav(file("long.wav"), programme(2, (int)(30.0 * rate), rate), rate);
    auto hidden = [this]
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
            if (f.getFileName().startsWith("."))
                names.add(f.getFileName());
        return names;
    };
    for (const auto signalNumber : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signalNumber);
        ToolProcess tool({"long.wav", "stopped.wav"}, folder);
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i)
        {
            seen = !hidden().isEmpty();
            if (!seen)
                juce::Thread::sleep(1);
        }
        ASSERT_TRUE(seen) << "the temporary output exists while the tool runs";
        kill(tool.processId(), signalNumber);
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
    WrenfoldStripAudioProcessor processor;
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
        const auto result = readParameterAssignment(processor.parameters, assignment);
        ASSERT_NE(result.parameter, nullptr) << result.error;
        EXPECT_NEAR(result.parameter->convertFrom0to1(result.normalisedValue), expected, 1.0e-3f);
    }
}

TEST_F(RenderTool, SeveralInputsRenderIntoAFolderSideBySideEachFailureOnItsOwnLine)
{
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

    const auto run = runRenderTool(
        {"--preset", "Drum Bus", "kick.wav", "broken.wav", "snare.wav", "hats.wav", "--out-dir", "bused"},
        folder);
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
        for (int c = 0; c < single->audio.getNumChannels(); ++c)
            EXPECT_EQ(0, std::memcmp(batch->audio.getReadPointer(c), single->audio.getReadPointer(c),
                                     sizeof(float) * (size_t)single->audio.getNumSamples()));
        EXPECT_TRUE(run.out.contains(juce::String(name) + ".wav to ")) << run.out;
    }
    EXPECT_FALSE(folder.getChildFile("bused").getChildFile("broken.wav").exists());

    // Two inputs that would write one output: refused before anything is written.
    ASSERT_TRUE(file("sub").createDirectory());
    writeWav(file("sub/kick.wav"), programme(2, 4410, rate), rate);
    const auto clash = runRenderTool({"kick.wav", "sub/kick.wav", "--out-dir", "clash"}, folder);
    EXPECT_NE(clash.exitCode, 0);
    ASSERT_EQ(clash.errLines().size(), 1) << clash.err;
    EXPECT_TRUE(clash.err.contains("would both be written")) << clash.err;
    EXPECT_EQ(folder.getChildFile("clash").findChildFiles(juce::File::findFiles, false, "*").size(), 0);

    // An output that is one of the inputs.
    const auto overwrite = runRenderTool({"kick.wav", "--out-dir", "."}, folder);
    EXPECT_NE(overwrite.exitCode, 0);
    EXPECT_TRUE(overwrite.err.contains("would replace the input")) << overwrite.err;
}

TEST_F(RenderTool, ATerminalShowsProgressForRendersThatTakeAWhile)
{
    writeWav(file("long.wav"), programme(2, (int)(40.0 * rate), rate), rate);
    writeWav(file("short.wav"), programme(2, (int)(0.1 * rate), rate), rate);
    ToolLaunch terminal;
    terminal.stderrOnTerminal = true;

    const auto single = runRenderTool({"long.wav", "out.wav"}, folder, terminal);
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_TRUE(single.err.contains("] 100%")) << single.err;

    const auto batch = runRenderTool({"long.wav", "short.wav", "--out-dir", "many"}, folder, terminal);
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_TRUE(batch.err.contains("] 100% 2 of 2 files")) << batch.err;
    EXPECT_TRUE(batch.out.contains("Rendered 2 of 2 files")) << batch.out;

    const auto quick = runRenderTool({"short.wav", "quick.wav"}, folder, terminal);
    ASSERT_EQ(quick.exitCode, 0) << quick.err;
    EXPECT_FALSE(quick.err.contains("%")) << "a render of a moment shows no bar: " << quick.err;
}
