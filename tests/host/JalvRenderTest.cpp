// Renders a generated file through the built LV2 bundle in jalv, Debian's LV2 host for JACK, on a
// private JACK server without a sound card (tests/host/render-through-jalv.sh), and checks what
// comes out: the default settings and a factory preset, the host's bypass, and a state saved by
// an LV2 host and loaded by jalv. jalv's console shows no values of parameters declared as LV2
// properties, so what a state restores is checked through the sound it makes.
#include "common/JuceTestEnvironment.h"
#include "host/HostedInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
constexpr double sampleRate = 48000.0; // the JACK server's rate and period in the script
constexpr int blockSize = 512;

// Each render holds four channels recorded in the same JACK cycles: the input as played (0, 1)
// and the plug-in's output (2, 3).
struct Render
{
    juce::AudioBuffer<float> channels;
    int inputStart = -1; // first recorded sample of the file
};

juce::AudioBuffer<float> generatedInput()
{
    // One second of two tones under noise, different per channel, with a clear start.
    juce::AudioBuffer<float> buffer(2, (int)sampleRate);
    juce::Random random(20261213);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (double)i / sampleRate;
        buffer.setSample(0, i,
                         (float)(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t)) +
                             0.1f * (random.nextFloat() * 2.0f - 1.0f));
        buffer.setSample(1, i,
                         (float)(0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * t)) +
                             0.1f * (random.nextFloat() * 2.0f - 1.0f));
    }
    buffer.setSample(0, 0, 0.5f);
    buffer.setSample(1, 0, -0.5f);
    return buffer;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned int)buffer.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

std::unique_ptr<Render> readRender(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels != 4)
        return nullptr;
    auto render = std::make_unique<Render>();
    render->channels.setSize(4, (int)reader->lengthInSamples);
    reader->read(&render->channels, 0, (int)reader->lengthInSamples, 0, true, true);
    for (int i = 0; i < render->channels.getNumSamples() && render->inputStart < 0; ++i)
        if (render->channels.getSample(0, i) != 0.0f)
            render->inputStart = i;
    return render;
}

double rmsDecibels(const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double)buffer.getSample(channel, i) * buffer.getSample(channel, i);
    return 10.0 * std::log10(sum / length + 1e-30);
}

class RenderedThroughJalv : public ::testing::Test
{
protected:
    // Every render of the test in one run of the script: one JACK server, five jalv sessions.
    static void renderAll()
    {
        setenv("LV2_PATH",
               juce::File(OLVENMARK_LV2_BUNDLE).getParentDirectory().getFullPathName().toRawUTF8(), 1);
        folder = std::make_unique<juce::TemporaryFile>();
        ASSERT_TRUE(folder->getFile().createDirectory());
        const auto dir = folder->getFile();
        input = generatedInput();
        ASSERT_TRUE(writeWav(dir.getChildFile("input.wav"), input));

        // What an LV2 host reads from the plug-in at this rate and block size, and states it saves.
        auto instance = createHostedInstance();
        ASSERT_NE(instance, nullptr);
        instance->prepareToPlay(sampleRate, blockSize);
        olvenmark::test::runOneBlock(*instance, blockSize);
        reportedLatency = instance->getLatencySamples();
        ASSERT_GT(reportedLatency, 0);

        const auto drumSmash = programNamed(*instance, "Drum Smash");
        ASSERT_GE(drumSmash, 0);
        instance->setCurrentProgram(drumSmash);
        olvenmark::test::runOneBlock(*instance, blockSize);
        ASSERT_TRUE(writeState(*instance, dir.getChildFile("saved.state")));
        // The strip's own Bypass saved on, while the host's bypass (the "enabled" port, which jalv
        // leaves on) stays independent of it: the session must come back bypassed.
        auto* bypass = parameterNamed(*instance, "Bypass");
        ASSERT_NE(bypass, nullptr);
        bypass->setValueNotifyingHost(1.0f);
        olvenmark::test::runOneBlock(*instance, blockSize);
        ASSERT_TRUE(writeState(*instance, dir.getChildFile("savedbypassed.state")));
        instance->releaseResources();

        // The host's bypass is the "enabled" port (index 8), which jalv's console sets by index.
        ASSERT_TRUE(dir.getChildFile("bypassed.commands").replaceWithText("set 8 0\n"));
        ASSERT_TRUE(dir.getChildFile("preset.commands")
                        .replaceWithText("preset " + presetUri(*instance, "Drum Smash") + "\n"));

        juce::ChildProcess script;
        ASSERT_TRUE(script.start(juce::StringArray{"bash", OLVENMARK_JALV_RENDER_SCRIPT, OLVENMARK_LV2_URI,
                                                   dir.getChildFile("input.wav").getFullPathName(),
                                                   dir.getFullPathName(), "default", "preset", "bypassed",
                                                   "saved", "savedbypassed"},
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        scriptOutput = script.readAllProcessOutput();
        ASSERT_TRUE(script.waitForProcessToFinish(120000));
        ASSERT_EQ(script.getExitCode(), 0u) << scriptOutput.toStdString() << logs();

        for (const auto* name : {"default", "preset", "bypassed", "saved", "savedbypassed"})
        {
            auto render = readRender(dir.getChildFile(juce::String(name) + ".wav"));
            ASSERT_NE(render, nullptr) << name << logs();
            ASSERT_GE(render->inputStart, 0) << name << ": the file was not played" << logs();
            ASSERT_GE(render->channels.getNumSamples(),
                      render->inputStart + input.getNumSamples() + reportedLatency)
                << name << ": the recording stopped early" << logs();
            renders[name] = std::move(render);
        }
    }

    void TearDown() override
    {
        renders.clear();
        if (folder != nullptr)
            folder->getFile().deleteRecursively();
        folder.reset();
    }

    void SetUp() override
    {
        // The renders carry no numbers as text, so the run under a comma-decimal locale would add
        // nothing but twenty seconds of JACK time.
        if (std::getenv("OLVENMARK_TEST_COMMA_LOCALE") != nullptr)
            GTEST_SKIP() << "locale-independent";
        renderAll();
    }

    static std::unique_ptr<juce::AudioPluginInstance> createHostedInstance()
    {
        // JUCE's LV2 hosting scans ~/.lv2 first, where the build command installs the strip; an empty
        // home makes the bundle just built the one it loads.
        const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
        juce::TemporaryFile emptyHome;
        emptyHome.getFile().createDirectory();
        setenv("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
        format = std::make_unique<juce::LV2PluginFormat>();
        setenv("HOME", home.toRawUTF8(), 1);
        emptyHome.getFile().deleteRecursively();

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile(types, OLVENMARK_LV2_BUNDLE);
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        return format->createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    }

    static int programNamed(juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            if (instance.getProgramName(i) == name)
                return i;
        return -1;
    }

    static juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance,
                                                         const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p != instance.getBypassParameter() && p->getName(100) == name)
                return p;
        return nullptr;
    }

    // The preset's URI as the bundle's manifest declares it for that label.
    static juce::String presetUri(juce::AudioPluginInstance&, const juce::String& label)
    {
        const auto manifest =
            juce::File(OLVENMARK_LV2_BUNDLE).getChildFile("manifest.ttl").loadFileAsString();
        const auto before = manifest.upToFirstOccurrenceOf("rdfs:label \"" + label + "\"", false, false);
        return before.fromLastOccurrenceOf("\n<", false, false).upToFirstOccurrenceOf(">", false, false);
    }

    // The host's saved state as jalv reads it: a folder whose state.ttl describes the state itself.
    // JUCE's LV2 hosting saves the state's statements without their prefix declarations and under
    // an address of its own, which becomes the file's own address.
    static bool writeState(juce::AudioPluginInstance& instance, const juce::File& stateFolder)
    {
        juce::MemoryBlock block;
        instance.getStateInformation(block);
        auto turtle = block.toString();
        const auto subject =
            turtle.fromFirstOccurrenceOf("<", false, false).upToFirstOccurrenceOf(">", false, false);
        if (!turtle.trimStart().startsWithChar('<') || !turtle.contains(":StateString>"))
        {
            ADD_FAILURE() << "unexpected state from the host:\n" << turtle;
            return false;
        }
        turtle = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                 "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n" +
                 turtle.replace("<" + subject + ">", "<>");
        return stateFolder.createDirectory() && stateFolder.getChildFile("state.ttl").replaceWithText(turtle);
    }

    static juce::String logs()
    {
        juce::String text;
        for (const auto& file : folder->getFile().findChildFiles(juce::File::findFiles, false, "*.log"))
            text << "\n--- " << file.getFileName() << "\n" << file.loadFileAsString().getLastCharacters(2000);
        return text;
    }

    // Output equals the input delayed by exactly `delay` samples, over the whole file.
    static void expectDelayedInput(const Render& render, int delay)
    {
        int mismatches = 0, firstMismatch = -1;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                if (render.channels.getSample(channel + 2, render.inputStart + i + delay) !=
                    render.channels.getSample(channel, render.inputStart + i))
                {
                    if (mismatches++ == 0)
                        firstMismatch = i;
                }
        EXPECT_EQ(mismatches, 0) << "first at input sample " << firstMismatch;
    }

    static void expectFiniteAndAudible(const Render& render)
    {
        const auto length = input.getNumSamples();
        for (int channel = 2; channel < 4; ++channel)
        {
            for (int i = 0; i < render.channels.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(render.channels.getSample(channel, i))) << channel << " " << i;
            EXPECT_GT(rmsDecibels(render.channels, channel, render.inputStart + reportedLatency, length),
                      -40.0);
        }
    }

    static double outputLevel(const Render& render, int channel)
    {
        return rmsDecibels(render.channels, channel, render.inputStart + reportedLatency,
                           input.getNumSamples());
    }

    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline std::unique_ptr<juce::LV2PluginFormat> format;
    static inline juce::AudioBuffer<float> input;
    static inline int reportedLatency = 0;
    static inline juce::String scriptOutput;
    static inline std::map<juce::String, std::unique_ptr<Render>> renders;
};

// One test, since every render comes from one run of the script (about twenty seconds of JACK time).
TEST_F(RenderedThroughJalv, DefaultPresetBypassAndSavedStates)
{
    ASSERT_EQ(renders.size(), 5u);
    const auto& plain = *renders["default"];
    const auto& preset = *renders["preset"];
    {
        SCOPED_TRACE("default settings and a factory preset: finite, audible and different");
        expectFiniteAndAudible(plain);
        expectFiniteAndAudible(preset);
        // The strip processes at its defaults: not a copy of its input.
        EXPECT_NE(plain.channels.getSample(2, plain.inputStart + reportedLatency + 1000),
                  plain.channels.getSample(0, plain.inputStart + 1000));
        // The preset's compressor and make-up gain change the level by decibels, not by chance.
        for (int channel = 2; channel < 4; ++channel)
            EXPECT_GT(std::abs(outputLevel(preset, channel) - outputLevel(plain, channel)), 1.0) << channel;
    }
    {
        SCOPED_TRACE("the host's bypass: the input, delayed by the reported latency");
        expectDelayedInput(*renders["bypassed"], reportedLatency);
    }
    {
        SCOPED_TRACE("a saved state with the strip's own Bypass on, the host's bypass off");
        expectDelayedInput(*renders["savedbypassed"], reportedLatency);
    }
    {
        // The preset's settings came back: the level the preset makes, not the defaults'.
        SCOPED_TRACE("a saved state with the preset loaded");
        const auto& saved = *renders["saved"];
        expectFiniteAndAudible(saved);
        for (int channel = 2; channel < 4; ++channel)
        {
            EXPECT_NEAR(outputLevel(saved, channel), outputLevel(preset, channel), 0.1) << channel;
            EXPECT_GT(std::abs(outputLevel(saved, channel) - outputLevel(plain, channel)), 1.0) << channel;
        }
    }
}
} // namespace
