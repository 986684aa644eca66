// What a careless or damaged CLAP host sends, through the tests' own small CLAP host: parameter
// values that are not numbers (in process calls and flushes), texts asked for them, sample rates
// that are not rates, and saved states that are damaged or endless. None may crash the host, be
// used by the strip or reach its saved state.
#include "common/JuceTestEnvironment.h"
#include "host/ClapHost.h"
#include "host/HostedInstance.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace
{
using olvenmark::test::allFinite;
using olvenmark::test::ClapEventList;
using olvenmark::test::clapId;
using olvenmark::test::ClapInstance;
using olvenmark::test::ClapModule;
using olvenmark::test::differenceDb;

juce::AudioBuffer<float> material(int samples)
{
    return olvenmark::test::drumsOverNoise(samples, 33);
}

// The whole buffer in calls of 512 samples, the events with the first call.
juce::AudioBuffer<float> run(ClapInstance& instance, const juce::AudioBuffer<float>& input,
                             const ClapEventList& firstEvents)
{
    auto audio = input;
    ClapEventList none;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start,
                                       std::min(512, audio.getNumSamples() - start));
        instance.process(block, start == 0 ? firstEvents : none);
    }
    return audio;
}

std::unique_ptr<juce::XmlElement> stateXml(const ClapInstance& instance)
{
    const auto saved = instance.saveState();
    return juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
}

class ClapHostileInput : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<ClapModule>(OLVENMARK_CLAP_BINARY); }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override { ASSERT_NE(module->factory, nullptr) << OLVENMARK_CLAP_BINARY; }

    static std::unique_ptr<ClapInstance> create()
    {
        auto instance = std::make_unique<ClapInstance>(*module, clapId);
        EXPECT_TRUE(instance->isValid());
        return instance->isValid() ? std::move(instance) : nullptr;
    }

    static inline std::unique_ptr<ClapModule> module;
};

// Sent to every parameter at once, so that any one used would change the sound; then the values
// the host reads back, the texts it asks for and the saved state.
TEST_F(ClapHostileInput, NonFiniteParameterValuesAreNeverUsedOrSaved)
{
    const auto input = material(48000);
    for (const auto bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()})
        for (const bool inProcess : {true, false})
        {
            SCOPED_TRACE(juce::String(bad) + (inProcess ? " in a process call" : " in a flush"));
            auto hostile = create();
            auto clean = create();
            ASSERT_TRUE(hostile != nullptr && clean != nullptr);

            // A first value the strip takes, so that the last good value is not the default.
            const auto output = hostile->parameterId(parameterEntry(Param::outputGain).name);
            ClapEventList first;
            first.addParameterValue(0, output, 0.4); // CLAP values here are 0 ... 1
            hostile->flush(first);
            clean->flush(first);

            ClapEventList events;
            for (const auto& entry : parameterTable())
            {
                const auto id = hostile->parameterId(entry.name);
                ASSERT_NE(id, CLAP_INVALID_ID) << entry.name;
                events.addParameterValue(0, id, bad);
            }
            if (!inProcess)
                hostile->flush(events);

            ASSERT_TRUE(hostile->activate(48000.0, 512));
            ASSERT_TRUE(clean->activate(48000.0, 512));
            ClapEventList none;
            const auto expected = run(*clean, input, none);
            const auto result = run(*hostile, input, inProcess ? events : none);
            EXPECT_TRUE(allFinite(result));
            EXPECT_LT(differenceDb(result, expected), -120.0);

            for (const auto& entry : parameterTable())
            {
                const auto id = hostile->parameterId(entry.name);
                EXPECT_EQ(hostile->value(id), clean->value(id)) << entry.name;
                char text[64] = {};
                hostile->params->value_to_text(hostile->plugin, id, bad, text, sizeof(text));
            }
            const auto state = stateXml(*hostile);
            ASSERT_NE(state, nullptr);
            EXPECT_FALSE(state->toString().containsIgnoreCase("nan"));
            EXPECT_EQ(state->toString(), stateXml(*clean)->toString());
        }
}

TEST_F(ClapHostileInput, ActivationIsRefusedAtRatesTheStripDoesNotSupport)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    for (const auto rate : {-48000.0, 0.0, 7999.0, 768001.0, 1.0e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(instance->activate(rate, 512));
    }
    ASSERT_TRUE(instance->activate(48000.0, 512));
    ClapEventList none;
    const auto output = run(*instance, material(4800), none);
    EXPECT_TRUE(allFinite(output));
    EXPECT_GT(output.getMagnitude(0, output.getNumSamples()), 0.01f);
}

// A damaged state is ignored and the strip keeps its values; an endless stream is refused before
// it takes the host's memory (the strip's states are a few kilobytes).
TEST_F(ClapHostileInput, DamagedAndEndlessStatesAreRefusedAndTheStripKeepsItsValues)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    ClapEventList change;
    change.addParameterValue(0, instance->parameterId(parameterEntry(Param::tapeSaturation).name), 0.8);
    instance->flush(change);
    const auto before = stateXml(*instance)->toString();

    const auto saved = instance->saveState();
    juce::MemoryBlock truncated(saved.getData(), saved.getSize() / 2);
    juce::MemoryBlock garbage(4096, true);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char)(i * 37);
    for (const auto* damaged : {&truncated, &garbage})
    {
        instance->loadState(*damaged);
        EXPECT_EQ(stateXml(*instance)->toString(), before);
    }

    // An endless stream: the host test stops it at 1 GiB if the plug-in never does.
    struct Endless
    {
        uint64_t given = 0;
    } endless;
    clap_istream in{};
    in.ctx = &endless;
    in.read = [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& e = *static_cast<Endless*>(s->ctx);
        if (e.given >= (uint64_t(1) << 30))
            return 0;
        std::memset(buffer, 'A', (size_t)size);
        e.given += size;
        return (int64_t)size;
    };
    EXPECT_FALSE(instance->state->load(instance->plugin, &in));
    EXPECT_LE(endless.given, uint64_t(64 * 1024 * 1024 + 4096));
    EXPECT_EQ(stateXml(*instance)->toString(), before);
}
} // namespace
