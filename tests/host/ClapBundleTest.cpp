// Loads the built CLAP bundle in the tests' own small CLAP host, beside the VST3 bundle through
// JUCE's VST3 hosting, and checks that a CLAP host gets the same plug-in: parameters, latency,
// sound (with changes inside a block), the host's bypass and the saved state.
#include "common/AllocationCounter.h"
#include "common/JuceTestEnvironment.h"
#include "common/LockCounter.h"
#include "common/NoiseSource.h"
#include "common/Pi.h"
#include "host/ClapHost.h"
#include "host/HostedInstance.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
using olvenmark::test::ClapEventList;
using olvenmark::test::clapId;
using olvenmark::test::ClapInstance;
using olvenmark::test::ClapModule;
using olvenmark::test::differenceDb;
using olvenmark::test::vst3Bundle;

// A stereo programme: two tones a channel under seeded noise, loud enough to reach the compressor.
juce::AudioBuffer<float> programme(double sampleRate, int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    NoiseSource noise(27, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const auto t = i / sampleRate;
            buffer.setSample(c, i,
                             (float)(0.4 * std::sin(2.0 * pi * (110.0 + 20.0 * c) * t) +
                                     0.2 * std::sin(2.0 * pi * 3100.0 * t + c)) +
                                 noise.next());
        }
    return buffer;
}

class ClapBundle : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<ClapModule>(OLVENMARK_CLAP_BINARY); }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(juce::File(OLVENMARK_CLAP_BINARY).existsAsFile()) << OLVENMARK_CLAP_BINARY;
        ASSERT_NE(module->factory, nullptr) << "no plug-in factory in " << OLVENMARK_CLAP_BINARY;
        vst3Format.findAllTypesForFile(vst3Types, vst3Bundle().getFullPathName());
        ASSERT_EQ(vst3Types.size(), 1);
    }

    static std::unique_ptr<ClapInstance> createClap()
    {
        auto instance = std::make_unique<ClapInstance>(*module, clapId);
        EXPECT_TRUE(instance->isValid());
        return instance->isValid() ? std::move(instance) : nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> createVst3(double sampleRate = 48000.0, int blockSize = 512)
    {
        return olvenmark::test::createInstance(vst3Format, *vst3Types[0], sampleRate, blockSize);
    }

    // The plug-in's own parameters as the VST3 host lists them (the wrapper adds a program parameter).
    static std::vector<juce::AudioProcessorParameter*> vst3Parameters(juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (auto* p : instance.getParameters())
            if (!p->isMetaParameter() && p->getName(100) != "Program")
                parameters.push_back(p);
        return parameters;
    }

    static juce::AudioProcessorParameter* vst3Parameter(juce::AudioPluginInstance& instance,
                                                        const juce::String& name)
    {
        for (auto* p : vst3Parameters(instance))
            if (p->getName(100) == name)
                return p;
        return nullptr;
    }

    static inline std::unique_ptr<ClapModule> module;
    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
};

TEST_F(ClapBundle, DescribesTheStripAndListsTheVst3ParametersWithTheirTextsAndBypass)
{
    ASSERT_EQ(module->factory->get_plugin_count(module->factory), 1u);
    const auto* descriptor = module->factory->get_plugin_descriptor(module->factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, clapId);
    EXPECT_STREQ(descriptor->name, "Olvenmark Channel Strip");
    EXPECT_STREQ(descriptor->vendor, "Olvenmark DSP");
    EXPECT_STREQ(descriptor->version, "1.2.0");
    juce::StringArray features;
    for (const char* const* f = descriptor->features; *f != nullptr; ++f)
        features.add(*f);
    EXPECT_EQ(features.joinIntoString(" "), "audio-effect mixing equalizer compressor distortion stereo");

    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    const auto parameters = vst3Parameters(*vst3);
    ASSERT_EQ(parameters.size(), 47u);
    ASSERT_EQ(clap->params->count(clap->plugin), 47u);

    int bypassFlags = 0;
    for (uint32_t i = 0; i < 47; ++i)
    {
        clap_param_info info{};
        ASSERT_TRUE(clap->params->get_info(clap->plugin, i, &info));
        const auto* v = parameters[i];
        const auto name = v->getName(100);
        // Hosts store automation and sessions by these IDs: they are the parameter IDs' hashes,
        // so they never change while the IDs do not.
        EXPECT_EQ(name, juce::String(info.name)) << i;
        EXPECT_EQ(info.min_value, 0.0) << name;
        EXPECT_EQ(info.max_value, 1.0) << name;
        EXPECT_EQ((float)info.default_value, v->getDefaultValue()) << name;
        EXPECT_EQ((float)clap->value(info.id), v->getValue()) << name;
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << name;
        // Switches are stepped; choices keep the wrapper's plain 0 ... 1, like their VST3 values.
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0,
                  parameterTable()[i].kind == ParameterEntry::Kind::boolean)
            << name;
        if ((info.flags & CLAP_PARAM_IS_BYPASS) != 0)
        {
            ++bypassFlags;
            EXPECT_EQ(v, vst3->getBypassParameter()) << name;
        }

        // The texts a host shows along the whole range, and what it reads back from them.
        for (const auto value : {0.0, 0.17, 0.5, 0.83, 1.0})
        {
            char text[CLAP_NAME_SIZE] = {};
            ASSERT_TRUE(clap->params->value_to_text(clap->plugin, info.id, value, text, sizeof(text)));
            EXPECT_EQ(juce::String(text), v->getText((float)value, 128)) << name << " at " << value;
            double parsed = -1.0;
            ASSERT_TRUE(clap->params->text_to_value(clap->plugin, info.id, text, &parsed));
            EXPECT_EQ((float)parsed, v->getValueForText(text)) << name << " \"" << text << "\"";
        }
    }
    EXPECT_EQ(bypassFlags, 1);
    EXPECT_NE(vst3->getBypassParameter(), nullptr);

    // Typed texts in the forms people type them, read by the plug-in's own rules.
    struct Typed
    {
        const char* name;
        const char* text;
    };
    const Typed typed[] = {{"High Shelf Frequency", "12k"},
                           {"Release", "0.3 s"},
                           {"Low Bell", "-4.5"},
                           {"Tape Type", "7.5 IPS"},
                           {"Ratio", "8:1"},
                           {"Width", "125"},
                           {"Limit", "-3 dB"},
                           {"Bypass", "On"}};
    for (const auto& t : typed)
    {
        double parsed = -1.0;
        ASSERT_TRUE(clap->params->text_to_value(clap->plugin, clap->parameterId(t.name), t.text, &parsed))
            << t.name;
        EXPECT_EQ((float)parsed, vst3Parameter(*vst3, t.name)->getValueForText(t.text)) << t.name;
    }
}

TEST_F(ClapBundle, ReportsTheVst3LatencyAndFollowsTheRate)
{
    auto clap = createClap();
    ASSERT_NE(clap, nullptr);
    std::vector<uint32_t> seen;
    for (const double sampleRate : {44100.0, 96000.0, 48000.0})
    {
        auto vst3 = createVst3(sampleRate);
        ASSERT_NE(vst3, nullptr);
        vst3->prepareToPlay(sampleRate, 512);
        ASSERT_TRUE(clap->activate(sampleRate, 512)) << sampleRate;
        EXPECT_EQ((int)clap->latencySamples(), vst3->getLatencySamples()) << sampleRate;
        EXPECT_GT(clap->latencySamples(), 0u);
        seen.push_back(clap->latencySamples());
        clap->deactivate();
        vst3->releaseResources();
    }
    EXPECT_NE(seen[0], seen[1]);
}

// The same settings in both formats, with the same changes inside one block: a CLAP host sends
// them as events at a sample of the block, and the plug-in applies them at the 32-sample step at
// or before that sample; the VST3 gets them between two calls that split the block there.
class ClapAgainstVst3 : public ClapBundle
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int blocks = 16;
    static constexpr int changedBlock = 5;

    struct Setting
    {
        const char* name;
        const char* text;
    };

    // Settings before activation, and the changes inside the block.
    inline static const Setting settings[] = {{"Saturation", "60"},
                                              {"Threshold", "-18"},
                                              {"Low Mid", "4"},
                                              {"Compressor FET", "On"},
                                              {"Width", "130"}};
    inline static const Setting changes[] = {
        {"Low Mid", "-9"}, {"Threshold", "-30"}, {"Tape Type", "Cassette"}};

    juce::AudioBuffer<float> renderClap(const juce::AudioBuffer<float>& input,
                                        juce::AudioPluginInstance& vst3, int eventTime)
    {
        auto clap = createClap();
        if (clap == nullptr)
            return {};
        ClapEventList events;
        for (const auto& s : settings)
            events.addParameterValue(0, clap->parameterId(s.name),
                                     vst3Parameter(vst3, s.name)->getValueForText(s.text));
        clap->flush(events);
        EXPECT_TRUE(clap->activate(sampleRate, blockSize));

        juce::AudioBuffer<float> output(input);
        for (int b = 0; b < blocks; ++b)
        {
            events.clear();
            if (b == changedBlock)
                for (const auto& c : changes)
                    events.addParameterValue((uint32_t)eventTime, clap->parameterId(c.name),
                                             vst3Parameter(vst3, c.name)->getValueForText(c.text));
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            EXPECT_EQ(clap->process(block, events), CLAP_PROCESS_CONTINUE);
        }
        clap->deactivate();
        return output;
    }

    juce::AudioBuffer<float> renderVst3(const juce::AudioBuffer<float>& input, int changeAt)
    {
        auto vst3 = createVst3(sampleRate, blockSize);
        if (vst3 == nullptr)
            return {};
        for (const auto& s : settings)
        {
            auto* p = vst3Parameter(*vst3, s.name);
            p->setValueNotifyingHost(p->getValueForText(s.text));
        }
        vst3->prepareToPlay(sampleRate, blockSize);

        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        const auto run = [&](int start, int length)
        {
            if (length == 0)
                return;
            juce::AudioBuffer<float> part(output.getArrayOfWritePointers(), 2, start, length);
            vst3->processBlock(part, midi);
        };
        for (int b = 0; b < blocks; ++b)
        {
            if (b != changedBlock)
            {
                run(b * blockSize, blockSize);
                continue;
            }
            run(b * blockSize, changeAt);
            for (const auto& c : changes)
            {
                auto* p = vst3Parameter(*vst3, c.name);
                p->setValueNotifyingHost(p->getValueForText(c.text));
            }
            run(b * blockSize + changeAt, blockSize - changeAt);
        }
        vst3->releaseResources();
        return output;
    }
};

TEST_F(ClapAgainstVst3, ChangesInsideABlockSoundTheSameAsInTheVst3)
{
    struct Case
    {
        int eventTime; // the sample of the block the CLAP host puts the changes at
        int appliedAt; // the step they take effect at
    };
    const Case cases[] = {{256, 256}, {200, 192}, {31, 0}, {511, 480}};
    const auto input = programme(sampleRate, blocks * blockSize);
    auto reference = createVst3();
    ASSERT_NE(reference, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.eventTime);
        const auto clap = renderClap(input, *reference, c.eventTime);
        const auto vst3 = renderVst3(input, c.appliedAt);
        ASSERT_EQ(clap.getNumSamples(), input.getNumSamples());
        const auto db = differenceDb(clap, vst3);
        std::cout << "changes at " << c.eventTime << ": CLAP against VST3 " << db << " dB\n";
        EXPECT_LT(db, -100.0);

        // The comparison sees where a change lands: one step later is plainly different.
        const auto later = renderVst3(input, c.appliedAt + 32);
        EXPECT_GT(differenceDb(clap, later), -60.0);
    }
}

TEST_F(ClapBundle, HostBypassGivesTheInputDelayedByTheReportedLatencyExactly)
{
    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    // Settings that would change the sound, so a bypass that lets any of it through shows.
    ClapEventList events;
    for (auto [name, text] :
         {std::pair{"Saturation", "80"}, std::pair{"Low Bell", "9"}, std::pair{"Limit", "-6"}})
        events.addParameterValue(0, clap->parameterId(name),
                                 vst3Parameter(*vst3, name)->getValueForText(text));
    clap_id bypass = CLAP_INVALID_ID;
    for (uint32_t i = 0; i < clap->params->count(clap->plugin); ++i)
        if (clap_param_info info{};
            clap->params->get_info(clap->plugin, i, &info) && (info.flags & CLAP_PARAM_IS_BYPASS) != 0)
            bypass = info.id;
    ASSERT_NE(bypass, CLAP_INVALID_ID);
    events.addParameterValue(0, bypass, 1.0);
    clap->flush(events);

    ASSERT_TRUE(clap->activate(48000.0, 512));
    const auto latency = (int)clap->latencySamples();
    ASSERT_GT(latency, 0);
    const auto input = programme(48000.0, 8 * 512);
    juce::AudioBuffer<float> output(input);
    events.clear();
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start, 512);
        ASSERT_EQ(clap->process(block, events), CLAP_PROCESS_CONTINUE);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(c, i), i < latency ? 0.0f : input.getSample(c, i - latency))
                << "channel " << c << ", sample " << i;
}

// What the plug-in does in a CLAP process call, parameter events included, allocates nothing: the
// counters see every call into the C library, the bundle's own included. Nor does a call take a
// lock, except that each parameter change goes through the framework's parameter notification,
// which holds the parameter's listener lock (uncontended but for a listener being added or removed
// at that moment), as the framework's VST3 and LV2 wrappers do for their hosts' changes.
TEST_F(ClapBundle, ProcessCallsAllocateNothingAndLockOnlyForParameterChanges)
{
    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    ASSERT_TRUE(clap->activate(48000.0, 512));
    const auto input = programme(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    ClapEventList events;
    const auto lowMid = clap->parameterId("Low Mid");
    const auto tapeType = clap->parameterId("Tape Type");
    const auto bypass = clap->parameterId("Bypass");
    ASSERT_TRUE(lowMid != CLAP_INVALID_ID && tapeType != CLAP_INVALID_ID && bypass != CLAP_INVALID_ID);

    long allocations = 0, locksWithoutEvents = 0;
    for (int b = 0; b < 40; ++b)
    {
        events.clear();
        if (b % 2 == 1)
        {
            events.addParameterValue(100, lowMid, (b % 4) / 4.0);
            events.addParameterValue(300, tapeType, (b % 8) / 8.0);
            events.addParameterValue(300, bypass, b % 16 < 8 ? 0.0 : 1.0);
        }
        block.makeCopyOf(input, true);
        const auto allocationsBefore = olvenmark::test::allocationsOnThisThread();
        const auto locksBefore = olvenmark::test::mutexLocksOnThisThread();
        ASSERT_EQ(clap->process(block, events), CLAP_PROCESS_CONTINUE);
        // The first calls may set up what the framework makes on first use on this thread.
        if (b >= 4)
        {
            allocations += olvenmark::test::allocationsOnThisThread() - allocationsBefore;
            if (b % 2 == 0)
                locksWithoutEvents += olvenmark::test::mutexLocksOnThisThread() - locksBefore;
        }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locksWithoutEvents, 0);
}

// A session saved by a CLAP host opens in a VST3 host and back, every parameter exactly: the
// state is the same XML in both formats.
TEST_F(ClapBundle, StateSavedThroughClapRestoresThroughVst3AndBack)
{
    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    juce::Random random(2718);
    ClapEventList events;
    std::vector<clap_id> ids;
    for (uint32_t i = 0; i < clap->params->count(clap->plugin); ++i)
    {
        clap_param_info info{};
        ASSERT_TRUE(clap->params->get_info(clap->plugin, i, &info));
        ids.push_back(info.id);
    }
    ASSERT_EQ(ids.size(), 47u);
    // The flush takes 64 events at a time here.
    for (size_t i = 0; i < ids.size(); ++i)
        events.addParameterValue(0, ids[i], random.nextFloat());
    clap->flush(events);

    const auto saved = clap->saveState();
    ASSERT_GT(saved.getSize(), 0u);
    const auto clapXml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
    ASSERT_NE(clapXml, nullptr);

    juce::MemoryBlock vst3Session;
    vst3->getStateInformation(vst3Session);
    const auto fromClap = olvenmark::test::vst3StateWithPluginContainer(vst3Session, saved);
    vst3->setStateInformation(fromClap.getData(), (int)fromClap.getSize());
    const auto parameters = vst3Parameters(*vst3);
    ASSERT_EQ(parameters.size(), ids.size());
    int switches = 0;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto clapValue = (float)clap->value(ids[i]);
        // A switch holds the host's plain value and is saved as the position it reads as.
        if (parameterTable()[i].kind == ParameterEntry::Kind::boolean)
        {
            ++switches;
            EXPECT_EQ(parameters[i]->getValue(), clapValue >= 0.5f ? 1.0f : 0.0f)
                << parameters[i]->getName(100);
        }
        else
        {
            EXPECT_EQ(parameters[i]->getValue(), clapValue) << parameters[i]->getName(100);
        }
    }
    EXPECT_EQ(switches, 11);

    juce::MemoryBlock vst3Saved;
    vst3->getStateInformation(vst3Saved);
    const auto vst3Xml = olvenmark::test::vst3PluginState(vst3Saved);
    ASSERT_NE(vst3Xml, nullptr);
    EXPECT_EQ(vst3Xml->toString(), clapXml->toString());

    auto back = createClap();
    ASSERT_NE(back, nullptr);
    juce::MemoryBlock container;
    juce::AudioProcessor::copyXmlToBinary(*vst3Xml, container);
    ASSERT_TRUE(back->loadState(container));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ((float)back->value(ids[i]), parameters[i]->getValue()) << parameters[i]->getName(100);
    const auto again = back->saveState();
    EXPECT_EQ(again, saved);
}
} // namespace
