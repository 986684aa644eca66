// The built LV2 bundle as Debian's own LV2 tools read it: lilv's lv2ls and lv2info (lilv-utils),
// serd's Turtle reader (serdi) and the LV2 validator (lv2-dev's lv2_validate over sordi's
// sord_validate). They run as separate processes with LV2_PATH pointing at the build, so they see
// exactly what a host installed from Debian sees. scripts/setup-deps.sh installs them.
#include "common/JuceTestEnvironment.h"
#include "common/ParameterHost.h"
#include "presets/store/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <set>

namespace
{
struct ToolRun
{
    bool started = false;
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

ToolRun runTool(const juce::StringArray& arguments)
{
    ToolRun run;
    juce::ChildProcess process;
    run.started = process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (!run.started)
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = (int)process.getExitCode();
    return run;
}

const char* const missingTools = "Debian's LV2 tools are missing: run scripts/setup-deps.sh";

// One triple of N-Triples text as serdi writes it: <subject> <predicate> object .
struct Triple
{
    juce::String subject, predicate, object; // IRIs without brackets; literals without quotes or type
};

std::vector<Triple> parseNTriples(const juce::String& text)
{
    std::vector<Triple> triples;
    for (auto line : juce::StringArray::fromLines(text))
    {
        line = line.trim();
        if (!line.startsWithChar('<') || !line.endsWith(" ."))
            continue;
        Triple t;
        t.subject = line.substring(1).upToFirstOccurrenceOf(">", false, false);
        auto rest = line.fromFirstOccurrenceOf("> ", false, false).trimStart();
        t.predicate = rest.substring(1).upToFirstOccurrenceOf(">", false, false);
        rest = rest.fromFirstOccurrenceOf("> ", false, false).dropLastCharacters(2).trim();
        if (rest.startsWithChar('"'))
            t.object = rest.substring(1).upToLastOccurrenceOf("\"", false, false);
        else
            t.object = rest.removeCharacters("<>");
        triples.push_back(t);
    }
    return triples;
}

class Lv2HostTools : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Only the build's LV2 folder: nothing installed in ~/.lv2 or the system can stand in for it.
        setenv("LV2_PATH", bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
    }

    static juce::File bundle() { return juce::File(OLVENMARK_LV2_BUNDLE); }

    static std::map<juce::String, juce::RangedAudioParameter*> parametersById(ParameterHost& host)
    {
        std::map<juce::String, juce::RangedAudioParameter*> result;
        for (auto* p : host.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                result[ranged->getParameterID()] = ranged;
        return result;
    }
};

TEST_F(Lv2HostTools, Lv2lsListsTheUri)
{
    const auto run = runTool({"lv2ls"});
    ASSERT_TRUE(run.started) << missingTools;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(juce::StringArray::fromLines(run.output.trim()), juce::StringArray(OLVENMARK_LV2_URI));
}

TEST_F(Lv2HostTools, Lv2infoShowsLatencyBypassAndTheFactoryPresets)
{
    const auto run = runTool({"lv2info", OLVENMARK_LV2_URI});
    ASSERT_TRUE(run.started) << missingTools;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines(run.output);

    // Ports are printed as blocks: "Port N:", then "Key: value" fields (a value may continue on
    // the following lines) up to a blank line. The presets are listed one per line.
    std::map<juce::String, std::map<juce::String, juce::String>> portsBySymbol;
    std::map<juce::String, juce::String> port;
    juce::String lastKey;
    juce::StringArray presets;
    bool inPresets = false;
    const auto finishPort = [&]
    {
        if (port.count("Symbol") != 0)
            portsBySymbol[port["Symbol"]] = port;
        port.clear();
    };
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (inPresets && line.startsWith("\t ") && trimmed.isNotEmpty())
        {
            presets.add(trimmed);
            continue;
        }
        inPresets = trimmed.startsWith("Presets:");
        if (trimmed.isEmpty())
            finishPort();
        else if (trimmed.startsWith("Port ") && trimmed.endsWithChar(':'))
        {
            finishPort();
            port["Index"] = trimmed.fromFirstOccurrenceOf(" ", false, false).dropLastCharacters(1);
        }
        else if (port.empty())
            continue;
        else if (trimmed.startsWith("http"))
            port[lastKey] += " " + trimmed;
        else
        {
            lastKey = trimmed.upToFirstOccurrenceOf(":", false, false);
            port[lastKey] = trimmed.fromFirstOccurrenceOf(":", false, false).trim();
        }
    }
    finishPort();

    // The author's homepage is the maker's address the URI is built on.
    const auto makerAddress = juce::String(OLVENMARK_LV2_URI).upToLastOccurrenceOf("/plugins/", false, false);
    EXPECT_TRUE(run.output.contains("Author Homepage:   " + makerAddress + "\n")) << run.output;

    ASSERT_EQ(portsBySymbol.count("latency"), 1u) << run.output;
    ASSERT_EQ(portsBySymbol.count("enabled"), 1u) << run.output;
    auto& latency = portsBySymbol["latency"];
    EXPECT_TRUE(run.output.contains("Has latency:       yes, reported by port " + latency["Index"]))
        << run.output;
    EXPECT_EQ(latency["Designation"], "http://lv2plug.in/ns/lv2core#latency");
    EXPECT_TRUE(latency["Type"].contains("lv2core#ControlPort") &&
                latency["Type"].contains("lv2core#OutputPort"))
        << latency["Type"];
    EXPECT_TRUE(latency["Properties"].contains("lv2core#reportsLatency")) << latency["Properties"];
    auto& enabled = portsBySymbol["enabled"];
    EXPECT_EQ(enabled["Designation"], "http://lv2plug.in/ns/lv2core#enabled");
    EXPECT_EQ(enabled["Default"].getDoubleValue(), 1.0);

    // The host's preset list is the factory set, each once.
    juce::StringArray factoryNames;
    for (const auto& preset : createFactoryPresets())
        factoryNames.add(preset.name);
    ASSERT_EQ(factoryNames.size(), 23);
    ASSERT_EQ(presets.size(), 23) << run.output;
    presets.sort(false);
    factoryNames.sort(false);
    EXPECT_EQ(presets, factoryNames);
}

// JUCE's LV2 client declares parameters as lv2:Parameter properties (patch:writable), which hosts
// set through the atom port, rather than as control ports. The bundle's data, read as serd reads
// it, carries the plug-in's own names, ranges and defaults for all of them.
TEST_F(Lv2HostTools, BundleDeclaresEveryParameterWithItsRangeAndDefault)
{
    const auto run = runTool(
        {"serdi", "-i", "turtle", "-o", "ntriples", bundle().getChildFile("dsp.ttl").getFullPathName()});
    ASSERT_TRUE(run.started) << missingTools;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto triples = parseNTriples(run.output);

    const juce::String uri(OLVENMARK_LV2_URI);
    const juce::String lv2("http://lv2plug.in/ns/lv2core#");
    std::map<juce::String, std::map<juce::String, juce::String>>
        declared; // parameter ID -> predicate -> object
    std::set<juce::String> writable;
    for (const auto& t : triples)
    {
        if (t.subject == uri && t.predicate == "http://lv2plug.in/ns/ext/patch#writable")
            writable.insert(t.object.fromFirstOccurrenceOf(uri + ":", false, false));
        if (t.predicate == "http://www.w3.org/1999/02/22-rdf-syntax-ns#type" && t.object == lv2 + "Parameter")
            declared[t.subject.fromFirstOccurrenceOf(uri + ":", false, false)];
    }
    for (const auto& t : triples)
    {
        const auto id = t.subject.fromFirstOccurrenceOf(uri + ":", false, false);
        if (declared.count(id) != 0)
            declared[id][t.predicate] = t.object;
    }

    ParameterHost host;
    const auto parameters = parametersById(host);
    ASSERT_EQ(parameters.size(), 47u);
    ASSERT_EQ(declared.size(), parameters.size());
    for (const auto& [id, parameter] : parameters)
    {
        SCOPED_TRACE(id.toStdString());
        ASSERT_EQ(declared.count(id), 1u);
        EXPECT_EQ(writable.count(id), 1u);
        auto& properties = declared[id];
        EXPECT_EQ(properties["http://www.w3.org/2000/01/rdf-schema#label"], parameter->getName(1024));
        const auto& range = parameter->getNormalisableRange();
        const auto tolerance = 1e-5 * std::max(1.0f, std::abs(range.end - range.start));
        EXPECT_NEAR(properties[lv2 + "minimum"].getDoubleValue(), range.start, tolerance);
        EXPECT_NEAR(properties[lv2 + "maximum"].getDoubleValue(), range.end, tolerance);
        EXPECT_NEAR(properties[lv2 + "default"].getDoubleValue(),
                    parameter->convertFrom0to1(parameter->getDefaultValue()), tolerance);
    }
}

// Debian's validator checks the bundle's data against the LV2 vocabulary. JUCE's LV2 client writes
// a few statements the vocabulary does not define, which no host relies on and which cannot be
// changed without patching JUCE; anything else it reports is a fault of the bundle.
TEST_F(Lv2HostTools, ValidatorFindsNothingBeyondJucesKnownStatements)
{
    // lv2_validate passes its arguments on unquoted, so the bundle is linked under a name without
    // spaces.
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto link = folder.getFile().getChildFile("strip.lv2");
    ASSERT_TRUE(bundle().createSymbolicLink(link, true));
    juce::StringArray arguments{"lv2_validate"};
    for (const auto* name : {"manifest.ttl", "dsp.ttl", "ui.ttl"})
        arguments.add(link.getChildFile(name).getFullPathName());
    const auto run = runTool(arguments);
    folder.getFile().deleteRecursively();
    ASSERT_TRUE(run.started) << missingTools;
    ASSERT_TRUE(run.output.contains("Found ")) << run.output;
    EXPECT_FALSE(run.output.contains("Skipping file " + folder.getFile().getFullPathName())) << run.output;

    const juce::String uri(OLVENMARK_LV2_URI);
    const auto known = [&uri](const juce::String& message, const juce::StringArray& triple)
    {
        const auto predicate = triple[1];
        const auto object = triple[2];
        // The plug-in is typed lv2:Plugin only, not also doap:Project.
        if (message.contains("doap#Project>"))
            return predicate.endsWith("doap#maintainer") || predicate.endsWith("doap#release");
        // Switches and choices carry lv2:toggled and lv2:enumeration, which the vocabulary keeps to ports.
        if (message.contains("lv2core#Port>"))
            return predicate == "http://lv2plug.in/ns/lv2core#portProperty";
        // The editor's description lists an interface and a feature under each other's headings.
        if (message.contains("lv2core#ExtensionData>"))
            return object == "http://lv2plug.in/ns/extensions/ui#noUserResize";
        if (message.contains("lv2core#Feature>"))
            return object == "http://lv2plug.in/ns/ext/options#interface";
        // Factory presets are stored as the program number under a key JUCE does not declare.
        if (message.startsWith("Use of undefined property") || message.endsWith("has no label"))
            return predicate == uri + ":Program";
        return false;
    };

    int errors = 0;
    const auto lines = juce::StringArray::fromLines(run.output);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (!line.startsWithIgnoreCase("error:") && !line.startsWithIgnoreCase("warning:"))
            continue;
        ++errors;
        juce::StringArray triple;
        for (int j = i + 1; j < lines.size() && (lines[j].startsWith(" ") || lines[j].isEmpty()); ++j)
            if (lines[j].trim().isNotEmpty())
                triple.add(lines[j].trim());
        const auto message = line.fromFirstOccurrenceOf(":", false, false).trim();
        EXPECT_TRUE(known(message, triple)) << line << "\n" << triple.joinIntoString("\n");
    }
    EXPECT_TRUE(run.output.contains("Found " + juce::String(errors) + " errors")) << run.output;
}
} // namespace
