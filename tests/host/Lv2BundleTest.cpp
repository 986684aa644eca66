// Loads the built LV2 bundle from disk through JUCE's own LV2 hosting, beside the VST3 bundle, and
// checks that an LV2 host sees the same plug-in: parameters, latency, factory presets and state.
#include "common/JuceTestEnvironment.h"
#include "host/HostedInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>

namespace
{
using olvenmark::test::vst3Bundle;

class HostedLv2Bundle : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // JUCE's LV2 hosting always scans ~/.lv2 first, where the build command installs the strip;
        // lilv keeps the first bundle it finds for a URI, so the scan runs against an empty home
        // to make sure the bundle under test is the one just built.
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
        const juce::File bundle(OLVENMARK_LV2_BUNDLE);
        ASSERT_TRUE(bundle.getChildFile("manifest.ttl").existsAsFile()) << bundle.getFullPathName();
        lv2Format->findAllTypesForFile(lv2Types, bundle.getFullPathName());
        ASSERT_EQ(lv2Types.size(), 1);
        vst3Format.findAllTypesForFile(vst3Types, vst3Bundle().getFullPathName());
        ASSERT_EQ(vst3Types.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> createLv2(double sampleRate = 44100.0, int blockSize = 512)
    {
        return olvenmark::test::createInstance(*lv2Format, *lv2Types[0], sampleRate, blockSize);
    }

    std::unique_ptr<juce::AudioPluginInstance> createVst3(double sampleRate = 44100.0, int blockSize = 512)
    {
        return olvenmark::test::createInstance(vst3Format, *vst3Types[0], sampleRate, blockSize);
    }

    // The plug-in's own parameters: LV2 hosts add the "enabled" port as a bypass parameter of their own.
    static juce::Array<juce::AudioProcessorParameter*> pluginParameters(juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        const bool isLv2 = instance.getPluginDescription().pluginFormatName == "LV2";
        for (auto* p : instance.getParameters())
            if (!p->isMetaParameter() && p->getName(100) != "Program" &&
                !(isLv2 && p == instance.getBypassParameter()))
                result.add(p);
        return result;
    }

    static juce::AudioProcessorParameter* find(juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : pluginParameters(instance))
            if (p->getName(100) == name)
                return p;
        return nullptr;
    }

    static std::unique_ptr<juce::XmlElement> lv2PluginState(const juce::MemoryBlock& hostState)
    {
        return olvenmark::test::lv2PluginState(hostState.toString());
    }

    static inline std::unique_ptr<juce::TemporaryFile> emptyHome;
    static inline std::unique_ptr<juce::LV2PluginFormat> lv2Format;
    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> lv2Types, vst3Types;
};

TEST_F(HostedLv2Bundle, ScanFindsTheEffectByItsUri)
{
    const auto& d = *lv2Types[0];
    EXPECT_EQ(d.fileOrIdentifier, OLVENMARK_LV2_URI);
    EXPECT_EQ(d.name, "Olvenmark Channel Strip");
    EXPECT_EQ(d.pluginFormatName, "LV2");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST_F(HostedLv2Bundle, ShowsTheVst3ParametersWithTheirDefaults)
{
    auto lv2 = createLv2();
    auto vst3 = createVst3();
    ASSERT_TRUE(lv2 != nullptr && vst3 != nullptr);

    const auto lv2Params = pluginParameters(*lv2);
    const auto vst3Params = pluginParameters(*vst3);
    ASSERT_EQ(vst3Params.size(), 47);
    ASSERT_EQ(lv2Params.size(), 47);

    // LV2 hosts list parameters group by group, so they are matched by name.
    juce::StringArray lv2Names;
    for (auto* l : lv2Params)
        lv2Names.add(l->getName(100));
    for (auto* v : vst3Params)
    {
        const auto name = v->getName(100);
        ASSERT_EQ(std::count(lv2Names.begin(), lv2Names.end(), name), 1) << name;
        auto* l = find(*lv2, name);
        ASSERT_NE(l, nullptr) << name;
        // LV2 hosts start every parameter at the lv2:default the bundle declares.
        EXPECT_NEAR(l->getValue(), l->getDefaultValue(), 1e-6f) << name;
        if (v->isDiscrete())
        {
            // Switches and choices travel as scale points, so the host shows the plug-in's texts.
            EXPECT_TRUE(l->isDiscrete()) << name;
            EXPECT_EQ(l->getNumSteps(), v->getNumSteps()) << name;
            EXPECT_EQ(l->getCurrentValueAsText(), v->getCurrentValueAsText()) << name;
        }
        // LV2 has no way to ask a plug-in for a value's text: for the continuous parameters hosts
        // print the plain parameter value instead of the plug-in's text.
    }

    // The defaults the plug-in starts with are the VST3's, value for value.
    juce::MemoryBlock lv2State, vst3State;
    lv2->getStateInformation(lv2State);
    vst3->getStateInformation(vst3State);
    const auto lv2Xml = lv2PluginState(lv2State);
    const auto vst3Xml = olvenmark::test::vst3PluginState(vst3State);
    ASSERT_TRUE(lv2Xml != nullptr && vst3Xml != nullptr);
    EXPECT_EQ(lv2Xml->toString(), vst3Xml->toString());

    // The host's bypass is the LV2 "enabled" port, kept apart from the strip's own Bypass.
    auto* bypass = lv2->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
    EXPECT_EQ(bypass->getValue(), 0.0f);
}

TEST_F(HostedLv2Bundle, ReportsTheVst3LatencyThroughTheLatencyPort)
{
    for (const double sampleRate : {44100.0, 96000.0})
    {
        auto lv2 = createLv2(sampleRate);
        auto vst3 = createVst3(sampleRate);
        ASSERT_TRUE(lv2 != nullptr && vst3 != nullptr);
        vst3->prepareToPlay(sampleRate, 512);
        lv2->prepareToPlay(sampleRate, 512);
        olvenmark::test::runOneBlock(*lv2);
        EXPECT_GT(vst3->getLatencySamples(), 0) << sampleRate;
        EXPECT_EQ(lv2->getLatencySamples(), vst3->getLatencySamples()) << sampleRate;
        lv2->releaseResources();
        vst3->releaseResources();
    }
}

TEST_F(HostedLv2Bundle, FactoryPresetsAreTheHostsPresets)
{
    auto lv2 = createLv2();
    auto vst3 = createVst3();
    ASSERT_TRUE(lv2 != nullptr && vst3 != nullptr);
    ASSERT_EQ(lv2->getNumPrograms(), 23);
    ASSERT_EQ(vst3->getNumPrograms(), 23);
    // JUCE's LV2 hosting lists the presets in the order of their URIs, not the plug-in's; the
    // names are the same set, each name once.
    juce::StringArray lv2Names, vst3Names;
    for (int i = 0; i < 23; ++i)
    {
        lv2Names.addIfNotAlreadyThere(lv2->getProgramName(i));
        vst3Names.add(vst3->getProgramName(i));
    }
    ASSERT_EQ(lv2Names.size(), 23);
    lv2Names.sort(false);
    vst3Names.sort(false);
    EXPECT_EQ(lv2Names.joinIntoString("|"), vst3Names.joinIntoString("|"));

    int drumSmash = -1;
    for (int i = 0; i < 23; ++i)
        if (lv2->getProgramName(i) == "Drum Smash")
            drumSmash = i;
    ASSERT_GE(drumSmash, 0);
    lv2->prepareToPlay(44100.0, 512);
    lv2->setCurrentProgram(drumSmash);
    // The plug-in takes the program at once and tells the host its new values from its own
    // message thread, which the following blocks carry to the host.
    for (int block = 0; block < 400 && find(*lv2, "Compressor FET")->getCurrentValueAsText() != "On"; ++block)
    {
        olvenmark::test::runOneBlock(*lv2);
        juce::Thread::sleep(5);
    }
    EXPECT_EQ(find(*lv2, "Compressor FET")->getCurrentValueAsText(), "On");
    EXPECT_EQ(find(*lv2, "Threshold")->getCurrentValueAsText().getDoubleValue(), -30.0);

    juce::MemoryBlock state;
    lv2->getStateInformation(state);
    const auto xml = lv2PluginState(state);
    ASSERT_NE(xml, nullptr) << state.toString();
    EXPECT_EQ(xml->getStringAttribute("preset"), "Drum Smash");
    EXPECT_EQ(xml->getStringAttribute("presetModified"), "0");
    lv2->releaseResources();
}

TEST_F(HostedLv2Bundle, StateRoundTripsThroughTheHostAsTheVst3sXml)
{
    auto first = createLv2();
    auto vst3 = createVst3();
    ASSERT_TRUE(first != nullptr && vst3 != nullptr);
    first->prepareToPlay(44100.0, 512);

    // The same settings in both formats, each through its host's own parameter values.
    for (auto [name, value] : {std::pair{"Low Mid", 6.0}, std::pair{"Width", 125.0}})
    {
        auto* l = find(*first, name);
        auto* v = find(*vst3, name);
        ASSERT_TRUE(l != nullptr && v != nullptr) << name;
        l->setValueNotifyingHost(l->getValueForText(juce::String(value)));
        v->setValueNotifyingHost(v->getValueForText(juce::String(value)));
    }
    olvenmark::test::runOneBlock(*first);

    juce::MemoryBlock lv2State, vst3State;
    first->getStateInformation(lv2State);
    vst3->getStateInformation(vst3State);
    const auto lv2Xml = lv2PluginState(lv2State);
    const auto vst3Xml = olvenmark::test::vst3PluginState(vst3State);
    ASSERT_NE(lv2Xml, nullptr) << lv2State.toString();
    ASSERT_NE(vst3Xml, nullptr);
    EXPECT_DOUBLE_EQ(lv2Xml->getChildByAttribute("id", "width")->getDoubleAttribute("value"), 125.0);
    EXPECT_EQ(lv2Xml->toString(), vst3Xml->toString());

    auto second = createLv2();
    ASSERT_NE(second, nullptr);
    second->prepareToPlay(44100.0, 512);
    second->setStateInformation(lv2State.getData(), (int)lv2State.getSize());
    olvenmark::test::runOneBlock(*second);
    EXPECT_NEAR(find(*second, "Low Mid")->getCurrentValueAsText().getDoubleValue(), 6.0, 1e-6);
    EXPECT_NEAR(find(*second, "Width")->getCurrentValueAsText().getDoubleValue(), 125.0, 1e-6);

    juce::MemoryBlock restored;
    second->getStateInformation(restored);
    const auto restoredXml = lv2PluginState(restored);
    ASSERT_NE(restoredXml, nullptr);
    EXPECT_EQ(restoredXml->toString(), lv2Xml->toString());
    first->releaseResources();
    second->releaseResources();
}
} // namespace
