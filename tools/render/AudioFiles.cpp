#include "AudioFiles.h"

#include "AudioFileScan.h"
#include "processor/parameters/NumberText.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>

#if JUCE_WINDOWS
#include <cstdio>
#include <cwchar>
#else
#include <unistd.h>
#endif

namespace
{
// The temporary output files open at this moment, for the signal handler. Each is a fixed slot
// the handler can read without locking or allocating: the path is written before the slot is
// armed and the slot disarmed before it is reused.
#if JUCE_WINDOWS
using PathCharacter = wchar_t;
#else
using PathCharacter = char;
#endif
constexpr int cleanupSlotCount = 64;
constexpr size_t pathCapacity = 4096;

struct CleanupSlot
{
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    PathCharacter path[pathCapacity] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the slots");
CleanupSlot cleanupSlots[cleanupSlotCount];

int claimCleanupSlot(const juce::File& file)
{
#if JUCE_WINDOWS
    const auto path = file.getFullPathName().toWideCharPointer();
    const auto length = std::wcslen(path);
#else
    const auto path = file.getFullPathName().toRawUTF8();
    const auto length = std::strlen(path);
#endif
    if (length >= pathCapacity)
        return -1;
    for (int i = 0; i < cleanupSlotCount; ++i)
    {
        auto& slot = cleanupSlots[i];
        bool expected = false;
        if (!slot.taken.compare_exchange_strong(expected, true))
            continue;
        std::copy(path, path + length + 1, slot.path);
        slot.armed.store(true);
        return i;
    }
    return -1;
}

void releaseCleanupSlot(int index)
{
    if (index < 0)
        return;
    cleanupSlots[index].armed.store(false);
    cleanupSlots[index].taken.store(false);
}

extern "C" void removeTemporaryFilesAndEnd(int signalNumber)
{
    for (auto& slot : cleanupSlots)
        if (slot.armed.load())
        {
#if JUCE_WINDOWS
            _wremove(slot.path);
#else
            ::unlink(slot.path);
#endif
        }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

juce::String problemLine(const AudioScanResult& scan, const juce::String& path)
{
    using Problem = AudioScanResult::Problem;
    const auto& layout = scan.layout;
    switch (scan.problem)
    {
    case Problem::none:
        break;
    case Problem::notAudio:
        return "Input is not a readable audio file (" +
               (scan.detail.isEmpty() ? juce::String() : scan.detail + "; ") + "this tool reads " +
               acceptedAudioFormats() + "): " + path;
    case Problem::unsupported:
        return "Input is " + scan.detail + ", which this tool does not read (it reads " +
               acceptedAudioFormats() + "): " + path;
    case Problem::damaged:
        return "Input is damaged (" + scan.detail + "): " + path;
    case Problem::noAudio:
        return "Input holds no audio: " + path;
    case Problem::channels:
        return "Input has " + juce::String(layout.channels) +
               " channels; the strip takes mono or stereo only: " + path;
    case Problem::rate:
        return "Input has an unusable sample rate (" + NumberText::shortDecimal(layout.sampleRate) +
               " Hz): " + path;
    }
    return {};
}

std::unique_ptr<juce::AudioFormatReader> readerFor(const AudioFileLayout& layout, juce::InputStream* stream)
{
    if (layout.container == AudioFileLayout::Container::wav)
        return std::unique_ptr<juce::AudioFormatReader>(juce::WavAudioFormat().createReaderFor(stream, true));
    return std::unique_ptr<juce::AudioFormatReader>(juce::AiffAudioFormat().createReaderFor(stream, true));
}
} // namespace

bool isRegularFile(const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::u8path(file.getFullPathName().toStdString()),
                                            error);
}

juce::int64 renderMemoryBytes(int channels, juce::int64 frames)
{
    return 3 * static_cast<juce::int64>(channels) * frames * static_cast<juce::int64>(sizeof(float));
}

juce::String memoryText(juce::int64 bytes)
{
    if (bytes >= 10'000'000'000)
        return juce::String(bytes / 1'000'000'000) + " GB";
    if (bytes >= 1'000'000'000)
        return NumberText::fixed(static_cast<double>(bytes) / 1.0e9, 1) + " GB";
    return juce::String((bytes + 999'999) / 1'000'000) + " MB";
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
    // Opening a pipe waits for a writer, and a device may never end: neither is an audio file.
    if (!isRegularFile(file))
    {
        error = "Input is not a regular file (a pipe, device or socket), so it is not read: " + path;
        return std::nullopt;
    }
    juce::FileInputStream in(file);
    if (!in.openedOk())
    {
        error = "Input file cannot be read (" + in.getStatus().getErrorMessage() + "): " + path;
        return std::nullopt;
    }

    const auto scan = scanAudioStream(in, in.getTotalLength());
    if (scan.problem != AudioScanResult::Problem::none)
    {
        error = problemLine(scan, path);
        return std::nullopt;
    }
    const auto& layout = scan.layout;
    // Leave room for the latency and tail appended after the input.
    if (layout.frames > std::numeric_limits<int>::max() / 2)
    {
        error = "Input is too long to render in one piece: " + path;
        return std::nullopt;
    }
    const auto needed = layout.dataBytes + renderMemoryBytes(layout.channels, layout.frames);
    const auto installed = static_cast<juce::int64>(juce::SystemStats::getMemorySizeInMegabytes()) << 20;
    if (installed > 0 && needed > installed)
    {
        error = "Input is too large to render in memory (it needs about " + memoryText(needed) +
                ", this machine has " + memoryText(installed) + "): " + path;
        return std::nullopt;
    }

    try
    {
        // The framework reads the audio from a copy that holds nothing but a minimal header and
        // the audio itself.
        auto bytes = canonicalHeader(layout);
        const auto headerSize = bytes.getSize();
        bytes.setSize(headerSize + static_cast<size_t>(layout.dataBytes));
        if (!in.setPosition(layout.dataOffset))
            throw std::runtime_error("seek");
        for (juce::int64 done = 0; done < layout.dataBytes;)
        {
            const auto n = static_cast<int>(std::min<juce::int64>(layout.dataBytes - done, 1 << 26));
            if (in.read(static_cast<char*>(bytes.getData()) + headerSize + done, n) != n)
            {
                error =
                    "Input could not be read to the end (" + in.getStatus().getErrorMessage() + "): " + path;
                return std::nullopt;
            }
            done += n;
        }

        auto reader = readerFor(layout, new juce::MemoryInputStream(bytes, false));
        if (reader == nullptr || static_cast<int>(reader->numChannels) != layout.channels ||
            reader->lengthInSamples != layout.frames ||
            !(reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        {
            error = "Input is not a readable audio file (its format chunk is not usable): " + path;
            return std::nullopt;
        }

        AudioFile result;
        result.sampleRate = reader->sampleRate;
        const auto length = static_cast<int>(layout.frames);
        result.audio.setSize(layout.channels, length);
        // Cleared first, so that nothing but decoded audio can ever reach the output.
        result.audio.clear();
        if (!reader->read(&result.audio, 0, length, 0, true, layout.channels > 1))
        {
            error = "Input could not be read to the end (damaged file?): " + path;
            return std::nullopt;
        }
        return result;
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to read the input (it needs about " + memoryText(needed) + "): " + path;
    }
    catch (const std::runtime_error&)
    {
        error = "Input could not be read to the end: " + path;
    }
    return std::nullopt;
}

OutputFile::OutputFile(const juce::File& outFile) : out(outFile) {}

OutputFile::~OutputFile()
{
    forgetTemporary();
}

void OutputFile::forgetTemporary()
{
    stream.reset();
    temporary.reset(); // deletes the file unless it was moved into place
    releaseCleanupSlot(cleanupSlot);
    cleanupSlot = -1;
}

bool OutputFile::open(juce::String& error)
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

    temporary = std::make_unique<juce::TemporaryFile>(out, juce::TemporaryFile::useHiddenFile);
    // Armed before the file exists, so no moment is left in which a signal would miss it.
    cleanupSlot = claimCleanupSlot(temporary->getFile());
    stream = temporary->getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        forgetTemporary();
        error = "Output cannot be written (no permission?): " + path;
        return false;
    }
    return true;
}

bool OutputFile::write(const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                       juce::String& error)
{
    const auto path = out.getFullPathName();
    jassert(stream != nullptr);
    if (stream == nullptr)
    {
        error = "Output was not opened: " + path;
        return false;
    }
    {
        // 32 bits per sample is written as IEEE float. The writer owns the stream once it exists.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            forgetTemporary();
            error = "Output format not possible (" + juce::String(bits) + "-bit WAV): " + path;
            return false;
        }
        stream.release();
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        {
            writer.reset();
            forgetTemporary();
            error = "Output could not be written completely (disk full?): " + path;
            return false;
        }
    }
    // The writer finishes the header and closes the file when it goes; a write that failed on the
    // way shows as a short file.
    const auto& written = temporary->getFile();
    const auto dataBytes =
        static_cast<juce::int64>(audio.getNumSamples()) * audio.getNumChannels() * bits / 8;
    if (written.getSize() < dataBytes)
    {
        forgetTemporary();
        error = "Output could not be written completely (disk full?): " + path;
        return false;
    }
    // A replaced OUT keeps its mode (a private 0600 result stays private).
    if (isRegularFile(out))
    {
        std::error_code ignored;
        const auto target = std::filesystem::u8path(path.toStdString());
        std::filesystem::permissions(std::filesystem::u8path(written.getFullPathName().toStdString()),
                                     std::filesystem::status(target, ignored).permissions(),
                                     std::filesystem::perm_options::replace, ignored);
    }
    const auto moved = temporary->overwriteTargetFileWithTemporary();
    forgetTemporary();
    if (!moved)
    {
        error = "Output could not be moved into place: " + path;
        return false;
    }
    return true;
}

void removeTemporaryFilesOnSignals()
{
    std::signal(SIGINT, removeTemporaryFilesAndEnd);
    std::signal(SIGTERM, removeTemporaryFilesAndEnd);
#ifdef SIGHUP
    std::signal(SIGHUP, removeTemporaryFilesAndEnd);
#endif
}
