// What a careless or damaged host sends: parameter values that are not numbers and texts asked for
// them, through the VST3 bundle as JUCE's hosting loads it and through the LV2 bundle's own C
// interface (JUCE's LV2 hosting keeps values and rates in range); LV2 instantiation at rates that
// are not rates; and LV2 session states whose payload is damaged. None may crash the host, be used
// by the strip, reach its saved state, or stop it from working afterwards.
#include "common/JuceTestEnvironment.h"
#include "host/HostedInstance.h"
#include "host/RawLv2Host.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace
{
using olvenmark::test::allFinite;
using olvenmark::test::differenceDb;
using olvenmark::test::vst3Bundle;

juce::AudioBuffer<float> material(int samples)
{
    return olvenmark::test::drumsOverNoise(samples, 32);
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

// The strip's own state XML inside a state string as the LV2 wrapper writes it.
std::unique_ptr<juce::XmlElement> xmlOfStateString(const std::optional<std::string>& text)
{
    juce::MemoryBlock container;
    if (!text.has_value() || !container.fromBase64Encoding(juce::String(*text)))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(container.getData(), (int)container.getSize());
}

using olvenmark::test::RawLv2Plugin;

std::unique_ptr<RawLv2Plugin> lv2At(double rate)
{
    auto plugin = std::make_unique<RawLv2Plugin>(OLVENMARK_LV2_BUNDLE, OLVENMARK_LV2_URI);
    EXPECT_TRUE(plugin->loaded());
    if (!plugin->loaded() || !plugin->instantiate(rate))
        return nullptr;
    return plugin;
}

juce::AudioBuffer<float> runLv2(RawLv2Plugin& plugin, const juce::AudioBuffer<float>& input)
{
    auto audio = input;
    plugin.run(audio);
    return audio;
}

constexpr float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};

// Sent to every parameter at once, so that any one used would change the sound (the scale knobs and
// the tape type once indexed past their tables and crashed the host; the other numbers silenced
// the strip and were saved as "nan"), then the texts a host asks for such values.
TEST(HostileHost, NonFiniteParameterValuesAreNeverUsedOrSavedInTheVst3)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, vst3Bundle().getFullPathName());
    ASSERT_EQ(types.size(), 1);
    const auto input = material(48000);
    for (const auto bad : nonFinite)
    {
        SCOPED_TRACE(bad);
        auto hostile = olvenmark::test::createInstance(format, *types[0], 48000.0, 512);
        auto clean = olvenmark::test::createInstance(format, *types[0], 48000.0, 512);
        ASSERT_TRUE(hostile != nullptr && clean != nullptr);
        for (auto* instance : {hostile.get(), clean.get()})
        {
            instance->prepareToPlay(48000.0, 512);
            // A first value the strip takes, so that the last good value is not simply the default.
            parameterNamed(*instance, parameterEntry(Param::outputGain).name)->setValueNotifyingHost(0.4f);
            runBlocks(*instance, input);
        }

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

        juce::MemoryBlock hostileState, cleanState;
        hostile->getStateInformation(hostileState);
        clean->getStateInformation(cleanState);
        const auto state = olvenmark::test::vst3PluginState(hostileState);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->toString(), olvenmark::test::vst3PluginState(cleanState)->toString());

        // The edit controller's text for such a value.
        for (auto* parameter : hostile->getParameters())
            parameter->getText(bad, 64);
    }
}

TEST(HostileHost, NonFiniteParameterMessagesAreNeverUsedOrSavedInTheLv2)
{
    const auto input = material(48000);
    for (const auto bad : nonFinite)
    {
        SCOPED_TRACE(bad);
        auto hostile = lv2At(48000.0);
        auto clean = lv2At(48000.0);
        ASSERT_TRUE(hostile != nullptr && clean != nullptr);
        for (auto* plugin : {hostile.get(), clean.get()})
        {
            plugin->setParameter(ParamIds::outputGain, -6.0f);
            runLv2(*plugin, input);
        }

        for (const auto& entry : parameterTable())
            hostile->setParameter(entry.id, bad);
        const auto output = runLv2(*hostile, input);
        const auto expected = runLv2(*clean, input);
        EXPECT_TRUE(allFinite(output));
        EXPECT_LT(differenceDb(output, expected), -120.0);

        const auto state = xmlOfStateString(hostile->saveStateString());
        const auto cleanState = xmlOfStateString(clean->saveStateString());
        ASSERT_TRUE(state != nullptr && cleanState != nullptr);
        EXPECT_EQ(cleanState->getChildByAttribute("id", ParamIds::outputGain)->getStringAttribute("value"),
                  "-6");
        EXPECT_EQ(state->toString(), cleanState->toString());
    }
}

// Rates hosts were seen to send: none may abort the host or allocate without bound, and a rate the
// strip does not support is refused by a failed instantiation. The VST3's and the CLAP's refused
// activations are checked through their own interfaces (HostCallingPatterns, ClapHostileInput).
TEST(HostileHost, Lv2InstantiationIsRefusedAtRatesTheStripDoesNotSupport)
{
    RawLv2Plugin plugin(OLVENMARK_LV2_BUNDLE, OLVENMARK_LV2_URI);
    ASSERT_TRUE(plugin.loaded());
    for (const auto rate : {-48000.0, 0.0, 7999.0, 768001.0, 1.0e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(plugin.instantiate(rate));
    }
    for (const auto rate : {8000.0, 768000.0})
    {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(plugin.instantiate(rate));
        // Longer than the latency at 768 kHz (about 5800 samples).
        const auto output = runLv2(plugin, material(16384));
        EXPECT_TRUE(allFinite(output));
        EXPECT_GT(output.getMagnitude(0, output.getNumSamples()), 0.01f);
    }
}

// The state string is "<size>.<payload>": a size that is negative, past what an int holds or out of
// step with the payload once threw std::bad_alloc out of the restore (the host ended in terminate).
TEST(HostileHost, DamagedLv2StateIsIgnoredAndTheStripKeepsItsValues)
{
    auto plugin = lv2At(48000.0);
    ASSERT_NE(plugin, nullptr);
    plugin->setParameter(ParamIds::tapeSaturation, 80.0f);
    runLv2(*plugin, material(2048));
    const auto saved = plugin->saveStateString();
    ASSERT_TRUE(saved.has_value());
    const auto before = xmlOfStateString(saved);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->getChildByAttribute("id", ParamIds::tapeSaturation)->getStringAttribute("value"), "80");
    const auto payload = saved->substr(saved->find('.') + 1);

    for (const auto& damaged :
         {std::string("-1.AAAA"), std::string("4294967295.AAAA"), std::string("18446744073709551615.AAAA"),
          std::string("99999999999999999999.A"), "2000000000." + payload, "3." + payload,
          std::string(".AAAA"), "1x." + payload, std::string("12")})
    {
        SCOPED_TRACE(damaged.substr(0, 30));
        EXPECT_NE(plugin->restoreStateString(damaged), LV2_STATE_SUCCESS);
        EXPECT_EQ(xmlOfStateString(plugin->saveStateString())->toString(), before->toString());
        EXPECT_TRUE(allFinite(runLv2(*plugin, material(2048))));
    }

    // The undamaged state still restores, into a fresh instance.
    auto fresh = lv2At(48000.0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->restoreStateString(*saved), LV2_STATE_SUCCESS);
    EXPECT_EQ(xmlOfStateString(fresh->saveStateString())->toString(), before->toString());
}
} // namespace
