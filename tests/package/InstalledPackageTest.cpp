// The strip as a user gets it from the release archive: tests/package/check-package.sh unpacks the
// archive, runs its install.sh into an empty home and then this executable, which finds the three
// installed bundles where hosts look for them in that home, loads each the way the host tests do
// (JUCE's VST3 and LV2 hosting, the tests' own CLAP host, jalv for LV2 in a real host) and renders a
// second through each. Every render must null against the archive's own render tool on the same
// input, which shows that what was installed is the whole, working strip and not a stale copy.
#include "common/JuceTestEnvironment.h"
#include "common/NoiseSource.h"
#include "common/Pi.h"
#include "host/ClapHost.h"
#include "host/HostedInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
using olvenmark::test::ClapEventList;
using olvenmark::test::ClapInstance;
using olvenmark::test::ClapModule;
using olvenmark::test::differenceDb;

constexpr double sampleRate = 48000.0; // also the rate of the JACK server in the jalv script
constexpr int blockSize = 512;
constexpr const char* pluginName = "Olvenmark Channel Strip";
constexpr const char* clapId = "com.olvenmark.channelstrip";
// Blocks of silence every host plays before the test signal, so that a parameter change a format
// delivers with its first block has finished its ramp before the signal starts.
constexpr int settlingBlocks = 20;

// What check-package.sh hands over, read once: the home install.sh installed into, the unpacked
// archive (for its render tool) and the version the archive's name carries.
struct InstalledPackage
{
    juce::File home = folderFrom("OLVENMARK_INSTALLED_HOME");
    juce::File unpacked = folderFrom("OLVENMARK_PACKAGE_DIR");
    juce::String version = juce::SystemStats::getEnvironmentVariable("OLVENMARK_PACKAGE_VERSION", {});

    static const InstalledPackage& get()
    {
        static const InstalledPackage package;
        return package;
    }

    bool isComplete() const
    {
        return home != juce::File() && unpacked != juce::File() && version.isNotEmpty();
    }

    juce::File vst3Bundle() const
    {
        return home.getChildFile(".vst3").getChildFile(juce::String(pluginName) + ".vst3");
    }
    juce::File lv2Bundle() const
    {
        return home.getChildFile(".lv2").getChildFile(juce::String(pluginName) + ".lv2");
    }
    juce::File clapFile() const
    {
        return home.getChildFile(".clap").getChildFile(juce::String(pluginName) + ".clap");
    }
    juce::File renderTool() const { return unpacked.getChildFile("bin").getChildFile("olvenmark_render"); }

private:
    static juce::File folderFrom(const char* variable)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable(variable, {});
        return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    }
};

// Sets an environment variable (or removes it, for an empty value) for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* nameToUse, const juce::String& value)
        : name(nameToUse), had(std::getenv(nameToUse) != nullptr),
          previous(juce::SystemStats::getEnvironmentVariable(nameToUse, {}))
    {
        set(value);
    }
    ~ScopedEnvironment() { had ? set(previous) : set({}); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const juce::String& value)
    {
        if (value.isEmpty())
            unsetenv(name);
        else
            setenv(name, value.toRawUTF8(), 1);
    }

    const char* name;
    bool had;
    juce::String previous;
};

// One second of stereo programme: two tones a channel under seeded noise, loud enough to reach the
// compressor and the tape's saturation.
juce::AudioBuffer<float> programme()
{
    juce::AudioBuffer<float> buffer(2, (int)sampleRate);
    NoiseSource noise(1207, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            buffer.setSample(c, i,
                             (float)(0.4 * std::sin(2.0 * pi * (98.0 + 30.0 * c) * t) +
                                     0.2 * std::sin(2.0 * pi * 2700.0 * t + c)) +
                                 noise.next());
        }
    // A clear first sample, by which the jalv recording finds where the file starts.
    buffer.setSample(0, 0, 0.5f);
    buffer.setSample(1, 0, -0.5f);
    return buffer;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
        stream.get(), sampleRate, (unsigned int)buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

std::optional<juce::AudioBuffer<float>> readWav(const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader(
        juce::WavAudioFormat().createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> buffer((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// `length` samples of `rendered` from `offset` on, for comparison with a reference.
juce::AudioBuffer<float> slice(const juce::AudioBuffer<float>& rendered, int firstChannel, int offset,
                               int length)
{
    juce::AudioBuffer<float> result(2, length);
    for (int c = 0; c < 2; ++c)
        result.copyFrom(c, 0, rendered, firstChannel + c, offset, length);
    return result;
}

class InstalledPackageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<juce::TemporaryFile>();
        folder->getFile().createDirectory();
        input = programme();
    }

    static void TearDownTestSuite()
    {
        folder->getFile().deleteRecursively();
        folder.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(package.isComplete())
            << "OLVENMARK_INSTALLED_HOME, OLVENMARK_PACKAGE_DIR and OLVENMARK_PACKAGE_VERSION name the "
               "installed package: run this through tests/package/check-package.sh";
        ASSERT_TRUE(package.renderTool().existsAsFile()) << package.renderTool().getFullPathName();
    }

    // The programme as a 32-bit float file, written once for the render tool.
    static juce::File writtenInput()
    {
        const auto file = folder->getFile().getChildFile("input.wav");
        if (!file.existsAsFile())
        {
            EXPECT_TRUE(writeWav(file, input, 32));
        }
        return file;
    }

    struct ToolRender
    {
        juce::AudioBuffer<float> audio;
        int latency = -1; // as the tool reports it
    };

    // The archive's render tool on `source` with these arguments before the file names: the output
    // lines up with the input sample for sample (the strip's latency is taken off the front).
    static std::optional<ToolRender> renderWithTool(const juce::File& source, juce::StringArray arguments)
    {
        const auto output = folder->getFile().getChildFile("tool-" + juce::String(++toolRuns) + ".wav");
        arguments.insert(0, package.renderTool().getFullPathName());
        arguments.addArray({source.getFullPathName(), output.getFullPathName()});
        juce::ChildProcess tool;
        if (!tool.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            ADD_FAILURE() << "could not start " << arguments.joinIntoString(" ");
            return std::nullopt;
        }
        const auto said = tool.readAllProcessOutput();
        if (!tool.waitForProcessToFinish(60000) || tool.getExitCode() != 0)
        {
            ADD_FAILURE() << arguments.joinIntoString(" ") << " failed:\n" << said;
            return std::nullopt;
        }
        auto audio = readWav(output);
        const auto latency = said.fromFirstOccurrenceOf("Latency: ", false, false).getIntValue();
        if (!audio.has_value() || latency <= 0)
        {
            ADD_FAILURE() << arguments.joinIntoString(" ") << " wrote no audio or no latency:\n" << said;
            return std::nullopt;
        }
        return ToolRender{std::move(*audio), latency};
    }

    // A render made through a plug-in against the tool's render of the same input and settings:
    // finite, processed, and no further from the tool's than `boundDb`.
    static void expectNullsAgainst(const juce::AudioBuffer<float>& output,
                                   const juce::AudioBuffer<float>& reference, const juce::String& what,
                                   double boundDb = -90.0)
    {
        const auto length = input.getNumSamples();
        ASSERT_GE(output.getNumSamples(), length) << what;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE(std::isfinite(output.getSample(c, i)))
                    << what << " channel " << c << " sample " << i;
        const auto null = differenceDb(output, reference, length);
        std::cout << what << " against the archive's render tool: " << null << " dB\n";
        EXPECT_LT(null, boundDb) << what;
        // The strip processed the signal: not a copy of it, nor silence.
        EXPECT_GT(differenceDb(output, input, length), -40.0) << what;
    }

    static inline const InstalledPackage& package = InstalledPackage::get();
    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline juce::AudioBuffer<float> input;
    static inline int toolRuns = 0;
};

// What a host holding the strip does for one render: silence to settle, then the programme and as
// much silence as the reported latency; returns the output with the latency taken off the front.
struct HostedRender
{
    std::function<int()> latency;
    std::function<void(juce::AudioBuffer<float>&)> process;

    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& signal) const
    {
        juce::AudioBuffer<float> block(2, blockSize);
        for (int b = 0; b < settlingBlocks; ++b)
        {
            block.clear();
            process(block);
        }
        const auto delay = latency();
        EXPECT_GT(delay, 0);
        juce::AudioBuffer<float> output(2, signal.getNumSamples() + delay + blockSize);
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto length = std::min(blockSize, output.getNumSamples() - start);
            block.setSize(2, length, false, false, true);
            block.clear();
            for (int c = 0; c < 2; ++c)
                if (start < signal.getNumSamples())
                    block.copyFrom(c, 0, signal, c, start, std::min(length, signal.getNumSamples() - start));
            process(block);
            for (int c = 0; c < 2; ++c)
                output.copyFrom(c, start, block, c, 0, length);
        }
        return slice(output, 0, delay, signal.getNumSamples());
    }
};

// A plug-in loaded through JUCE's hosting, with its wow and flutter off (they run free of the
// input, so a render matches another only from the same phase) and prepared as a host prepares it.
juce::AudioBuffer<float> renderThroughJuceHosting(juce::AudioPluginInstance& instance,
                                                  const juce::AudioBuffer<float>& signal)
{
    juce::AudioProcessorParameter* wow = nullptr;
    for (auto* p : instance.getParameters())
        if (p->getName(100) == "Wow / Flutter")
            wow = p;
    EXPECT_NE(wow, nullptr);
    if (wow != nullptr)
        wow->setValueNotifyingHost(0.0f);
    instance.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    instance.prepareToPlay(sampleRate, blockSize);
    juce::MidiBuffer midi;
    const HostedRender render{[&] { return instance.getLatencySamples(); },
                              [&](juce::AudioBuffer<float>& block) { instance.processBlock(block, midi); }};
    auto output = render.run(signal);
    instance.releaseResources();
    return output;
}

TEST_F(InstalledPackageTest, HostsFindTheVst3InTheUsersVst3FolderAndItRendersAsTheTool)
{
    ScopedEnvironment home("HOME", package.home.getFullPathName());
    juce::VST3PluginFormat format;
    // Where a VST3 host looks by default on Linux: the user's ~/.vst3 among the system folders.
    const auto found = format.searchPathsForPlugins(format.getDefaultLocationsToSearch(), true, false);
    EXPECT_TRUE(found.contains(package.vst3Bundle().getFullPathName())) << found.joinIntoString("\n");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, package.vst3Bundle().getFullPathName());
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0]->name, pluginName);
    EXPECT_EQ(types[0]->manufacturerName, "Olvenmark DSP");
    EXPECT_EQ(types[0]->version, package.version);

    auto instance = olvenmark::test::createInstance(format, *types[0], sampleRate, blockSize);
    ASSERT_NE(instance, nullptr);
    const auto reference = renderWithTool(writtenInput(), {"--set", "wowFlutter=0"});
    ASSERT_TRUE(reference.has_value());
    expectNullsAgainst(renderThroughJuceHosting(*instance, input), reference->audio, "VST3 from ~/.vst3");
}

TEST_F(InstalledPackageTest, HostsFindTheLv2InTheUsersLv2FolderAndItRendersAsTheTool)
{
    // JUCE's LV2 hosting reads every bundle in the default places (~/.lv2 first) when the format is
    // made: with the installed home as HOME and no LV2_PATH, ~/.lv2 is the installed one.
    std::unique_ptr<juce::LV2PluginFormat> format;
    {
        ScopedEnvironment home("HOME", package.home.getFullPathName());
        ScopedEnvironment path("LV2_PATH", {});
        format = std::make_unique<juce::LV2PluginFormat>();
    }
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile(types, OLVENMARK_LV2_URI);
    ASSERT_EQ(types.size(), 1) << "the installed ~/.lv2 holds no plug-in " << OLVENMARK_LV2_URI;
    EXPECT_EQ(types[0]->name, pluginName);

    auto instance = olvenmark::test::createInstance(*format, *types[0], sampleRate, blockSize);
    ASSERT_NE(instance, nullptr);
    const auto reference = renderWithTool(writtenInput(), {"--set", "wowFlutter=0"});
    ASSERT_TRUE(reference.has_value());
    expectNullsAgainst(renderThroughJuceHosting(*instance, input), reference->audio, "LV2 from ~/.lv2");
}

TEST_F(InstalledPackageTest, TheClapInTheUsersClapFolderLoadsWithItsLicenceAndRendersAsTheTool)
{
    ASSERT_TRUE(package.clapFile().existsAsFile()) << package.clapFile().getFullPathName();
    EXPECT_TRUE(
        package.clapFile().getSiblingFile(package.clapFile().getFileName() + ".LICENSE").existsAsFile())
        << "the CLAP wrapper's licence texts go beside the CLAP";
    ClapModule module(package.clapFile().getFullPathName());
    ASSERT_NE(module.factory, nullptr) << "no plug-in factory in " << package.clapFile().getFullPathName();
    ASSERT_EQ(module.factory->get_plugin_count(module.factory), 1u);
    const auto* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, clapId);
    EXPECT_STREQ(descriptor->name, pluginName);
    EXPECT_EQ(juce::String(descriptor->version), package.version);

    ClapInstance clap(module, clapId);
    ASSERT_TRUE(clap.isValid());
    const auto wow = clap.parameterId("Wow / Flutter");
    ASSERT_NE(wow, CLAP_INVALID_ID);
    ClapEventList events;
    events.addParameterValue(0, wow, 0.0);
    clap.flush(events);
    events.clear();
    ASSERT_TRUE(clap.activate(sampleRate, blockSize));
    const HostedRender render{[&] { return (int)clap.latencySamples(); }, [&](juce::AudioBuffer<float>& block)
                              { EXPECT_EQ(clap.process(block, events), CLAP_PROCESS_CONTINUE); }};
    const auto output = render.run(input);
    clap.deactivate();

    const auto reference = renderWithTool(writtenInput(), {"--set", "wowFlutter=0"});
    ASSERT_TRUE(reference.has_value());
    expectNullsAgainst(output, reference->audio, "CLAP from ~/.clap");
}

// jalv, Debian's LV2 host for JACK, finds the bundle on LV2_PATH, as a user would point any LV2 host
// at the installed folder, and plays the file into it in real time (tests/host/render-through-jalv.sh).
// jalv's console sets no LV2 parameters, so a factory preset with wow and flutter at 0 sets the strip.
TEST_F(InstalledPackageTest, JalvRendersThroughTheInstalledLv2AsTheTool)
{
    const auto dir = folder->getFile().getChildFile("jalv");
    ASSERT_TRUE(dir.createDirectory());
    const auto wav = dir.getChildFile("input.wav");
    ASSERT_TRUE(writeWav(wav, input, 16)); // the script plays 16-bit stereo files
    const auto manifest = package.lv2Bundle().getChildFile("manifest.ttl").loadFileAsString();
    const auto presetUri = manifest.upToFirstOccurrenceOf("rdfs:label \"Overheads\"", false, false)
                               .fromLastOccurrenceOf("\n<", false, false)
                               .upToFirstOccurrenceOf(">", false, false);
    ASSERT_TRUE(presetUri.startsWith(OLVENMARK_LV2_URI)) << "no Overheads preset in the installed manifest";
    ASSERT_TRUE(dir.getChildFile("overheads.commands").replaceWithText("preset " + presetUri + "\n"));

    juce::String said;
    {
        ScopedEnvironment path("LV2_PATH", package.lv2Bundle().getParentDirectory().getFullPathName());
        juce::ChildProcess script;
        ASSERT_TRUE(script.start(juce::StringArray{"bash", OLVENMARK_JALV_RENDER_SCRIPT, OLVENMARK_LV2_URI,
                                                   wav.getFullPathName(), dir.getFullPathName(), "overheads"},
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        said = script.readAllProcessOutput();
        ASSERT_TRUE(script.waitForProcessToFinish(120000));
        ASSERT_EQ(script.getExitCode(), 0u) << said;
    }
    const auto recorded = readWav(dir.getChildFile("overheads.wav"));
    ASSERT_TRUE(recorded.has_value() && recorded->getNumChannels() == 4)
        << said << dir.getChildFile("overheads.jalv.log").loadFileAsString();

    // Channels 0 and 1 hold the file as played, 2 and 3 the strip's output in the same cycles.
    int start = 0;
    while (start < recorded->getNumSamples() && recorded->getSample(0, start) == 0.0f)
        ++start;
    const auto reference = renderWithTool(wav, {"--preset", "Overheads"});
    ASSERT_TRUE(reference.has_value());
    const auto delay = reference->latency;
    ASSERT_GE(recorded->getNumSamples(), start + delay + input.getNumSamples())
        << "the recording stopped early";
    // Measured here at −65 dB, where the same preset set through JUCE's LV2 hosting nulls to −85 dB
    // and a single parameter to −94 dB: an LV2 host hands the strip every value as a float of its
    // plain value, and jalv runs it in real time on JACK. The bound still fails any render that is
    // not the installed strip on that preset (the defaults differ from it by more than −40 dB).
    expectNullsAgainst(slice(*recorded, 2, start + delay, input.getNumSamples()), reference->audio,
                       "LV2 in jalv from LV2_PATH", -55.0);
}
} // namespace
