// A CLAP host's own preset browser, as the built CLAP bundle serves it: the presets its
// preset-discovery factory lists load through the preset-load extension to the same values a
// VST3 host's program change or the preset bar's file load gives, a file that cannot be read is
// reported and changes nothing, and the audio thread allocates nothing meanwhile.
#include "common/AllocationCounter.h"
#include "common/JuceTestEnvironment.h"
#include "host/ClapHost.h"
#include "host/HostedInstance.h"
#include "presets/store/FactoryPresets.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace
{
using olvenmark::test::ClapEventList;
using olvenmark::test::clapId;
using olvenmark::test::ClapInstance;
using olvenmark::test::ClapModule;
using olvenmark::test::vst3Bundle;

class ClapPresetLoad : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<ClapModule>(OLVENMARK_CLAP_BINARY); }
    static void TearDownTestSuite() { module.reset(); }

    // The plug-in keeps its user presets under the user's home folder: a fresh one per test.
    void SetUp() override
    {
        ASSERT_NE(module->factory, nullptr) << "no plug-in factory in " << OLVENMARK_CLAP_BINARY;
        home.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        vst3Format.findAllTypesForFile(vst3Types, vst3Bundle().getFullPathName());
        ASSERT_EQ(vst3Types.size(), 1);
    }

    void TearDown() override
    {
        setenv("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    static std::unique_ptr<ClapInstance> createClap()
    {
        auto instance = std::make_unique<ClapInstance>(*module, clapId, true);
        EXPECT_TRUE(instance->isValid());
        EXPECT_NE(instance->presetLoad, nullptr) << "the plug-in offers no preset-load extension";
        return instance->isValid() && instance->presetLoad != nullptr ? std::move(instance) : nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> createVst3()
    {
        return olvenmark::test::createInstance(vst3Format, *vst3Types[0], 48000.0, 512);
    }

    static std::vector<juce::AudioProcessorParameter*> vst3Parameters(juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (auto* p : instance.getParameters())
            if (!p->isMetaParameter() && p->getName(100) != "Program")
                parameters.push_back(p);
        return parameters;
    }

    static std::vector<clap_id> clapIds(const ClapInstance& clap)
    {
        std::vector<clap_id> ids;
        for (uint32_t i = 0; i < clap.params->count(clap.plugin); ++i)
            if (clap_param_info info{}; clap.params->get_info(clap.plugin, i, &info))
                ids.push_back(info.id);
        return ids;
    }

    static std::vector<double> clapValues(const ClapInstance& clap)
    {
        std::vector<double> values;
        for (const auto id : clapIds(clap))
            values.push_back(clap.value(id));
        return values;
    }

    // Every parameter of the CLAP equals the VST3's, exactly (both hold the same normalised floats).
    static void expectSameValues(const ClapInstance& clap, juce::AudioPluginInstance& vst3,
                                 const juce::String& what)
    {
        const auto ids = clapIds(clap);
        const auto parameters = vst3Parameters(vst3);
        ASSERT_EQ(ids.size(), 47u);
        ASSERT_EQ(parameters.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ((float)clap.value(ids[i]), parameters[i]->getValue())
                << what << ": " << parameters[i]->getName(100);
    }

    // The current preset and its modified flag, as the plug-in saves them for the preset bar.
    static std::pair<juce::String, juce::String> currentPreset(const ClapInstance& clap)
    {
        const auto saved = clap.saveState();
        const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
        if (xml == nullptr)
            return {};
        return {xml->getStringAttribute("preset"), xml->getStringAttribute("presetModified")};
    }

    static bool loadFactory(ClapInstance& clap, const juce::String& name)
    {
        return clap.presetLoad->from_location(clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                              name.toRawUTF8());
    }

    static bool loadFile(ClapInstance& clap, const juce::File& file)
    {
        return clap.presetLoad->from_location(clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                              file.getFullPathName().toRawUTF8(), nullptr);
    }

    juce::File userPresetFolder() const
    {
        return home.getChildFile(".config/Olvenmark DSP/Presets/Channel Strip");
    }

    // A user preset file holding the VST3 instance's current values, as the preset bar saves one.
    // A saved value is written to the parameter's own precision, so the VST3 instance then takes its
    // own saved state back: it holds what the file holds, as read by the same state reader.
    juce::File saveUserPresetFrom(juce::AudioPluginInstance& vst3, const juce::String& name)
    {
        juce::MemoryBlock hostState;
        vst3.getStateInformation(hostState);
        vst3.setStateInformation(hostState.getData(), (int)hostState.getSize());
        auto state = olvenmark::test::vst3PluginState(hostState);
        EXPECT_NE(state, nullptr);
        if (state == nullptr)
            return {};
        for (auto* child : state->getChildIterator())
            if (child->getStringAttribute("id") == "masterBypass")
            {
                state->removeChildElement(child, true);
                break;
            }
        juce::XmlElement root("OlvenmarkPreset");
        root.setAttribute("product", "Olvenmark Channel Strip");
        root.setAttribute("name", name);
        root.addChildElement(state.release());
        userPresetFolder().createDirectory();
        const auto file = userPresetFolder().getChildFile(name + ".olvenmark-preset");
        EXPECT_TRUE(root.writeTo(file));
        return file;
    }

    // Sets every parameter of the VST3 instance but the bypass to a value of its own.
    static void scramble(juce::AudioPluginInstance& vst3, int seed)
    {
        juce::Random random(seed);
        for (auto* p : vst3Parameters(vst3))
            if (p->getName(100) != "Bypass")
                p->setValueNotifyingHost(random.nextFloat());
    }

    static inline std::unique_ptr<ClapModule> module;
    juce::File home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("olvenmark-clap-preset-home-" + juce::Uuid().toString());
    juce::String previousHome;
    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
};

// All 23 rows in turn, by the names the discovery factory gives as load keys: each sets what the
// VST3 program of the same number sets, the host is told, and the preset bar shows the row.
TEST_F(ClapPresetLoad, LoadsEachFactoryPresetAsTheVst3ProgramDoes)
{
    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    const auto presets = createFactoryPresets();
    ASSERT_EQ(presets.size(), 23u);
    ASSERT_EQ(vst3->getNumPrograms(), 23);

    // Backwards, so that every load starts from another row's values, not from the defaults.
    for (int i = (int)presets.size() - 1; i >= 0; --i)
    {
        const auto& name = presets[(size_t)i].name;
        clap->presetLoadReports.clear();
        ASSERT_TRUE(loadFactory(*clap, name)) << name;
        vst3->setCurrentProgram(i);
        expectSameValues(*clap, *vst3, name);
        EXPECT_EQ(currentPreset(*clap), std::make_pair(name, juce::String("0")));
        ASSERT_EQ(clap->presetLoadReports.size(), 1u) << name;
        const auto& report = clap->presetLoadReports.front();
        EXPECT_TRUE(report.loaded) << name;
        EXPECT_EQ(report.locationKind, (uint32_t)CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
        EXPECT_EQ(report.loadKey, name);
    }
}

// A user file loads every value it holds, as the preset bar loads it, over whatever was set
// before; the bar then shows it by its file's name.
TEST_F(ClapPresetLoad, LoadsAUserPresetFileAsThePresetBarDoes)
{
    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    scramble(*vst3, 31);
    const auto file = saveUserPresetFrom(*vst3, "Warm Bus");
    ASSERT_TRUE(file.existsAsFile());

    ASSERT_TRUE(loadFactory(*clap, "Kick"));
    clap->presetLoadReports.clear();
    ASSERT_TRUE(loadFile(*clap, file));
    expectSameValues(*clap, *vst3, "Warm Bus");
    EXPECT_EQ(currentPreset(*clap), std::make_pair(juce::String("Warm Bus"), juce::String("0")));
    ASSERT_EQ(clap->presetLoadReports.size(), 1u);
    EXPECT_TRUE(clap->presetLoadReports.front().loaded);
    EXPECT_EQ(clap->presetLoadReports.front().location, file.getFullPathName());
}

// What cannot be loaded is reported to the host with a reason, and every value and the current
// preset stay as they were.
TEST_F(ClapPresetLoad, ReportsWhatItCannotLoadAndKeepsEveryValue)
{
    auto clap = createClap();
    ASSERT_TRUE(clap != nullptr);
    userPresetFolder().createDirectory();
    const auto damaged = userPresetFolder().getChildFile("Damaged.olvenmark-preset");
    ASSERT_TRUE(
        damaged.replaceWithText("<OlvenmarkPreset product=\"Olvenmark Channel Strip\" name=\"Damaged\">"
                                "<Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" val"));

    struct Case
    {
        const char* label;
        uint32_t kind;
        juce::String location, loadKey;
    };
    const std::vector<Case> cases = {
        {"damaged file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, damaged.getFullPathName(), {}},
        {"missing file",
         CLAP_PRESET_DISCOVERY_LOCATION_FILE,
         userPresetFolder().getChildFile("Gone.olvenmark-preset").getFullPathName(),
         {}},
        {"relative path", CLAP_PRESET_DISCOVERY_LOCATION_FILE, "Damaged.olvenmark-preset", {}},
        {"unknown factory preset", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, {}, "No Such Preset"},
        {"factory preset without a key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, {}, {}},
        {"unknown location kind", 7, damaged.getFullPathName(), "Kick"},
    };

    ASSERT_TRUE(loadFactory(*clap, "Lead Vocal"));
    ClapEventList events;
    events.addParameterValue(0, clap->parameterId("Threshold"), 0.25);
    clap->flush(events);
    const auto before = clapValues(*clap);
    const auto presetBefore = currentPreset(*clap);
    EXPECT_EQ(presetBefore, std::make_pair(juce::String("Lead Vocal"), juce::String("1")));

    for (const auto& c : cases)
    {
        clap->presetLoadReports.clear();
        EXPECT_FALSE(clap->presetLoad->from_location(clap->plugin, c.kind,
                                                     c.location.isEmpty() ? nullptr : c.location.toRawUTF8(),
                                                     c.loadKey.isEmpty() ? nullptr : c.loadKey.toRawUTF8()))
            << c.label;
        ASSERT_EQ(clap->presetLoadReports.size(), 1u) << c.label;
        EXPECT_FALSE(clap->presetLoadReports.front().loaded) << c.label;
        EXPECT_TRUE(clap->presetLoadReports.front().message.isNotEmpty()) << c.label;
        EXPECT_EQ(clapValues(*clap), before) << c.label;
        EXPECT_EQ(currentPreset(*clap), presetBefore) << c.label;
    }
    EXPECT_TRUE(damaged.existsAsFile());
}

// Presets loaded between process calls reach the audio thread as the host's own changes do: the
// process calls allocate nothing, and the loaded values are what plays.
TEST_F(ClapPresetLoad, ProcessCallsAllocateNothingWhilePresetsLoad)
{
    auto clap = createClap();
    auto vst3 = createVst3();
    ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
    scramble(*vst3, 77);
    const auto file = saveUserPresetFrom(*vst3, "Scrambled");
    ASSERT_TRUE(clap->activate(48000.0, 512));

    const auto input = olvenmark::test::drumsOverNoise(512, 5);
    juce::AudioBuffer<float> block(2, 512);
    const ClapEventList noEvents;
    const juce::StringArray rows{"Kick", "Drum Bus", "Spoken / Podcast", "Cassette Lo-Fi"};
    long allocations = 0;
    int loads = 0;
    for (int b = 0; b < 48; ++b)
    {
        if (b % 3 == 0)
        {
            const auto loaded =
                b % 2 == 0 ? loadFactory(*clap, rows[(b / 6) % rows.size()]) : loadFile(*clap, file);
            ASSERT_TRUE(loaded) << b;
            ++loads;
        }
        block.makeCopyOf(input, true);
        const auto before = olvenmark::test::allocationsOnThisThread();
        ASSERT_EQ(clap->process(block, noEvents), CLAP_PROCESS_CONTINUE);
        // The first calls may set up what the framework makes on first use on this thread.
        if (b >= 4)
            allocations += olvenmark::test::allocationsOnThisThread() - before;
        ASSERT_TRUE(olvenmark::test::allFinite(block)) << b;
    }
    EXPECT_EQ(loads, 16);
    EXPECT_EQ(allocations, 0);
}
// The discovery provider in this process, as a host's indexer calls it for the files of the user's
// folder: a preset is named by its file, and a file that cannot be loaded, or that the preset bar
// does not list, is reported to the indexer and not indexed.
TEST_F(ClapPresetLoad, DiscoveryReportsTheFilesItCannotIndex)
{
    const auto* factory = module->presetDiscovery;
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->count(factory), 1u);

    struct Indexed
    {
        juce::StringArray names, errors, locations;
    } indexed;

    clap_preset_discovery_indexer_t indexer{};
    indexer.clap_version = CLAP_VERSION;
    indexer.name = "Olvenmark test indexer";
    indexer.indexer_data = &indexed;
    indexer.declare_filetype = [](const clap_preset_discovery_indexer_t*,
                                  const clap_preset_discovery_filetype_t*) { return true; };
    indexer.declare_location =
        [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l)
    {
        static_cast<Indexed*>(i->indexer_data)->locations.add(juce::String::fromUTF8(l->location));
        return true;
    };
    indexer.declare_soundpack = [](const clap_preset_discovery_indexer_t*,
                                   const clap_preset_discovery_soundpack_t*) { return true; };
    indexer.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void*
    { return nullptr; };

    const auto* descriptor = factory->get_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    const auto* provider = factory->create(factory, &indexer, descriptor->id);
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->init(provider));
    EXPECT_TRUE(indexed.locations.contains(userPresetFolder().getFullPathName()));

    clap_preset_discovery_metadata_receiver_t receiver{};
    receiver.receiver_data = &indexed;
    receiver.on_error = [](const clap_preset_discovery_metadata_receiver_t* r, int32_t, const char* message)
    { static_cast<Indexed*>(r->receiver_data)->errors.add(juce::String::fromUTF8(message)); };
    receiver.begin_preset =
        [](const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char*)
    {
        static_cast<Indexed*>(r->receiver_data)->names.add(juce::String::fromUTF8(name));
        return true;
    };
    receiver.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t*,
                                const clap_universal_plugin_id_t*) {};
    receiver.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_flags = [](const clap_preset_discovery_metadata_receiver_t*, uint32_t) {};
    receiver.add_creator = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_description = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp,
                                 clap_timestamp) {};
    receiver.add_feature = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {
    };

    const auto text = [](const juce::String& name)
    {
        return "<OlvenmarkPreset product=\"Olvenmark Channel Strip\" name=\"" + name +
               "\"><Parameters stateVersion=\"8\"/></OlvenmarkPreset>";
    };
    ASSERT_TRUE(userPresetFolder().createDirectory().wasOk());
    const auto good = userPresetFolder().getChildFile("Kick Too.olvenmark-preset");
    ASSERT_TRUE(good.replaceWithText(text("Kick")));
    const auto damaged = userPresetFolder().getChildFile("Damaged.olvenmark-preset");
    ASSERT_TRUE(damaged.replaceWithText(text("Damaged").dropLastCharacters(20)));
    const auto nested = userPresetFolder().getChildFile("Old/Nested.olvenmark-preset");
    ASSERT_TRUE(nested.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(nested.replaceWithText(text("Nested")));

    struct Case
    {
        juce::String location;
        bool indexes;
    };
    for (const auto& c : std::vector<Case>{{good.getFullPathName(), true},
                                           {damaged.getFullPathName(), false},
                                           {nested.getFullPathName(), false},
                                           {"Kick Too.olvenmark-preset", false}})
    {
        indexed.names.clear();
        indexed.errors.clear();
        const auto result = provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                   c.location.toRawUTF8(), &receiver);
        EXPECT_EQ(result, c.indexes) << c.location;
        EXPECT_EQ(indexed.names.joinIntoString("|"), c.indexes ? "Kick Too" : "") << c.location;
        EXPECT_EQ(indexed.errors.isEmpty(), c.indexes) << c.location;
    }
    EXPECT_TRUE(damaged.existsAsFile());
    provider->destroy(provider);
}
} // namespace
