// The built CLAP bundle as clap-info, the CLAP project's own command-line loader, reads it: the
// descriptor, the ports, the parameters against the parameter table, the latency and the state,
// and the presets its preset-discovery factory lists for a host's browser.
#include "common/JuceTestEnvironment.h"
#include "presets/store/FactoryPresets.h"
#include "processor/parameters/ParameterTable.h"

#include <clap/factory/preset-discovery.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// clap-info's report on the bundle, as JSON (a void var when it could not be had). options: what
// to ask for; home: the home folder clap-info runs with (empty: the test's own).
juce::var clapInfoReport(const juce::StringArray& options = {"--note-ports", "false"},
                         const juce::File& home = {})
{
    // The report goes to a temporary .json file that is deleted when this function returns, so it
    // is parsed here, before that happens; the child's stdout and stderr serve only as the failure
    // message.
    juce::TemporaryFile json(".json");
    juce::ChildProcess process;
    juce::StringArray command;
    // With a home folder given, clap-info runs under env with HOME set to it, so the plug-in looks
    // for its user preset folder under that folder and not under the test's own home.
    if (home != juce::File())
        command.addArray({"env", "HOME=" + home.getFullPathName()});
    command.add(OLVENMARK_CLAP_INFO);
    command.addArray(options);
    // clap-info takes the output file after -o and the bundle path last.
    command.addArray({"-o", json.getFile().getFullPathName(), OLVENMARK_CLAP_BINARY});
    // A process that cannot start returns a void var with no failure recorded here; the callers
    // then fail on their isObject check.
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // The output is read before the wait so that it can be shown if clap-info fails.
    const auto output = process.readAllProcessOutput();
    // A run longer than 60 seconds or any non-zero exit code is a test failure, and the report is
    // void.
    if (!process.waitForProcessToFinish(60000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << "clap-info failed: " << output;
        return {};
    }
    // Output that does not parse as JSON also comes back as a non-object, which the tests'
    // isObject checks catch.
    return juce::JSON::parse(json.getFile());
}

// Shown when the test is skipped because the build passed an empty clap-info path.
constexpr const char* clapInfoMissing =
    "clap-info was not given: configure with -DOLVENMARK_CLAP_INFO=<clap-info executable> (scripts/test.sh "
    "builds "
    "it and passes it)";

TEST(ClapInfo, ReadsTheStripsDescriptorPortsParametersLatencyAndState)
{
    // The clap-info path is a compile-time definition; when it is empty the test is skipped, not
    // failed.
    if (juce::String(OLVENMARK_CLAP_INFO).isEmpty())
        GTEST_SKIP() << clapInfoMissing;

    // The default options turn the note-port report off; ports, parameters, latency and state are
    // still read.
    const auto report = clapInfoReport();
    ASSERT_TRUE(report.isObject());
    EXPECT_EQ((int)report["plugin_count"], 1);
    const auto* plugins = report["plugins"].getArray();
    ASSERT_TRUE(plugins != nullptr && plugins->size() == 1);
    const auto& plugin = plugins->getReference(0);

    const auto& descriptor = plugin["descriptor"];
    EXPECT_EQ(descriptor["id"].toString(), "com.olvenmark.channelstrip");
    EXPECT_EQ(descriptor["name"].toString(), "Olvenmark Channel Strip");
    EXPECT_EQ(descriptor["vendor"].toString(), "Olvenmark DSP");
    EXPECT_EQ(descriptor["version"].toString(), "1.2.0");
    juce::StringArray features;
    if (const auto* list = descriptor["features"].getArray())
        for (const auto& f : *list)
            features.add(f.toString());
    // The features are joined in order, so both the set and the order of the descriptor's features
    // must match.
    EXPECT_EQ(features.joinIntoString(" "), "audio-effect mixing equalizer compressor distortion stereo");

    const auto& extensions = plugin["extensions"];
    const auto& ports = extensions["clap.audio-ports"];
    for (const auto* direction : {"input", "output"})
    {
        const juce::String d(direction);
        // The keys are built from the direction, e.g. "input-port-count" and "input-ports", and
        // each direction must have exactly one stereo port.
        EXPECT_EQ((int)ports[juce::Identifier(d + "-port-count")], 1) << direction;
        const auto* list = ports[juce::Identifier(d + "-ports")].getArray();
        ASSERT_TRUE(list != nullptr && list->size() == 1) << direction;
        EXPECT_EQ((int)list->getReference(0)["channel-count"], 2) << direction;
        EXPECT_EQ(list->getReference(0)["port-type"].toString(), "stereo") << direction;
    }

    const auto& params = extensions["clap.params"];
    EXPECT_EQ((int)params["param-count"], 47);
    const auto* infos = params["param-info"].getArray();
    ASSERT_NE(infos, nullptr);
    const auto& table = parameterTable();
    // Parameters are matched by index, so the plug-in must list them in the parameter table's
    // order; a reordering fails here even with the same names.
    ASSERT_EQ((size_t)infos->size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table[i];
        const auto& info = infos->getReference((int)i);
        EXPECT_EQ(info["name"].toString(), entry.name) << i;
        const auto& values = info["values"];
        // Hosts see the same plain 0 ... 1 values a VST3 host sees.
        EXPECT_EQ((double)values["min"], 0.0) << entry.name;
        EXPECT_EQ((double)values["max"], 1.0) << entry.name;
        // The table's default is in plain units, so it is normalised through the entry's range
        // before it is compared with the 0 ... 1 value clap-info reports.
        const auto expectedDefault = entry.range.convertTo0to1(entry.defaultValue);
        EXPECT_NEAR((double)values["default"], expectedDefault, 1e-6) << entry.name;
        // The current value must equal the default, so the instance clap-info reads holds no
        // change.
        EXPECT_NEAR((double)values["current"], expectedDefault, 1e-6) << entry.name;
        juce::StringArray flags;
        if (const auto* list = info["flags"].getArray())
            for (const auto& f : *list)
                flags.add(f.toString());
        // Only the entry whose id is masterBypass may carry the bypass flag, and every parameter
        // must be automatable.
        EXPECT_EQ(flags.contains("bypass"), entry.id == "masterBypass") << entry.name;
        EXPECT_TRUE(flags.contains("auto")) << entry.name;
    }

    // At the rate clap-info activates the plug-in with, 48 kHz: the cut filters' and the
    // oversampler's delays and the limiter's lookahead.
    EXPECT_TRUE((bool)extensions["clap.latency"]["implemented"]);
    EXPECT_EQ((int)extensions["clap.latency"]["latency"], 60 + 288 + 72);
    EXPECT_TRUE((bool)extensions["clap.state"]["implemented"]);
    // More than 100 bytes written shows that saving produced a real state, not an empty stream.
    EXPECT_GT((int)extensions["clap.state"]["bytes-written"], 100);
}
// A var that is not an array gives an empty list, so a missing field compares as an empty string.
juce::StringArray strings(const juce::var& list)
{
    juce::StringArray result;
    if (const auto* array = list.getArray())
        for (const auto& item : *array)
            result.add(item.toString());
    return result;
}

// A host's browser, through clap-info's preset crawl (which creates no plug-in): one provider with
// the 23 factory presets inside the plug-in and the user's folder, found under the home folder as
// the plug-in finds it. The user files are named by their files, and a damaged one is left out
// and left as it was.
TEST(ClapInfo, ListsTheFactoryPresetsAndTheUsersPresetFilesForAHostsBrowser)
{
    if (juce::String(OLVENMARK_CLAP_INFO).isEmpty())
        GTEST_SKIP() << clapInfoMissing;

    // A new Uuid per run gives a home folder no earlier run has left presets in.
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("olvenmark-clap-info-home-" + juce::Uuid().toString());
    const auto folder = home.getChildFile(".config/Olvenmark DSP/Presets/Channel Strip");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto preset = [](const juce::String& name)
    {
        return "<OlvenmarkPreset product=\"Olvenmark Channel Strip\" name=\"" + name +
               "\"><Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" "
               "value=\"3\"/></Parameters></OlvenmarkPreset>";
    };
    ASSERT_TRUE(folder.getChildFile("Warm Bus.olvenmark-preset").replaceWithText(preset("Warm Bus")));
    // The file name and the name inside differ on purpose: the listing must show "My Kick", the
    // file's name, not "Kick".
    ASSERT_TRUE(folder.getChildFile("My Kick.olvenmark-preset").replaceWithText(preset("Kick")));
    // Dropping the last 40 characters cuts off the closing tags, so this file is XML that cannot
    // be parsed.
    const auto damagedText = preset("Broken").dropLastCharacters(40);
    const auto damaged = folder.getChildFile("Broken.olvenmark-preset");
    ASSERT_TRUE(damaged.replaceWithText(damagedText));

    const auto report = clapInfoReport({"--preset-discovery"}, home);
    // The damaged file is read back before the home folder is deleted, to show that the crawl left
    // its text unchanged.
    EXPECT_EQ(damaged.loadFileAsString(), damagedText);
    // The folder is deleted before any ASSERT below can return early, so a failing run leaves
    // nothing behind.
    home.deleteRecursively();
    ASSERT_TRUE(report.isObject());

    const auto& discovery = report["preset-discovery"];
    EXPECT_TRUE((bool)discovery["implements-preset-discovery"]);
    const auto* providers = discovery["providers"].getArray();
    ASSERT_TRUE(providers != nullptr && providers->size() == 1);
    const auto* locations = providers->getReference(0)["locations"].getArray();
    // Exactly two locations: the plug-in's own factory content first, then the user's folder.
    ASSERT_TRUE(locations != nullptr && locations->size() == 2);

    const auto& factory = locations->getReference(0);
    EXPECT_EQ((int)factory["kind"], CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ((int)factory["flags"], CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    // Each listed preset is matched by index to the factory rows, so the order must match too, and
    // a row's name is also its load key.
    const auto rows = createFactoryPresets();
    const auto* factoryPresets = factory["presets"].getArray();
    ASSERT_NE(factoryPresets, nullptr);
    ASSERT_EQ(rows.size(), 23u);
    ASSERT_EQ((size_t)factoryPresets->size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& listed = factoryPresets->getReference((int)i);
        EXPECT_EQ(listed["name"].toString(), rows[i].name);
        EXPECT_EQ(listed["load_key"].toString(), rows[i].name);
        EXPECT_EQ(strings(listed["creators"]).joinIntoString("|"), "Olvenmark DSP") << rows[i].name;
        // A factory preset's only feature is its row's category.
        EXPECT_EQ(strings(listed["features"]).joinIntoString("|"), rows[i].category) << rows[i].name;
        EXPECT_EQ((int)listed["flags"], CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT) << rows[i].name;
        const auto* ids = listed["plugin_ids"].getArray();
        ASSERT_TRUE(ids != nullptr && ids->size() == 1) << rows[i].name;
        EXPECT_EQ(ids->getReference(0)["abi"].toString(), "clap");
        EXPECT_EQ(ids->getReference(0)["id"].toString(), "com.olvenmark.channelstrip");
    }

    const auto& user = locations->getReference(1);
    EXPECT_EQ((int)user["kind"], CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    EXPECT_EQ((int)user["flags"], CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    // The user location is the folder path itself, as found under the given home.
    EXPECT_EQ(user["location"].toString(), folder.getFullPathName());
    juce::StringArray userNames;
    // A missing presets array leaves the names empty, which then fails the comparison below.
    if (const auto* userPresets = user["presets"].getArray())
    {
        for (const auto& listed : *userPresets)
        {
            userNames.add(listed["name"].toString());
            EXPECT_EQ((int)listed["flags"], CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
            const auto* ids = listed["plugin_ids"].getArray();
            ASSERT_TRUE(ids != nullptr && ids->size() == 1);
            EXPECT_EQ(ids->getReference(0)["id"].toString(), "com.olvenmark.channelstrip");
        }
    }
    // The crawl's order is the file system's.
    userNames.sort(true);
    // "Broken" must be absent: the damaged file is left out of the listing.
    EXPECT_EQ(userNames.joinIntoString("|"), "My Kick|Warm Bus");
}
} // namespace
