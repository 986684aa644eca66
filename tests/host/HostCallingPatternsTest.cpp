// The bundle driven through the VST3 interfaces directly, the way some hosts call it and JUCE's own
// hosting never does: process calls with no samples (to flush parameters) and with more samples
// than the setup promised, a new setup and activation without any reset in between, the offline
// processing mode, a change of the bus arrangement, and latency read while the host sets up.
// Each pattern must sound exactly like a plain run of a fresh instance. A program change sent
// inside a process call, as hosts send the program parameter, loads the program there without
// allocating or locking, whatever the strip read as before.
// The one definition of the lock counter in the host tests.
#define OLVENMARK_DEFINE_LOCK_COUNTER
#include "common/AllocationCounter.h"
#include "common/JuceTestEnvironment.h"
#include "common/LockCounter.h"
#include "host/HostedInstance.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
using olvenmark::test::differenceDb;
using olvenmark::test::vst3PluginState;

using namespace Steinberg;

juce::File bundle()
{
    return juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Programme-like test material: decaying low bursts and noise, different per channel.
juce::AudioBuffer<float> material(int channels, int samples, double rate)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(28);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = std::fmod(i / rate, 0.25);
        const auto burst = std::exp(-t * 12.0) * std::sin(juce::MathConstants<double>::twoPi * 80.0 * t);
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, (float)(0.6 * burst + 0.1 * (random.nextDouble() - 0.5) * (c + 1)));
    }
    return buffer;
}

// One loaded instance of the bundle, called through IComponent and IAudioProcessor as a host does.
class RawInstance
{
public:
    RawInstance()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, bundle().getFullPathName());
        if (types.size() != 1)
            return;
        juce::String error;
        instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
        if (instance == nullptr)
            return;
        struct ComponentVisitor : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override
            {
                found = static_cast<Vst::IComponent*>(client.getIComponentPtr());
            }
            Vst::IComponent* found = nullptr;
        } visitor;
        instance->getExtensions(visitor);
        component = visitor.found;
        processor = FUnknownPtr<Vst::IAudioProcessor>(component);
    }

    ~RawInstance()
    {
        if (active)
            deactivate();
    }

    bool loaded() const { return processor != nullptr; }

    // The host's set-up sequence: arrangement, setup, buses, activation.
    bool activate(double rate, int maxBlock, int channels = 2, int32 mode = Vst::kRealtime)
    {
        Vst::SpeakerArrangement arrangement =
            channels == 2 ? Vst::SpeakerArr::kStereo : Vst::SpeakerArr::kMono;
        if (processor->setBusArrangements(&arrangement, 1, &arrangement, 1) != kResultTrue)
            return false;
        if (!setup(rate, maxBlock, mode))
            return false;
        component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
        return start();
    }

    bool setup(double rate, int maxBlock, int32 mode = Vst::kRealtime)
    {
        Vst::ProcessSetup setup{mode, Vst::kSample32, maxBlock, rate};
        return processor->setupProcessing(setup) == kResultOk;
    }

    bool start()
    {
        active = component->setActive(true) == kResultOk;
        processor->setProcessing(true);
        return active;
    }

    void deactivate()
    {
        processor->setProcessing(false);
        component->setActive(false);
        active = false;
    }

    // One process call over [start, start + count) of the audio, in place; count may be zero, and
    // then the buffers handed over are null, as hosts that flush parameters do.
    tresult process(juce::AudioBuffer<float>& audio, int start, int count,
                    Vst::IParameterChanges* changes = nullptr)
    {
        float* channels[2] = {};
        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels[c] = count > 0 ? audio.getWritePointer(c, start) : nullptr;
        Vst::AudioBusBuffers in, out;
        in.numChannels = out.numChannels = audio.getNumChannels();
        in.channelBuffers32 = out.channelBuffers32 = count > 0 ? channels : nullptr;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = count;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
        return processor->process(data);
    }

    // The whole buffer in calls of `block` samples.
    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input, int block)
    {
        auto audio = input;
        for (int start = 0; start < audio.getNumSamples(); start += block)
            EXPECT_EQ(process(audio, start, std::min(block, audio.getNumSamples() - start)), kResultOk);
        return audio;
    }

    uint32 latency() const { return processor->getLatencySamples(); }

    juce::AudioPluginInstance& plugin() { return *instance; }

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Vst::IComponent* component = nullptr;
    FUnknownPtr<Vst::IAudioProcessor> processor;
    bool active = false;
};

// One parameter change at the start of a process call, as a host queues it: made once, so that
// handing it over allocates nothing on the host's side.
class OneParameterChange final : public Vst::IParameterChanges, public Vst::IParamValueQueue
{
public:
    OneParameterChange(Vst::ParamID idToSend, double valueToSend) : id(idToSend), value(valueToSend) {}

    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 ? this : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override
    {
        return nullptr;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        pointValue = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    const Vst::ParamID id;
    const double value;
};

// The program-change parameter's ID (JUCE's 'prst'), as the host finds it among the parameters.
constexpr Vst::ParamID programParameterId = 0x70727374;
constexpr int numPrograms = 23;

double programValue(int program)
{
    return program / double(numPrograms - 1);
}

// The plug-in's own saved state, as the host would save it now.
std::unique_ptr<juce::XmlElement> savedState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return vst3PluginState(state);
}

float savedValue(const juce::XmlElement& state, const juce::String& id)
{
    for (auto* param : state.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return (float)param->getDoubleAttribute("value");
    ADD_FAILURE() << "no " << id;
    return 0.0f;
}

// A host project's state for the instance with the plug-in's own XML replaced by the given one.
void restoreState(juce::AudioPluginInstance& instance, const juce::XmlElement& pluginState)
{
    juce::MemoryBlock hostState, container;
    instance.getStateInformation(hostState);
    juce::AudioProcessor::copyXmlToBinary(pluginState, container);
    const auto spliced = olvenmark::test::vst3StateWithPluginContainer(hostState, container);
    instance.setStateInformation(spliced.getData(), (int)spliced.getSize());
}

TEST(HostCallingPatterns, EmptyAndOversizedProcessCallsSoundLikePlainBlocks)
{
    const auto input = material(2, 48000, 48000.0);
    RawInstance plain, host;
    ASSERT_TRUE(plain.loaded() && host.loaded());
    ASSERT_TRUE(plain.activate(48000.0, 256));
    ASSERT_TRUE(host.activate(48000.0, 256));
    const auto expected = plain.run(input, 256);

    // The host promised at most 256 samples a call, then sends calls of up to four times that,
    // with empty calls (null buffers) before and between them.
    auto audio = input;
    const int calls[] = {1000, 37, 1024, 256, 999, 512};
    int start = 0;
    for (int call = 0; start < audio.getNumSamples(); ++call)
    {
        ASSERT_EQ(host.process(audio, start, 0), kResultOk);
        const auto count = std::min(calls[call % 6], audio.getNumSamples() - start);
        ASSERT_EQ(host.process(audio, start, count), kResultOk);
        start += count;
    }
    EXPECT_LT(differenceDb(audio, expected), -120.0);
}

TEST(HostCallingPatterns, NewSetupWithoutAResetSoundsLikeAFreshInstanceAndReportsItsLatency)
{
    RawInstance fresh, reused;
    ASSERT_TRUE(fresh.loaded() && reused.loaded());
    ASSERT_TRUE(fresh.activate(96000.0, 1024));

    // Audio through the reused instance at 48 kHz first, so that any state kept would show; then
    // the host deactivates, sets up at 96 kHz and activates again, and nothing else.
    ASSERT_TRUE(reused.activate(48000.0, 512));
    reused.run(material(2, 24000, 48000.0), 512);
    const auto latencyAt48k = reused.latency();
    reused.deactivate();
    ASSERT_TRUE(reused.setup(96000.0, 1024));
    ASSERT_TRUE(reused.start());

    EXPECT_EQ(reused.latency(), fresh.latency());
    EXPECT_NE(reused.latency(), latencyAt48k);
    const auto input = material(2, 96000, 96000.0);
    EXPECT_LT(differenceDb(reused.run(input, 1024), fresh.run(input, 1024)), -120.0);
}

TEST(HostCallingPatterns, OfflineModeSoundsLikeRealtime)
{
    RawInstance realtime, offline;
    ASSERT_TRUE(realtime.loaded() && offline.loaded());
    ASSERT_TRUE(realtime.activate(44100.0, 512, 2, Vst::kRealtime));
    ASSERT_TRUE(offline.activate(44100.0, 512, 2, Vst::kOffline));
    EXPECT_EQ(offline.latency(), realtime.latency());
    const auto input = material(2, 44100, 44100.0);
    EXPECT_LT(differenceDb(offline.run(input, 512), realtime.run(input, 512)), -120.0);
}

TEST(HostCallingPatterns, ChangedBusArrangementSoundsLikeAFreshInstanceOfThatArrangement)
{
    RawInstance changing;
    ASSERT_TRUE(changing.loaded());
    ASSERT_TRUE(changing.activate(48000.0, 512, 2));
    changing.run(material(2, 24000, 48000.0), 512);

    for (const auto channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        changing.deactivate();
        ASSERT_TRUE(changing.activate(48000.0, 512, channels));
        RawInstance fresh;
        ASSERT_TRUE(fresh.loaded());
        ASSERT_TRUE(fresh.activate(48000.0, 512, channels));
        const auto input = material(channels, 48000, 48000.0);
        const auto expected = fresh.run(input, 512);
        EXPECT_LT(differenceDb(changing.run(input, 512), expected), -120.0);
    }
}

// Hosts have sent negative, zero, NaN, infinite and absurd rates. Activation at a rate the strip
// does not support is refused (and nothing is sized from it); the same instance then activates at
// a real rate and sounds like a fresh one.
TEST(HostCallingPatterns, ActivationIsRefusedAtRatesTheStripDoesNotSupport)
{
    RawInstance host;
    ASSERT_TRUE(host.loaded());
    for (const auto rate : {-48000.0, 0.0, 7999.0, 768001.0, 1.0e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(host.activate(rate, 512));
        host.deactivate();
    }

    ASSERT_TRUE(host.activate(48000.0, 512));
    RawInstance fresh;
    ASSERT_TRUE(fresh.loaded());
    ASSERT_TRUE(fresh.activate(48000.0, 512));
    EXPECT_EQ(host.latency(), fresh.latency());
    const auto input = material(2, 48000, 48000.0);
    EXPECT_LT(differenceDb(host.run(input, 512), fresh.run(input, 512)), -120.0);
}

// What JUCE's hosting sees when a host prepares the instance at another rate: the new latency,
// announced to the host as a latency change rather than found later.
TEST(HostCallingPatterns, LatencyChangeIsAnnouncedWhenTheHostSetsUpAnotherRate)
{
    struct LatencyListener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                announced.push_back(processor->getLatencySamples());
        }
        std::vector<int> announced;
    } listener;

    RawInstance host;
    ASSERT_TRUE(host.loaded());
    auto& plugin = host.plugin();
    plugin.prepareToPlay(48000.0, 512);
    const auto at48k = plugin.getLatencySamples();
    plugin.addListener(&listener);
    plugin.prepareToPlay(96000.0, 512);
    const auto at96k = plugin.getLatencySamples();
    plugin.removeListener(&listener);
    plugin.releaseResources();

    EXPECT_GT(at48k, 0);
    EXPECT_GT(at96k, at48k);
    ASSERT_FALSE(listener.announced.empty());
    EXPECT_EQ(listener.announced.back(), at96k);
}
} // namespace

// A program sent inside a process call: the call allocates nothing and takes no lock beyond what
// every block takes (the message thread may hold any lock, and the audio thread must never wait
// for it), and the program plays
// from that block on exactly as when the host loads it on the message thread before the block.
// Within a timer tick the plug-in's parameters, its current preset (what the preset bar shows and
// the saved state names) and the host's view follow.
TEST(HostCallingPatterns, ProgramChangeInsideProcessAllocatesAndLocksNothingAndPlaysAtOnce)
{
    constexpr int drumBus = 6;
    const auto input = material(2, 48000, 48000.0);
    RawInstance sent, loaded;
    ASSERT_TRUE(sent.loaded() && loaded.loaded());
    ASSERT_TRUE(sent.activate(48000.0, 512));
    ASSERT_TRUE(loaded.activate(48000.0, 512));

    auto sentAudio = input, loadedAudio = input;
    OneParameterChange change(programParameterId, programValue(drumBus));
    long allocations = -1, locks = -1, plainBlockLocks = -1;
    for (int start = 0, block = 0; start + 512 <= input.getNumSamples(); start += 512, ++block)
    {
        // The host's audio thread is not its message thread.
        tresult result = kResultFalse;
        std::thread audioThread(
            [&]
            {
                const auto allocationsBefore = olvenmark::test::allocationsOnThisThread();
                const auto locksBefore = olvenmark::test::mutexLocksOnThisThread();
                result = sent.process(sentAudio, start, 512, block == 8 ? &change : nullptr);
                if (block == 8)
                {
                    allocations = olvenmark::test::allocationsOnThisThread() - allocationsBefore;
                    locks = olvenmark::test::mutexLocksOnThisThread() - locksBefore;
                }
                else if (block == 7)
                {
                    plainBlockLocks = olvenmark::test::mutexLocksOnThisThread() - locksBefore;
                }
            });
        audioThread.join();
        ASSERT_EQ(result, kResultOk);

        if (block == 8)
        {
            // The other instance gets the same program on the message thread, the way a host's
            // program menu sets it, before the same block.
            loaded.plugin().setCurrentProgram(drumBus);
            runMessageLoop(50);
            ASSERT_EQ(savedState(loaded.plugin())->getStringAttribute("preset"), "Drum Bus");
        }
        ASSERT_EQ(loaded.process(loadedAudio, start, 512), kResultOk);
        if (block == 12)
            runMessageLoop(100); // the sent program settles into the parameters meanwhile
    }

    EXPECT_EQ(allocations, 0);
    // The framework's wrapper holds the processor's callback lock around every block it renders
    // (the one a host's suspendProcessing waits on); the program change adds none.
    EXPECT_LE(plainBlockLocks, 1);
    EXPECT_EQ(locks, plainBlockLocks);
    EXPECT_LT(differenceDb(sentAudio, loadedAudio), -140.0);
    // It is the program that plays: the instances differ from a run left on the defaults.
    RawInstance untouched;
    ASSERT_TRUE(untouched.loaded() && untouched.activate(48000.0, 512));
    EXPECT_GT(differenceDb(untouched.run(input, 512), loadedAudio), -40.0);

    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return savedState(sent.plugin())->getStringAttribute("preset") == "Drum Bus"; }));
    const auto state = savedState(sent.plugin());
    EXPECT_EQ(state->getStringAttribute("presetModified"), "0");
    EXPECT_EQ(savedValue(*state, "tapeSaturation"), 35.0f);
    EXPECT_EQ(savedValue(*state, "compressorThreshold"), -18.0f);
}

// A program change always loads its program, whatever the strip read as before: an edited Kick
// reads as program 0 (Default), a user preset reads as program 0, and a state that names Kick may
// hold other values. Each is sent as hosts send it, inside a process call, and through the host's
// program menu on the message thread.
TEST(HostCallingPatterns, ProgramChangeAlwaysLoadsTheProgram)
{
    constexpr int kick = 1;
    const struct
    {
        const char* label;
        int program;
        std::function<void(RawInstance&)> before;
        const char* id;
        float expected;
    } cases[] = {
        {"Kick edited, then Default", 0,
         [](RawInstance& host)
         {
             OneParameterChange toKick(programParameterId, programValue(kick));
             juce::AudioBuffer<float> audio(2, 512);
             audio.clear();
             host.process(audio, 0, 512, &toKick);
             runMessageLoop(100);
             for (auto* parameter : host.plugin().getParameters())
                 if (parameter->getName(64) == "Output")
                     parameter->setValueNotifyingHost(parameter->getValue() * 0.5f);
             runMessageLoop(50);
         },
         "outputGain", 0.0f},
        {"user preset, then Default", 0,
         [](RawInstance& host)
         {
             auto state = savedState(host.plugin());
             state->setAttribute("preset", "My Own");
             for (auto* param : state->getChildWithTagNameIterator("PARAM"))
                 if (param->getStringAttribute("id") == "lowGain")
                     param->setAttribute("value", 5.0);
             restoreState(host.plugin(), *state);
         },
         "lowGain", 0.0f},
        {"a state named Kick with other values, then Kick", kick,
         [](RawInstance& host)
         {
             auto state = savedState(host.plugin());
             state->setAttribute("preset", "Kick");
             state->setAttribute("presetModified", "0");
             for (auto* param : state->getChildWithTagNameIterator("PARAM"))
                 if (param->getStringAttribute("id") == "lowGain")
                     param->setAttribute("value", -7.0);
             restoreState(host.plugin(), *state);
         },
         "lowGain", 3.0f},
    };

    for (const bool insideProcess : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.label) +
                         (insideProcess ? ", inside process" : ", from the program menu"));
            RawInstance host;
            ASSERT_TRUE(host.loaded() && host.activate(48000.0, 512));
            c.before(host);
            ASSERT_NE(savedValue(*savedState(host.plugin()), c.id), c.expected);

            juce::AudioBuffer<float> audio(2, 512);
            audio.clear();
            OneParameterChange change(programParameterId, programValue(c.program));
            if (insideProcess)
                ASSERT_EQ(host.process(audio, 0, 512, &change), kResultOk);
            else
                host.plugin().setCurrentProgram(c.program);
            runMessageLoop(100);

            const auto state = savedState(host.plugin());
            EXPECT_EQ(savedValue(*state, c.id), c.expected);
            EXPECT_EQ(state->getStringAttribute("preset"), c.program == kick ? "Kick" : "Default");
            EXPECT_EQ(state->getStringAttribute("presetModified"), "0");
        }
}
