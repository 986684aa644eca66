#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// The render tool's file side: reading an input file whole, and writing the result so that OUT
// only ever holds a complete file.
struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

// Reads an audio file (see acceptedAudioFormats()); mono or stereo only. Only regular files are
// opened, so a pipe or device given by mistake is refused at once instead of waiting for data.
// On failure returns nothing and sets error to one line naming the problem.
std::optional<AudioFile> readAudioFile(const juce::File& file, juce::String& error);

// Whether path names a regular file (or a link to one): not a folder, pipe, device or socket.
bool isRegularFile(const juce::File& file);

// The memory a render of frames of audio needs, roughly: the input as floats, the stream the
// processor runs over (the input plus the tail) and the result.
juce::int64 renderMemoryBytes(int channels, juce::int64 frames);

// A byte count for people: "640 MB", "12.3 GB".
juce::String memoryText(juce::int64 bytes);

// The samples of audio that are not finite numbers (NaN or infinite), counted over every channel,
// and where the first of them is: the earliest frame, and the lowest channel in that frame.
struct NonFiniteSamples
{
    juce::int64 count = 0;
    int firstFrame = -1;
    int firstChannel = -1;
};
NonFiniteSamples findNonFiniteSamples(const juce::AudioBuffer<float>& audio);

// The file a result for out goes to: out itself, or, when out is a symbolic link, the file the link
// points to (followed to the end of a chain of links), so the result is written through the link
// and the link stays. Checks that the file can be made there: the folder exists, the name is one
// the file system takes, the place is not a folder, and it can be written. On failure returns
// nothing and sets error to one line saying why.
std::optional<juce::File> outputTarget(const juce::File& out, juce::String& error);

// A WAV result on its way to OUT. open() creates a hidden temporary file with a short name beside
// OUT's target (see outputTarget) at once, so an output that cannot be written is found before a
// long render; write() fills it with 32-bit float samples, or 16- or 24-bit integer ones (bits 16,
// 24 or 32), checks every write, the final flush and the file's complete size, and only then moves
// it over the target, giving it the mode the target had. An interrupted or failed run never leaves
// a partial or empty OUT behind (a previous OUT stays as it was), and the temporary file goes with
// the object, or with the process when it is ended by SIGINT, SIGTERM or SIGHUP (see
// removeTemporaryFilesOnSignals).
class OutputFile
{
public:
    explicit OutputFile(const juce::File& out);
    ~OutputFile();

    bool open(juce::String& error);
    bool write(const juce::AudioBuffer<float>& audio, double sampleRate, int bits, juce::String& error);

private:
    juce::File out, target, temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    int cleanupSlot = -1;

    void removeTemporary();
    JUCE_DECLARE_NON_COPYABLE(OutputFile)
};

// Installs handlers for SIGINT, SIGTERM (and SIGHUP where it exists) that delete every temporary
// output file still open and then end the process as the signal would have.
void removeTemporaryFilesOnSignals();
