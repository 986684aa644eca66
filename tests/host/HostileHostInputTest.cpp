// What a careless or damaged host sends, through the VST3 and LV2 bundles as JUCE's hosting loads
// them: parameter values that are not numbers, texts asked for such values, sample rates that are
// not rates, and an LV2 saved state whose payload is damaged. None may crash the host, be used by
// the strip, reach its saved state, or stop it from working afterwards.
#include "common/JuceTestEnvironment.h"
#include "common/NoiseSource.h"
#include "host/HostedInstance.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
using olvenmark::test::differenceDb;

juce::File vst3Bundle()
{
    return juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Drums-like bursts over noise, the same on every run.
juce::AudioBuffer<float> material(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    NoiseSource noise(32, 0.05f);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = std::fmod(i / 48000.0, 0.2);
        const auto burst = (float)(0.7 * std::exp(-t * 20.0) * std::sin(2.0 * 3.14159265 * 90.0 * t));
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, burst + noise.next());
    }
    return buffer;
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(128) == name)
            return parameter;
    return nullptr;
}

juce::AudioBuffer<float> runBlocks(juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input)
{
    auto audio = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        const auto n = std::min(512, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start, n);
        instance.processBlock(block, midi);
    }
    return audio;
}

bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i)))
                return false;
    return true;
}

class HostileHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // JUCE's LV2 hosting scans ~/.lv2 first, where the build command installs the strip: the
        // scan runs against an empty home so that the bundle under test is the one just built.
        const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
        emptyHome = std::make_unique<juce::TemporaryFile>();
        emptyHome->getFile().createDirectory();
        setenv("HOME", emptyHome->getFile().getFullPathName().toRawUTF8(), 1);
        lv2Format = std::make_unique<juce::LV2PluginFormat>();
        setenv("HOME", home.toRawUTF8(), 1);
    }

    static void TearDownTestSuite()
    {
        lv2Format.reset();
        emptyHome->getFile().deleteRecursively();
        emptyHome.reset();
    }

    void SetUp() override
    {
        lv2Format->findAllTypesForFile(lv2Types, juce::File(OLVENMARK_LV2_BUNDLE).getFullPathName());
        ASSERT_EQ(lv2Types.size(), 1);
        vst3Format.findAllTypesForFile(vst3Types, vst3Bundle().getFullPathName());
        ASSERT_EQ(vst3Types.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> create(bool lv2, double rate = 48000.0)
    {
        juce::String error;
        auto instance = lv2 ? lv2Format->createInstanceFromDescription(*lv2Types[0], rate, 512, error)
                            : vst3Format.createInstanceFromDescription(*vst3Types[0], rate, 512, error);
        if (instance != nullptr)
            instance->prepareToPlay(rate, 512);
        return instance;
    }

    // The strip's own state XML as the format's host saved it.
    std::unique_ptr<juce::XmlElement> pluginState(juce::AudioPluginInstance& instance, bool lv2)
    {
        juce::MemoryBlock saved;
        instance.getStateInformation(saved);
        if (!lv2)
            return olvenmark::test::vst3PluginState(saved);
        // The LV2 state is Turtle with the plug-in's container as a base-64 literal.
        const auto literal = stateLiteral(saved.toString());
        juce::MemoryBlock container;
        if (literal.isEmpty() || !container.fromBase64Encoding(literal))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary(container.getData(), (int)container.getSize());
    }

    // Where the state string's literal starts and ends in an LV2 host's saved state (Turtle).
    static juce::Range<int> stateLiteralRange(const juce::String& turtle)
    {
        const auto key = turtle.indexOf(":StateString>");
        const auto start = key < 0 ? -1 : turtle.indexOf(key, "\"") + 1;
        const auto end = start <= 0 ? -1 : turtle.indexOf(start, "\"");
        return end < 0 ? juce::Range<int>() : juce::Range<int>(start, end);
    }

    static juce::String stateLiteral(const juce::String& turtle)
    {
        const auto range = stateLiteralRange(turtle);
        return turtle.substring(range.getStart(), range.getEnd());
    }

    static inline std::unique_ptr<juce::TemporaryFile> emptyHome;
    static inline std::unique_ptr<juce::LV2PluginFormat> lv2Format;
    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> lv2Types, vst3Types;
};

// The values that crashed hosts (the scale knobs and the tape type indexed past their tables) or
// silenced the strip and were saved as "nan" (every other number), sent to every parameter at once
// so that any one used would change the sound, then asked for as texts.
TEST_F(HostileHost, NonFiniteParameterValuesAreNeverUsedOrSavedInVst3AndLv2)
{
    const auto input = material(48000);
    for (const bool lv2 : {false, true})
        for (const auto bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()})
        {
            SCOPED_TRACE(juce::String(lv2 ? "LV2 " : "VST3 ") + juce::String(bad));
            auto hostile = create(lv2);
            auto clean = create(lv2);
            ASSERT_TRUE(hostile != nullptr && clean != nullptr);

            // A first value the strip takes, so that the last good value is not simply the default.
            for (auto* instance : {hostile.get(), clean.get()})
                parameterNamed(*instance, parameterEntry(Param::outputGain).name)
                    ->setValueNotifyingHost(0.4f);
            runBlocks(*hostile, input);
            runBlocks(*clean, input);

            for (const auto& entry : parameterTable())
            {
                auto* parameter = parameterNamed(*hostile, entry.name);
                ASSERT_NE(parameter, nullptr) << entry.name;
                parameter->setValueNotifyingHost(bad);
            }
            const auto expected = runBlocks(*clean, input);
            const auto output = runBlocks(*hostile, input);
            EXPECT_TRUE(allFinite(output));
            EXPECT_LT(differenceDb(output, expected), -120.0);

            const auto state = pluginState(*hostile, lv2);
            const auto cleanState = pluginState(*clean, lv2);
            ASSERT_TRUE(state != nullptr && cleanState != nullptr);
            EXPECT_FALSE(state->toString().containsIgnoreCase("nan"));
            EXPECT_FALSE(state->toString().containsIgnoreCase("inf"));
            for (const auto& entry : parameterTable())
                for (auto* param : state->getChildWithTagNameIterator("PARAM"))
                    if (param->getStringAttribute("id") == entry.id)
                        EXPECT_EQ(
                            param->getStringAttribute("value"),
                            cleanState->getChildByAttribute("id", entry.id)->getStringAttribute("value"))
                            << entry.id;

            // A host asks the plug-in for the text of any value it holds (VST3 through the edit
            // controller; LV2 hosts make their own texts from the ranges).
            for (auto* parameter : hostile->getParameters())
                parameter->getText(bad, 64);
        }
}

// Rates hosts were seen to send: none may abort the host or allocate without bound, and a rate
// the strip does not support is refused where the format can say so. An LV2 instantiation fails;
// the VST3's refusal is checked through its interfaces in HostCallingPatterns.
TEST_F(HostileHost, Lv2InstantiationIsRefusedAtRatesTheStripDoesNotSupport)
{
    for (const auto rate : {-48000.0, 0.0, 7999.0, 768001.0, 1.0e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(rate);
        juce::String error;
        EXPECT_EQ(lv2Format->createInstanceFromDescription(*lv2Types[0], rate, 512, error), nullptr);
    }
    for (const auto rate : {8000.0, 768000.0})
    {
        SCOPED_TRACE(rate);
        auto instance = create(true, rate);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(allFinite(runBlocks(*instance, material(4096))));
    }
}

// The LV2 state is Turtle with the container as "<size>.<payload>": a size that is negative, past
// what an int holds, or that does not match the payload used to throw std::bad_alloc out of the
// restore (the host ended in terminate) or decode into a block of the wrong size.
TEST_F(HostileHost, DamagedLv2StateIsIgnoredAndTheStripKeepsItsValues)
{
    auto instance = create(true);
    ASSERT_NE(instance, nullptr);
    parameterNamed(*instance, parameterEntry(Param::tapeSaturation).name)->setValueNotifyingHost(0.8f);
    runBlocks(*instance, material(2048));
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    const auto text = saved.toString();
    const auto literal = stateLiteralRange(text);
    ASSERT_FALSE(literal.isEmpty()) << text;
    const auto payload = stateLiteral(text).fromFirstOccurrenceOf(".", false, false);
    const auto before = pluginState(*instance, true)->toString();

    for (const auto& damaged :
         {juce::String("-1.AAAA"), juce::String("4294967295.AAAA"), juce::String("18446744073709551615.AAAA"),
          juce::String("99999999999999999999.A"), juce::String("2000000000." + payload),
          juce::String("3." + payload), juce::String(".AAAA"), juce::String("1x." + payload)})
    {
        SCOPED_TRACE(damaged.substring(0, 30));
        const auto hostile =
            text.substring(0, literal.getStart()) + damaged + text.substring(literal.getEnd());
        instance->setStateInformation(hostile.toRawUTF8(), (int)hostile.getNumBytesAsUTF8());
        EXPECT_EQ(pluginState(*instance, true)->toString(), before);
        EXPECT_TRUE(allFinite(runBlocks(*instance, material(2048))));
    }

    // The undamaged state still restores.
    auto fresh = create(true);
    fresh->setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_EQ(pluginState(*fresh, true)->toString(), before);
}
} // namespace
