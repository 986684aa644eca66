// The built CLAP bundle as clap-info, the CLAP project's own command-line loader, reads it: the
// descriptor, the ports, the parameters against the parameter table, the latency and the state.
#include "common/JuceTestEnvironment.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// clap-info's report on the bundle, as JSON (a void var when it could not be had).
juce::var clapInfoReport()
{
    juce::TemporaryFile json(".json");
    juce::ChildProcess process;
    const juce::StringArray command{
        OLVENMARK_CLAP_INFO,  "--note-ports", "false", "-o", json.getFile().getFullPathName(),
        OLVENMARK_CLAP_BINARY};
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(60000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << "clap-info failed: " << output;
        return {};
    }
    return juce::JSON::parse(json.getFile());
}

TEST(ClapInfo, ReadsTheStripsDescriptorPortsParametersLatencyAndState)
{
    if (juce::String(OLVENMARK_CLAP_INFO).isEmpty())
        GTEST_SKIP()
            << "clap-info was not given: configure with -DOLVENMARK_CLAP_INFO=<clap-info executable> "
               "(scripts/test.sh builds it and passes it)";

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
    EXPECT_EQ(features.joinIntoString(" "), "audio-effect mixing equalizer compressor distortion stereo");

    const auto& extensions = plugin["extensions"];
    const auto& ports = extensions["clap.audio-ports"];
    for (const auto* direction : {"input", "output"})
    {
        const juce::String d(direction);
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
        const auto expectedDefault = entry.range.convertTo0to1(entry.defaultValue);
        EXPECT_NEAR((double)values["default"], expectedDefault, 1e-6) << entry.name;
        EXPECT_NEAR((double)values["current"], expectedDefault, 1e-6) << entry.name;
        juce::StringArray flags;
        if (const auto* list = info["flags"].getArray())
            for (const auto& f : *list)
                flags.add(f.toString());
        EXPECT_EQ(flags.contains("bypass"), entry.id == "masterBypass") << entry.name;
        EXPECT_TRUE(flags.contains("auto")) << entry.name;
    }

    // At the rate clap-info activates the plug-in with, 48 kHz: the cut filters' and the
    // oversampler's delays and the limiter's lookahead.
    EXPECT_TRUE((bool)extensions["clap.latency"]["implemented"]);
    EXPECT_EQ((int)extensions["clap.latency"]["latency"], 60 + 288 + 72);
    EXPECT_TRUE((bool)extensions["clap.state"]["implemented"]);
    EXPECT_GT((int)extensions["clap.state"]["bytes-written"], 100);
}
} // namespace
