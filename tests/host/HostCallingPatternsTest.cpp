// The bundle driven through the VST3 interfaces directly, the way some hosts call it and JUCE's own
// hosting never does: process calls with no samples (to flush parameters) and with more samples
// than the setup promised, a new setup and activation without any reset in between, the offline
// processing mode, a change of the bus arrangement, and latency read while the host sets up.
// Each pattern must sound exactly like a plain run of a fresh instance.
#include "common/JuceTestEnvironment.h"
#include "host/HostedInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <cmath>
#include <limits>

namespace
{
using olvenmark::test::differenceDb;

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
    tresult process(juce::AudioBuffer<float>& audio, int start, int count)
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
