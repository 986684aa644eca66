#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Runs the built olvenmark_render (OLVENMARK_RENDER_TOOL) as a user would, with stdout and stderr
// captured separately into files, so a test sees exactly what the user sees on each stream.
struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;

    juce::StringArray errLines() const
    {
        juce::StringArray lines;
        lines.addLines(err.trimEnd());
        lines.removeEmptyStrings();
        return lines;
    }
};

inline ToolRun runRenderTool(const juce::StringArray& arguments, const juce::File& workingFolder)
{
    const auto outFile = workingFolder.getNonexistentChildFile("stdout", ".txt");
    const auto errFile = workingFolder.getNonexistentChildFile("stderr", ".txt");
    std::vector<std::string> storage{OLVENMARK_RENDER_TOOL};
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
    posix_spawn_file_actions_addopen(&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The tool resolves relative paths against its working folder: the test's folder.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.getFullPathName().toRawUTF8());
    pid_t pid = 0;
    const auto spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    ToolRun run;
    if (spawned != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
    outFile.deleteFile();
    errFile.deleteFile();
    return run;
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
