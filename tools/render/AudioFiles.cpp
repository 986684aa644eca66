#include "AudioFiles.h"

#include <limits>

namespace
{
void registerReadableFormats(juce::AudioFormatManager& formats)
{
    // The basic formats of this build: WAV and AIFF (FLAC and Ogg are compiled out).
    formats.registerBasicFormats();
}
} // namespace

juce::String readableFormatList()
{
    juce::AudioFormatManager formats;
    registerReadableFormats(formats);
    juce::StringArray names;
    for (auto* format : formats)
        names.add(format->getFormatName());
    return names.joinIntoString(", ");
}

std::optional<AudioFile> readAudioFile(const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    if (!file.exists())
    {
        error = "Input file not found: " + path;
        return std::nullopt;
    }
    if (file.isDirectory())
    {
        error = "Input is a folder, not an audio file: " + path;
        return std::nullopt;
    }
    if (juce::FileInputStream probe(file); !probe.openedOk())
    {
        error = "Input file cannot be read (" + probe.getStatus().getErrorMessage() + "): " + path;
        return std::nullopt;
    }

    juce::AudioFormatManager formats;
    registerReadableFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        error = "Input is not a readable audio file (unsupported or damaged format; this build reads " +
                readableFormatList() + "): " + path;
        return std::nullopt;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "Input has " + juce::String(reader->numChannels) +
                " channels; the strip takes mono or stereo only: " + path;
        return std::nullopt;
    }
    if (!(reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
    {
        error = "Input has an unusable sample rate (" + juce::String(reader->sampleRate) + " Hz): " + path;
        return std::nullopt;
    }
    if (reader->lengthInSamples <= 0)
    {
        error = "Input holds no audio: " + path;
        return std::nullopt;
    }
    // Leave room for the latency and tail appended after the input.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
    {
        error = "Input is too long to render in one piece: " + path;
        return std::nullopt;
    }
    // A header that promises more data than the file holds is damaged, not short.
    const auto bytesPerFrame = static_cast<juce::int64>(reader->numChannels) * reader->bitsPerSample / 8;
    if (bytesPerFrame > 0 && reader->lengthInSamples * bytesPerFrame > file.getSize())
    {
        error = "Input is damaged (its header promises more audio than the file holds): " + path;
        return std::nullopt;
    }

    AudioFile result;
    result.sampleRate = reader->sampleRate;
    const auto length = static_cast<int>(reader->lengthInSamples);
    result.audio.setSize(static_cast<int>(reader->numChannels), length);
    if (!reader->read(&result.audio, 0, length, 0, true, reader->numChannels > 1))
    {
        error = "Input could not be read to the end (damaged file?): " + path;
        return std::nullopt;
    }
    return result;
}

bool writeWavFile(const juce::File& out, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                  juce::String& error)
{
    const auto path = out.getFullPathName();
    const auto folder = out.getParentDirectory();
    if (out.isDirectory())
    {
        error = "Output is a folder: " + path;
        return false;
    }
    if (!folder.isDirectory())
    {
        error = "Output folder does not exist: " + folder.getFullPathName();
        return false;
    }

    const juce::TemporaryFile temporary(out, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
        {
            error = "Output cannot be written (no permission?): " + path;
            return false;
        }
        // 32 bits per sample is written as IEEE float. The writer owns the stream once it exists.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
        if (writer != nullptr)
            stream.release();
        if (writer == nullptr)
        {
            error = "Output format not possible (" + juce::String(bits) + "-bit WAV): " + path;
            return false;
        }
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        {
            error = "Output could not be written completely (disk full?): " + path;
            return false;
        }
    }
    // The writer finishes the header and closes the file when it goes; a write that failed on the
    // way shows as a short file.
    const auto dataBytes =
        static_cast<juce::int64>(audio.getNumSamples()) * audio.getNumChannels() * bits / 8;
    if (temporary.getFile().getSize() < dataBytes)
    {
        error = "Output could not be written completely (disk full?): " + path;
        return false;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "Output could not be moved into place: " + path;
        return false;
    }
    return true;
}
