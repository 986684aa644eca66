#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Runs the built olvenmark_render (OLVENMARK_RENDER_TOOL) as a user would, with stdout and stderr
// captured separately into files, so a test sees exactly what the user sees on each stream.
struct ToolRun
{
    int exitCode = -1;     // -1 when the tool did not exit normally
    int endedBySignal = 0; // the signal that ended it, if one did
    bool timedOut = false;
    juce::String out, err;

    juce::StringArray errLines() const
    {
        juce::StringArray lines;
        lines.addLines(err.trimEnd());
        lines.removeEmptyStrings();
        return lines;
    }
};

struct ToolLaunch
{
    // stderr on a pseudo-terminal, as when a person runs the tool in a terminal.
    bool stderrOnTerminal = false;
    // A limit on the tool's address space (as "ulimit -v" sets it), 0 for none.
    juce::int64 addressSpaceBytes = 0;
    // How long the tool may take before the test gives up on it (a hang fails, not blocks, the
    // suite).
    double timeoutSeconds = 180.0;
};

// A running tool. wait() collects it; a test can signal it in between.
class ToolProcess
{
public:
    ToolProcess(const juce::StringArray& arguments, const juce::File& workingFolder,
                const ToolLaunch& launch = {})
        : settings(launch)
    {
        outFile = workingFolder.getNonexistentChildFile("stdout", ".txt");
        errFile = workingFolder.getNonexistentChildFile("stderr", ".txt");
        std::vector<std::string> storage;
        if (launch.addressSpaceBytes > 0)
        {
            // The shell sets the limit and then becomes the tool.
            storage = {"/bin/sh", "-c",
                       "ulimit -v " + std::to_string(launch.addressSpaceBytes / 1024) +
                           " && exec \"$0\" \"$@\""};
        }
        storage.push_back(OLVENMARK_RENDER_TOOL);
        for (const auto& a : arguments)
            storage.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string terminalName;
        if (launch.stderrOnTerminal)
        {
            terminal = posix_openpt(O_RDWR | O_NOCTTY);
            if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0)
            {
                terminalName = ptsname(terminal);
                fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
                posix_spawn_file_actions_addopen(&actions, 2, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
            }
        }
        if (terminalName.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The tool resolves relative paths against its working folder: the test's folder.
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.getFullPathName().toRawUTF8());
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ToolProcess()
    {
        if (pid > 0)
            wait();
        if (terminal >= 0)
            close(terminal);
    }

    pid_t processId() const { return pid; }

    ToolRun wait()
    {
        ToolRun run;
        if (pid <= 0)
            return run;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + settings.timeoutSeconds * 1000.0;
        int status = 0;
        for (;;)
        {
            readTerminal();
            const auto done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                run.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            juce::Thread::sleep(5);
        }
        pid = 0;
        readTerminal();
        run.exitCode = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.endedBySignal = !run.timedOut && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.out = outFile.loadFileAsString();
        run.err = settings.stderrOnTerminal
                      ? juce::String::fromUTF8(terminalText.data(), (int)terminalText.size())
                      : errFile.loadFileAsString();
        outFile.deleteFile();
        errFile.deleteFile();
        return run;
    }

private:
    ToolLaunch settings;
    juce::File outFile, errFile;
    pid_t pid = 0;
    int terminal = -1;
    std::string terminalText;

    void readTerminal()
    {
        if (terminal < 0)
            return;
        char buffer[4096];
        for (ssize_t n; (n = read(terminal, buffer, sizeof(buffer))) > 0;)
            terminalText.append(buffer, static_cast<size_t>(n));
    }
};

inline ToolRun runRenderTool(const juce::StringArray& arguments, const juce::File& workingFolder,
                             const ToolLaunch& launch = {})
{
    return ToolProcess(arguments, workingFolder, launch).wait();
}

// Writes samples as a WAV file (32-bit float unless bits says otherwise).
inline void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                     int bits = 32)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), rate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
}

struct ReadBack
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    unsigned int bits = 0;
    bool floatingPoint = false;
};

inline std::optional<ReadBack> readAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return std::nullopt;
    ReadBack result;
    result.rate = reader->sampleRate;
    result.bits = reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    return result;
}

// Music-like test material: decaying low bursts, a tone and some noise, different per channel.
inline juce::AudioBuffer<float> programme(int channels, int samples, double rate, juce::int64 seed = 5)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(seed);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = std::fmod(i / rate, 0.4);
        const auto burst = std::exp(-t * 9.0) * std::sin(juce::MathConstants<double>::twoPi * 70.0 * t);
        for (int c = 0; c < channels; ++c)
        {
            const auto tone =
                0.2 * std::sin(juce::MathConstants<double>::twoPi * (440.0 + 110.0 * c) * i / rate);
            buffer.setSample(c, i,
                             static_cast<float>(0.5 * burst + tone + 0.05 * (random.nextFloat() - 0.5f)));
        }
    }
    return buffer;
}
