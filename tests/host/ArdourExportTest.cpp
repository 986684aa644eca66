// The strip in a real DAW: Debian's Ardour builds a session headless with its own Lua API
// (tests/host/ardour/build-session.lua: a stereo track playing recorded pink noise through the
// built VST3 or LV2), exports it with its command-line exporter, and the export must null against
// olvenmark_render on the same recorded input with the same settings. Ardour compensates plug-in
// latency on export, so this checks the reported latency, the host's program and parameter calls
// and the sound in one comparison with a host that is not ours.
#include "common/JuceTestEnvironment.h"
#include "host/HostedInstance.h"
#include "processor/parameters/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
using olvenmark::test::differenceDb;
using olvenmark::test::vst3Bundle;

constexpr int recordedSeconds = 3;
// Where Debian's Ardour 7 keeps its libraries and helper programs (its wrapper scripts say so too).
constexpr const char* ardourLibraries = "/usr/lib/ardour7";

struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs a command with the test's own home folder (Ardour scans and caches plug-ins there, and
// keeps its configuration there) and LV2 path (only the built bundle, so that neither the user's
// nor the system's LV2 plug-ins are read), output and errors together, killed after `seconds`.
Run run(const juce::File& home, juce::StringArray command, int seconds)
{
    command.insert(0, "LV2_PATH=" + home.getChildFile(".lv2").getFullPathName());
    command.insert(0, "HOME=" + home.getFullPathName());
    command.insert(0, "env");
    command.insert(0, juce::String(seconds));
    command.insert(0, "timeout");
    juce::ChildProcess process;
    Run result;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(10000);
    result.exitCode = (int)process.getExitCode();
    return result;
}

// glibc's heap checks, which abort the host when its heap was damaged.
bool isHeapCheckAbort(const juce::String& output)
{
    for (const auto* message : {"double free or corruption", "corrupted size vs. prev_size",
                                "free(): invalid", "malloc(): ", "munmap_chunk()"})
        if (output.contains(message))
            return true;
    return false;
}

std::optional<juce::AudioBuffer<float>> readWav(const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return std::nullopt;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), 48000.0, (unsigned int)audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

double rms(const juce::AudioBuffer<float>& audio, int length)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            sum += (double)audio.getSample(c, i) * audio.getSample(c, i);
    return std::sqrt(sum / (audio.getNumChannels() * (double)length));
}

// One export of the session and how the strip's own render was set up to match it: the program
// Ardour chose as the host's preset, and the parameters it set through its controls (normalised, as
// Ardour hands them to a VST3) with the same values in the parameter's own units for the tool (and
// for the LV2, whose controls in Ardour are in those units).
struct Snapshot
{
    const char* name;
    const char* program;
    std::vector<std::tuple<const char*, float, const char*>> parameters; // name, normalised, --set
};

// The strip as Ardour knows it in each format: the name (or URI) it is inserted by, and how its
// controls' values are written.
struct Format
{
    const char* name; // as build-session.lua takes it
    const char* plugin;
    // A VST3's controls in Ardour are normalised and read the plug-in's own values. An LV2's are in
    // the parameter's units, and Ardour 7.3 holds in them only what it set itself in this process: it
    // takes no numeric value the plug-in reports, so after reopening they read 0 whatever the
    // plug-in holds (and Ardour pushes none of them back). What the reopened LV2 holds is read from
    // the state it saves again instead.
    bool normalisedControls;

    // The value of a snapshot's parameter as Ardour's control for it in this format holds it.
    float controlValue(float normalised, const char* set) const
    {
        return normalisedControls
                   ? normalised
                   : (float)juce::String(set).fromFirstOccurrenceOf("=", false, false).getDoubleValue();
    }
};

const Format vst3{"VST3", "Olvenmark Channel Strip", true};
const Format lv2{"LV2", OLVENMARK_LV2_URI, false};

const std::vector<Snapshot>& snapshots()
{
    // Wow and flutter are off in the snapshots that are compared with the tool: Ardour pre-rolls a
    // plug-in with latency before an export, labelling the pre-roll with the export's first timeline
    // position, so no plug-in can tell from the host where the recording starts, and the wow's phase
    // at that sample differs from an offline render's by the pre-roll. Everything else in the strip
    // is a function of its input and settings and must null. The untouched defaults (wow and flutter
    // at 25) are exported twice instead, and the two exports must be the same.
    static const std::vector<Snapshot> list{
        {"untouched", "", {}},
        {"defaults", "", {{"Wow / Flutter", 0.0f, "wowFlutter=0"}}},
        {"drumbus",
         "Drum Bus",
         {{"Saturation", 0.75f, "tapeSaturation=75"},
          {"Input", 0.625f, "inputGain=3"},
          {"Wow / Flutter", 0.0f, "wowFlutter=0"}}},
        {"vocal",
         "Lead Vocal",
         {{"Output", 0.25f, "outputGain=-6"},
          {"Compressor Mix", 0.5f, "compressorMix=50"},
          {"Wow / Flutter", 0.0f, "wowFlutter=0"}}},
    };
    return list;
}

// A session built for one format, and the pink noise its track recorded.
struct BuiltSession
{
    juce::File folder;
    juce::AudioBuffer<float> input;
    juce::File inputFile;
};

// The strip's own state as a saved snapshot holds it for the LV2: Ardour writes the LV2 state of
// each save into a folder of the session's (named in the snapshot's file), where the framework's
// wrapper keeps the plug-in's saved state as a base64 string.
std::unique_ptr<juce::XmlElement> savedLv2State(const juce::File& sessionFolder, const juce::String& snapshot)
{
    const auto session = juce::parseXML(sessionFolder.getChildFile(snapshot + ".ardour"));
    if (session == nullptr)
        return nullptr;
    const juce::XmlElement* processor = nullptr;
    if (const auto* routes = session->getChildByName("Routes"))
        for (const auto* route : routes->getChildWithTagNameIterator("Route"))
            for (const auto* candidate : route->getChildWithTagNameIterator("Processor"))
                if (candidate->getStringAttribute("type") == "lv2")
                    processor = candidate;
    if (processor == nullptr || processor->getChildByName("lv2") == nullptr)
        return nullptr;
    return olvenmark::test::lv2PluginState(
        sessionFolder.getChildFile("plugins")
            .getChildFile(processor->getStringAttribute("id"))
            .getChildFile(processor->getChildByName("lv2")->getStringAttribute("state-dir"))
            .getChildFile("state.ttl")
            .loadFileAsString());
}

class ArdourExport : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<juce::TemporaryFile>();
        ASSERT_TRUE(folder->getFile().createDirectory());
        home = folder->getFile().getChildFile("home");
        ASSERT_TRUE(home.getChildFile(".vst3").createDirectory());
        ASSERT_TRUE(home.getChildFile(".lv2").createDirectory());
        ASSERT_TRUE(vst3Bundle().createSymbolicLink(
            home.getChildFile(".vst3").getChildFile(vst3Bundle().getFileName()), true));
        // Ardour reads the LV2 path when it starts; no scan of its own is needed.
        const juce::File lv2Bundle(OLVENMARK_LV2_BUNDLE);
        ASSERT_TRUE(lv2Bundle.createSymbolicLink(
            home.getChildFile(".lv2").getChildFile(lv2Bundle.getFileName()), true));

        scanVst3();
    }

    // Ardour finds VST3s through its own scan cache in the home folder; its scanner fills it.
    static void scanVst3()
    {
        const auto scanned =
            run(home,
                {"env", "LD_LIBRARY_PATH=" + juce::String(ardourLibraries),
                 juce::String(ardourLibraries) + "/ardour-vst3-scanner", "-f",
                 home.getChildFile(".vst3").getChildFile(vst3Bundle().getFileName()).getFullPathName()},
                120);
        ASSERT_EQ(scanned.exitCode, 0) << scanned.output;
    }

    static void TearDownTestSuite()
    {
        sessions.clear();
        folder.reset();
    }

    // The session with the strip in `format`, built (every snapshot of snapshots()) the first time
    // a test asks for it; null, with the failure said, where Ardour could not build it.
    static const BuiltSession* session(const Format& format)
    {
        if (const auto found = sessions.find(format.name); found != sessions.end())
            return &found->second;
        BuiltSession built;
        build(format, built);
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        return &sessions.emplace(format.name, std::move(built)).first->second;
    }

    static void build(const Format& format, BuiltSession& session)
    {
        // Ardour names the session's folders after the session's own folder: one "session" for each
        // format, in a folder of its own.
        ASSERT_TRUE(folder->getFile().getChildFile(format.name).createDirectory());
        session.folder = folder->getFile().getChildFile(format.name).getChildFile("session");
        juce::StringArray command{"ardour7-lua",
                                  OLVENMARK_ARDOUR_SESSION_SCRIPT,
                                  session.folder.getFullPathName(),
                                  "session",
                                  format.name,
                                  format.plugin,
                                  juce::String(recordedSeconds)};
        for (const auto& snapshot : snapshots())
        {
            juce::StringArray fields{snapshot.name, snapshot.program};
            for (const auto& [name, normalised, set] : snapshot.parameters)
                fields.add(juce::String(name) + "=" + juce::String(format.controlValue(normalised, set)));
            command.add(fields.joinIntoString("|"));
        }
        // Ardour now and then does not find a VST3 its scanner has just cached (seen once in a
        // dozen builds): the scan and the build are tried again, three attempts in all, when that
        // is the failure.
        auto built = run(home, command, 300);
        for (int attempt = 2; attempt <= 3 && built.output.contains(juce::String("build-session: no ") +
                                                                    format.name + " called");
             ++attempt)
        {
            std::cout << "Ardour did not find the " << format.name << "; scanning and building again\n";
            if (&format == &vst3)
                scanVst3();
            session.folder.getParentDirectory().deleteRecursively();
            ASSERT_TRUE(session.folder.getParentDirectory().createDirectory());
            built = run(home, command, 300);
        }
        ASSERT_EQ(built.exitCode, 0) << built.output;
        for (const auto& snapshot : snapshots())
            ASSERT_TRUE(built.output.contains("build-session: saved " + juce::String(snapshot.name)))
                << built.output;

        // Ardour records each channel of the track into a file of its own.
        const auto files = session.folder.getChildFile("interchange/session/audiofiles");
        const auto lefts = files.findChildFiles(juce::File::findFiles, false, "*%L.wav");
        const auto rights = files.findChildFiles(juce::File::findFiles, false, "*%R.wav");
        ASSERT_TRUE(lefts.size() == 1 && rights.size() == 1) << "no recording in " << files.getFullPathName();
        const auto left = readWav(lefts[0]);
        const auto right = readWav(rights[0]);
        ASSERT_TRUE(left.has_value() && right.has_value());
        auto& input = session.input;
        input.setSize(2, left->getNumSamples());
        input.copyFrom(0, 0, *left, 0, 0, left->getNumSamples());
        input.copyFrom(1, 0, *right, 0, 0, right->getNumSamples());
        ASSERT_GT(input.getNumSamples(), (recordedSeconds - 1) * 48000);
        ASSERT_GT(rms(input, input.getNumSamples()), 0.01);
        session.inputFile = folder->getFile().getChildFile(juce::String("input-") + format.name + ".wav");
        ASSERT_TRUE(writeFloatWav(session.inputFile, input));
    }

    // Exports a snapshot through the master bus as 32-bit float. Debian's Ardour 7.3 now and then
    // aborts an export in its heap checks or hangs in it, with a pass-through plug-in as with the
    // strip (scripts/ardour-export-abort-rate.sh measures it: about one export in ten hangs). A hung
    // export never ends: its main thread takes a lock and then waits for the butler thread, which
    // is blocked taking a lock at the start of its transport work; no plug-in code is on either
    // stack. An export of these few seconds finishes in 3 to 7 s, so one still running after 45 s
    // has hung. Such an export is tried again, six attempts in all (three hangs in a row were
    // seen once in a full test run); any other failure fails at once.
    static std::optional<juce::AudioBuffer<float>>
    exportSnapshot(const BuiltSession& session, const juce::String& name, const juce::String& as)
    {
        constexpr int attempts = 6;
        const auto out = folder->getFile().getChildFile(as + "-ardour.wav");
        juce::StringArray hostFaults;
        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            out.deleteFile();
            const auto exported = run(home,
                                      {"ardour7-export", "-b", "float", "-o", out.getFullPathName(),
                                       session.folder.getFullPathName(), name},
                                      45);
            if (exported.exitCode == 0 && out.existsAsFile())
            {
                if (!hostFaults.isEmpty())
                    std::cout << "Ardour's export of " << name << " finished at attempt " << attempt
                              << " after: " << hostFaults.joinIntoString(", ") << "\n";
                return readWav(out);
            }
            if (exported.exitCode == 124)
                hostFaults.add("a hang");
            else if (isHeapCheckAbort(exported.output))
                hostFaults.add("an abort in the heap checks");
            else
            {
                ADD_FAILURE() << "Ardour's export of " << name << " failed with status " << exported.exitCode
                              << ":\n"
                              << exported.output;
                return std::nullopt;
            }
        }
        ADD_FAILURE() << "Ardour's export of " << name << " failed " << attempts
                      << " times: " << hostFaults.joinIntoString(", ");
        return std::nullopt;
    }

    static std::optional<juce::AudioBuffer<float>> render(const BuiltSession& session,
                                                          const Snapshot& snapshot)
    {
        const auto out = folder->getFile().getChildFile(session.folder.getParentDirectory().getFileName() +
                                                        "-" + snapshot.name + "-tool.wav");
        juce::StringArray command{OLVENMARK_RENDER_TOOL};
        if (*snapshot.program != 0)
            command.addArray({"--preset", snapshot.program});
        for (const auto& [name, normalised, set] : snapshot.parameters)
            command.addArray({"--set", set});
        command.addArray({session.inputFile.getFullPathName(), out.getFullPathName()});
        const auto rendered = run(home, command, 120);
        EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
        return readWav(out);
    }

    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline juce::File home;
    static inline std::map<juce::String, BuiltSession> sessions;
};

TEST_F(ArdourExport, NullsAgainstTheRenderToolAtTheDefaultsAndOnTwoPresets)
{
    const auto* session = ArdourExport::session(vst3);
    ASSERT_NE(session, nullptr);
    const auto& input = session->input;
    for (const auto& snapshot : snapshots())
    {
        if (juce::String(snapshot.name) == "untouched")
            continue;
        SCOPED_TRACE(snapshot.name);
        const auto exported = exportSnapshot(*session, snapshot.name, snapshot.name);
        const auto rendered = render(*session, snapshot);
        ASSERT_TRUE(exported.has_value() && rendered.has_value());
        ASSERT_EQ(exported->getNumChannels(), 2);
        // The export covers the session's range, the recording; the tool adds its tail after it.
        const auto length = input.getNumSamples();
        ASSERT_EQ(exported->getNumSamples(), length);
        ASSERT_GE(rendered->getNumSamples(), length);

        const auto null = differenceDb(*exported, *rendered, length);
        std::cout << snapshot.name << ": Ardour's export against olvenmark_render " << null << " dB\n";
        EXPECT_LT(null, -90.0);
        // The strip really ran in Ardour: its sound differs from the input it was given.
        EXPECT_GT(differenceDb(*exported, input, length), -40.0);
    }
}

// A session lives on after it is saved: the user reopens it in a new process, the host reads the
// controls, the session is saved again and later exported. Ardour hands a VST3 the session's last
// program before the saved state, and whatever copy of the values it keeps then is what it pushes
// back into the plug-in the first time anything reads a control; an LV2's saved state is restored
// into an instance that is already running. The values set after the program must survive all of
// that, and the reopened session must still sound as the tool renders those settings from its
// first sample. Two reopenings: the first reads and saves again, the second reads what was saved.
// (Ardour 7.3 restores an LV2's state before the instance first runs, in its exporter and in a
// session it loads alike, so a restore that glides is not heard here: the processor's own
// state-restore tests catch that.)
TEST_F(ArdourExport, ReopenedSessionsKeepTheValuesSetAfterTheProgramAndStillNull)
{
    for (const auto* format : {&vst3, &lv2})
    {
        SCOPED_TRACE(format->name);
        const auto* built = ArdourExport::session(*format);
        ASSERT_NE(built, nullptr);
        for (const auto& snapshot : snapshots())
        {
            if (*snapshot.program == 0)
                continue;
            SCOPED_TRACE(snapshot.name);
            // Each snapshot lives in a copy of the session: Ardour 7.3, saving one snapshot, deletes
            // the LV2 state folders of the session's other snapshots, which then reopen without
            // their plug-in's state.
            auto life = *built;
            const auto copy = folder->getFile().getChildFile(format->name).getChildFile(snapshot.name);
            ASSERT_TRUE(copy.createDirectory());
            life.folder = copy.getChildFile("session");
            ASSERT_TRUE(built->folder.copyDirectoryTo(life.folder));
            const auto* session = &life;
            for (const auto* save : {"1", "0"})
            {
                const auto reopened =
                    run(home,
                        {"ardour7-lua", OLVENMARK_ARDOUR_REOPEN_SCRIPT, session->folder.getFullPathName(),
                         snapshot.name, format->name, save},
                        120);
                ASSERT_EQ(reopened.exitCode, 0) << reopened.output;
                if (juce::String(save) == "1")
                {
                    ASSERT_TRUE(
                        reopened.output.contains("reopen-session: saved " + juce::String(snapshot.name)))
                        << reopened.output;
                }
                // Every control is read (that is what makes Ardour push its copy back); the ones the
                // snapshot set must read as set.
                for (const auto& entry : parameterTable())
                    EXPECT_TRUE(reopened.output.contains("reopen-session: " + entry.name + "="))
                        << entry.name << " was not read:\n"
                        << reopened.output;
                if (!format->normalisedControls)
                {
                    // The state as the reopened plug-in saved it (and, after the reopening that
                    // does not save, as the next one found it).
                    const auto state = savedLv2State(session->folder, snapshot.name);
                    ASSERT_NE(state, nullptr);
                    for (const auto& [name, normalised, set] : snapshot.parameters)
                    {
                        const auto id = juce::String(set).upToFirstOccurrenceOf("=", false, false);
                        const auto* saved = state->getChildByAttribute("id", id);
                        ASSERT_NE(saved, nullptr) << id;
                        EXPECT_NEAR(saved->getDoubleAttribute("value"), format->controlValue(normalised, set),
                                    1e-4)
                            << name << (juce::String(save) == "1" ? " saved again" : " reopened once more");
                    }
                    continue;
                }
                for (const auto& [name, normalised, set] : snapshot.parameters)
                {
                    const auto prefix = "reopen-session: " + juce::String(name) + "=";
                    const auto line = reopened.output.fromFirstOccurrenceOf(prefix, false, false)
                                          .upToFirstOccurrenceOf("\n", false, false);
                    ASSERT_TRUE(reopened.output.contains(prefix)) << reopened.output;
                    EXPECT_NEAR(line.replaceCharacter(',', '.').getDoubleValue(),
                                format->controlValue(normalised, set), 1e-4)
                        << name << (juce::String(save) == "1" ? " on reopening" : " after saving again");
                }
            }

            const auto exported = exportSnapshot(
                *session, snapshot.name, juce::String(format->name) + "-" + snapshot.name + "-reopened");
            const auto rendered = render(*session, snapshot);
            ASSERT_TRUE(exported.has_value() && rendered.has_value());
            const auto length = session->input.getNumSamples();
            ASSERT_EQ(exported->getNumSamples(), length);
            const auto null = differenceDb(*exported, *rendered, length);
            std::cout << format->name << " " << snapshot.name
                      << " reopened and saved again: Ardour's export against olvenmark_render " << null
                      << " dB\n";
            EXPECT_LT(null, -90.0);
        }
    }
}

// With wow and flutter running, the strip follows the host's transport: two exports of the same
// session are the same, however long the session stood before each.
TEST_F(ArdourExport, ExportsOfTheUntouchedDefaultsAreTheSameEveryTime)
{
    const auto* session = ArdourExport::session(vst3);
    ASSERT_NE(session, nullptr);
    const auto first = exportSnapshot(*session, "untouched", "untouched-1");
    const auto second = exportSnapshot(*session, "untouched", "untouched-2");
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_EQ(first->getNumSamples(), second->getNumSamples());
    EXPECT_LT(differenceDb(*first, *second, first->getNumSamples()), -200.0);
    EXPECT_GT(differenceDb(*first, session->input, session->input.getNumSamples()), -40.0);
}
} // namespace
