// What the open editor costs while audio runs: loads the built VST3 bundle through JUCE's hosting,
// plays a signal through it in real time on an audio thread, and measures the process's CPU time
// with the editor closed and then open and shown, each over the same stretch of wall-clock time.
// The editor's share is the process time minus the audio thread's own, as a percentage of one core,
// and beside it what the display server (the X server DISPLAY names) spends meanwhile.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" olvenmark_editor_load [--seconds=10] [--signal=silence|music]
//   xvfb-run -a -s "-screen 0 1920x1080x24" olvenmark_editor_load_in_process [--seconds=10] [--signal=...]
//
// The two are built from this file: the first hosts the bundle through JUCE's plug-in hosting (a
// library of the tests and tools, never in the plug-in), the second links the plug-in's shared
// code, which carries no hosting; one process cannot hold both builds of the framework.
#include "support/BareXServer.h"
#include "support/MessageLoop.h"

#if OLVENMARK_EDITOR_LOAD_IN_PROCESS
#include "processor/WrenfoldStripAudioProcessor.h"
#endif

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1.0e-6;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1.0e-9;
}

// The display server the windows draw on (the X server DISPLAY names, found by its display number
// on its command line), whose CPU time counts towards what an open editor costs.
class DisplayServer
{
public:
    DisplayServer()
    {
        const auto display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
        const auto number =
            display.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(".", false, false);
        if (number.isEmpty())
            return;

        for (const auto& entry :
             juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto pid = entry.getFile().getFileName();
            if (!pid.containsOnly("0123456789"))
                continue;
            // The arguments, each ended by a zero byte.
            juce::MemoryBlock commandLine;
            entry.getFile().getChildFile("cmdline").loadFileAsData(commandLine);
            juce::StringArray arguments;
            const auto* bytes = static_cast<const char*>(commandLine.getData());
            for (size_t start = 0, i = 0; i < commandLine.getSize(); ++i)
                if (bytes[i] == 0)
                {
                    arguments.add(juce::String::fromUTF8(bytes + start, static_cast<int>(i - start)));
                    start = i + 1;
                }
            if (arguments.isEmpty())
                continue;
            const auto program = juce::File::createFileWithoutCheckingPath(arguments[0]).getFileName();
            if ((program == "Xvfb" || program == "Xorg" || program == "X") &&
                arguments.contains(":" + number))
            {
                stat = entry.getFile().getChildFile("stat");
                name = program + " (pid " + pid + ")";
                break;
            }
        }
    }

    bool found() const { return stat.existsAsFile(); }
    juce::String describe() const { return name; }

    // User and system time the server has used, in seconds (0 when it was not found).
    double cpuSeconds() const
    {
        // Fields 14 and 15 of /proc/<pid>/stat, after the command name in parentheses.
        const auto fields = juce::StringArray::fromTokens(
            stat.loadFileAsString().fromLastOccurrenceOf(")", false, false), " ", {});
        if (fields.size() < 14)
            return 0.0;
        const auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticks;
    }

private:
    juce::File stat;
    juce::String name;
};

// Plays blocks through the plug-in at the pace a sound card would ask for them.
class AudioThread
{
public:
    AudioThread(juce::AudioProcessor& p, bool music) : plugin(p), playMusic(music)
    {
        thread = std::thread([this] { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    double cpuSeconds() const { return cpu.load(); }

private:
    void run()
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        std::int64_t n = 0;

        for (std::int64_t b = 0; running; ++b)
        {
            for (int i = 0; i < block; ++i, ++n)
            {
                const auto t = static_cast<double>(n) / rate;
                const auto beat = std::fmod(t, 0.5);
                const auto s =
                    playMusic
                        ? static_cast<float>(0.25 * (0.35 + 0.65 * std::exp(-beat * 8.0)) *
                                             (std::sin(2.0 * juce::MathConstants<double>::pi * 80.0 * t) +
                                              std::sin(2.0 * juce::MathConstants<double>::pi * 400.0 * t)))
                        : 0.0f;
                buffer.setSample(0, i, s);
                buffer.setSample(1, i, s);
            }

            plugin.processBlock(buffer, midi);
            cpu = threadCpuSeconds();
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<std::int64_t>(
                                                      1.0e6 * static_cast<double>((b + 1) * block) / rate)));
        }
    }

    juce::AudioProcessor& plugin;
    const bool playMusic;
    std::atomic<bool> running{true};
    std::atomic<double> cpu{0.0};
    std::thread thread;
};

// The message loop as a host runs it: blocked until an event or a timer is due, not polling. A
// 100 ms timer of the host's own stands in for the rest of a host's user interface.
void runHostLoop(double seconds)
{
    struct HostTimer : juce::Timer
    {
        void timerCallback() override {}
    } hostTimer;
    hostTimer.startTimer(100);
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::detail::dispatchNextMessageOnSystemQueue(false);
}

struct Measurement
{
    double otherThreadsPercent, audioPercent, displayServerPercent;
};

Measurement measure(const AudioThread& audio, double seconds)
{
    static const DisplayServer displayServer;
    const auto wall0 = juce::Time::getMillisecondCounterHiRes();
    const auto process0 = processCpuSeconds();
    const auto audio0 = audio.cpuSeconds();
    const auto server0 = displayServer.cpuSeconds();
    runHostLoop(seconds);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    const auto audioCpu = audio.cpuSeconds() - audio0;
    const auto otherCpu = processCpuSeconds() - process0 - audioCpu;
    const auto serverCpu = displayServer.cpuSeconds() - server0;
    return {100.0 * otherCpu / wall, 100.0 * audioCpu / wall, 100.0 * serverCpu / wall};
}

void describeDisplayServer()
{
    const DisplayServer server;
    std::cout << "  display server: "
              << (server.found() ? server.describe() : juce::String("not found (its time is left out)"))
              << "\n";
}

// A plain window of the editor's size: what the framework itself costs for any open window.
struct EmptyWindow : juce::Component
{
    explicit EmptyWindow(juce::Rectangle<int> size)
    {
        setOpaque(true);
        setBounds(size);
        addToDesktop(0);
        setVisible(true);
    }

    ~EmptyWindow() override { removeFromDesktop(); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

void print(const char* what, const Measurement& m)
{
    std::cout << "  " << what << ": " << m.otherThreadsPercent << " % of a core (audio thread "
              << m.audioPercent << " %), display server " << m.displayServerPercent << " %\n";
}

// What the open editor adds: this process's threads but audio, and the display server's work.
void printAdded(const char* what, const Measurement& without, const Measurement& with)
{
    const auto ours = with.otherThreadsPercent - without.otherThreadsPercent;
    const auto server = with.displayServerPercent - without.displayServerPercent;
    std::cout << "  " << what << " " << ours << " % of a core, and the display server " << server
              << " % more: " << ours + server << " % in all\n";
}

// The bundle as a host loads it: what the open editor adds, framework and VST3 plumbing included.
#if !OLVENMARK_EDITOR_LOAD_IN_PROCESS
int measureInHost(double seconds, bool music)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    const auto bundle =
        juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    format.findAllTypesForFile(types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        std::cerr << "No plug-in found in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }

    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);

    {
        AudioThread audio(*plugin, music);
        runHostLoop(1.0);
        const auto closed = measure(audio, seconds);

        std::unique_ptr<juce::AudioProcessorEditor> window(plugin->createEditorIfNeeded());
        window->setTopLeftPosition(0, 0);
        window->addToDesktop(0);
        window->setVisible(true);
        runHostLoop(2.0);
        const auto open = measure(audio, seconds);

        std::cout << "VST3 host, editor " << window->getWidth() << " x " << window->getHeight() << ", "
                  << (music ? "music" : "silence") << ", " << seconds << " s each; all threads but audio:\n";
        describeDisplayServer();
        print("editor closed", closed);
        print("editor open", open);
        printAdded("the open editor adds", closed, open);
        window.reset();
    }

    plugin->releaseResources();
    return 0;
}

#else
// The processor and editor in this process, against an empty window of the same size: what the
// editor's own timers and paints cost, apart from what any window costs the framework.
int measureInProcess(double seconds, bool music)
{
    WrenfoldStripAudioProcessor processor;
    processor.setPlayConfigDetails(2, 2, 48000.0, 512);
    processor.prepareToPlay(48000.0, 512);

    {
        AudioThread audio(processor, music);
        runHostLoop(1.0);
        const auto closed = measure(audio, seconds);

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        Measurement empty{}, open{};
        {
            EmptyWindow window(editor->getLocalBounds());
            runHostLoop(1.0);
            empty = measure(audio, seconds);
        }

        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        runHostLoop(2.0);
        open = measure(audio, seconds);

        std::cout << "in process, editor " << editor->getWidth() << " x " << editor->getHeight() << ", "
                  << (music ? "music" : "silence") << ", " << seconds << " s each; all threads but audio:\n";
        describeDisplayServer();
        print("no window", closed);
        print("empty window", empty);
        print("editor open", open);
        printAdded("the editor's own timers and paints add", empty, open);
        printAdded("the open editor adds", closed, open);
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    processor.releaseResources();
    return 0;
}
#endif
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::ArgumentList args(argc, argv);
    const auto seconds =
        args.containsOption("--seconds") ? args.getValueForOption("--seconds").getDoubleValue() : 10.0;
    const auto music = args.getValueForOption("--signal") == "music";
#if OLVENMARK_EDITOR_LOAD_IN_PROCESS
    return measureInProcess(seconds, music);
#else
    if (args.containsOption("--in-process"))
    {
        std::cerr << "The in-process measurement is olvenmark_editor_load_in_process, beside this tool.\n";
        return 2;
    }

    return measureInHost(seconds, music);
#endif
}
