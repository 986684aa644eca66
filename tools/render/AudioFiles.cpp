// Reading the input and writing the output of a render, the two ends that touch the user's files.
// They are one file because they share one concern end to end: a file is never half read or half
// written. The reader refuses what it cannot read whole (checked by the chunk scan first), and the
// writer writes into a temporary beside the target, which a signal handler removes if the run is
// cut short, then renames it over the target only once every sample is on disk. The signal
// handler's slots, the path helpers for both platforms and both ends use the same pieces.

#include "AudioFiles.h"

#include "AudioFileScan.h"
#include "processor/parameters/NumberText.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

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
        // The rate as the file holds it, to the last digit that sets it apart from an accepted one.
        return "Input has an unusable sample rate (" +
               (layout.container == AudioFileLayout::Container::wav ? NumberText::roundTrip(layout.sampleRate)
                                                                    : extendedFloatText(layout.aiffRate)) +
               " Hz; the tool takes 8000 to 768000 Hz): " + path;
    case Problem::ambiguous:
        return "Input is ambiguous: it holds two audio chunks (" + scan.detail +
               "), and either could be the audio: " + path;
    }
    return {};
}

// Paths as the file system takes them. On POSIX systems a name is bytes, and the framework's
// strings carry bytes that are not UTF-8 through unchanged, so a name in another encoding (a
// Latin-1 "caf\xe9.wav") is still found; all taking apart and putting together of paths is done
// here on those bytes, never by the characters the framework would decode from them.
std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::u8path(file.getFullPathName().toStdString());
}

juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File::createFileWithoutCheckingPath(
        juce::String(juce::CharPointer_UTF8(path.u8string().c_str())));
}

juce::String text(const std::filesystem::path& path)
{
    return fileOf(path).getFullPathName();
}

// The output stream the WAV writer writes through (it owns this one, not the file): it passes
// everything on and keeps a record of what was asked, which outlives the writer. A failed write is
// remembered, and the furthest byte written is the size the finished file must have: the file's
// own stream buffers its writes and does not report a failure in its last flush.
struct WriteRecord
{
    bool failed = false;
    juce::int64 extent = 0;
};

class RecordingStream final : public juce::OutputStream
{
public:
    RecordingStream(juce::FileOutputStream& destination, WriteRecord& record)
        : file(destination), written(record)
    {
    }

    void flush() override { file.flush(); }
    bool setPosition(juce::int64 position) override
    {
        const auto ok = file.setPosition(position);
        written.failed = written.failed || !ok;
        return ok;
    }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write(const void* data, size_t bytes) override
    {
        const auto end = file.getPosition() + static_cast<juce::int64>(bytes);
        const auto ok = file.write(data, bytes);
        written.failed = written.failed || !ok;
        written.extent = std::max(written.extent, end);
        return ok;
    }

private:
    juce::FileOutputStream& file;
    WriteRecord& written;
};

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

NonFiniteSamples findNonFiniteSamples(const juce::AudioBuffer<float>& audio)
{
    NonFiniteSamples found;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* samples = audio.getReadPointer(c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(samples[i]))
            {
                ++found.count;
                if (found.firstFrame < 0 || i < found.firstFrame)
                {
                    found.firstFrame = i;
                    found.firstChannel = c;
                }
            }
    }
    return found;
}

std::optional<juce::File> outputTarget(const juce::File& out, juce::String& error)
{
    namespace fs = std::filesystem;
    const auto given = out.getFullPathName();
    std::error_code failure;
    auto target = pathOf(out);
    // Written through a link: the link stays, the file it names gets the result. A chain is
    // followed as the system follows one, and a loop ends like the system's own limit.
    for (int links = 0; fs::is_symlink(fs::symlink_status(target, failure)); ++links)
    {
        auto next = fs::read_symlink(target, failure);
        if (failure || links == 40)
        {
            error = "Output is a link that cannot be followed (" +
                    (failure ? juce::String(failure.message()) : juce::String("too many levels of links")) +
                    "): " + given;
            return std::nullopt;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const auto status = fs::status(target, failure);
    if (failure && failure != std::errc::no_such_file_or_directory)
    {
        // Most often a name longer than the file system takes.
        error = "Output cannot be written there (" + juce::String(failure.message()) + "): " + given;
        return std::nullopt;
    }
    if (fs::is_directory(status))
    {
        error = "Output is a folder: " + given;
        return std::nullopt;
    }
    const auto folder = target.parent_path();
    if (!fs::is_directory(folder, failure))
    {
        error = "Output folder does not exist: " + text(folder);
        return std::nullopt;
    }
    const auto targetFile = fileOf(target);
    if (!fileOf(folder).hasWriteAccess() || (fs::exists(status) && !targetFile.hasWriteAccess()))
    {
        error = "Output cannot be written (no permission): " + given;
        return std::nullopt;
    }
    return targetFile;
}

OutputFile::OutputFile(const juce::File& outFile) : out(outFile) {}

OutputFile::~OutputFile()
{
    removeTemporary();
}

void OutputFile::removeTemporary()
{
    stream.reset();
    if (temporary != juce::File())
    {
        std::error_code ignored;
        std::filesystem::remove(pathOf(temporary), ignored);
        temporary = juce::File();
    }
    releaseCleanupSlot(cleanupSlot);
    cleanupSlot = -1;
}

bool OutputFile::open(juce::String& error)
{
    const auto found = outputTarget(out, error);
    if (!found)
        return false;
    target = *found;

    // A short hidden name of its own beside the target, whatever the target's name: a name derived
    // from it would pass the file system's limit for names that the target itself keeps within.
    const auto folder = pathOf(target).parent_path();
    std::random_device device;
    std::filesystem::path candidate;
    std::error_code failure;
    do
    {
        const auto number = (static_cast<juce::uint64>(device()) << 32) ^ static_cast<juce::uint64>(device());
        candidate =
            folder /
            (".olvenmark-render-" +
             juce::String::toHexString(static_cast<juce::int64>(number)).paddedLeft('0', 16).toStdString() +
             ".tmp");
    } while (std::filesystem::exists(std::filesystem::symlink_status(candidate, failure)));
    temporary = fileOf(candidate);

    // Armed before the file exists, so no moment is left in which a signal would miss it.
    cleanupSlot = claimCleanupSlot(temporary);
    stream = std::make_unique<juce::FileOutputStream>(temporary);
    if (stream->failedToOpen())
    {
        error = "Output cannot be written (" + stream->getStatus().getErrorMessage() +
                "): " + out.getFullPathName();
        removeTemporary();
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
    auto incomplete = [&](const juce::String& why)
    {
        removeTemporary();
        error = "Output could not be written completely (" + why + "); nothing was written to " + path;
        return false;
    };

    WriteRecord record;
    {
        // 32 bits per sample is written as IEEE float. The writer finishes the header when it goes.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new RecordingStream(*stream, record), sampleRate,
                                static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            removeTemporary();
            error = "Output format not possible (" + juce::String(bits) + "-bit WAV): " + path;
            return false;
        }
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            record.failed = true;
    }
    // The last buffered bytes reach the file here, and the file is synced to the disk.
    stream->flush();
    const auto status = stream->getStatus();
    stream.reset();
    if (record.failed || status.failed())
        return incomplete(status.failed() ? status.getErrorMessage() : juce::String("disk full?"));

    // The file must hold every byte the writer wrote: a write cut short by a full disk in the
    // final flush shows only here.
    const auto dataBytes =
        static_cast<juce::int64>(audio.getNumSamples()) * audio.getNumChannels() * bits / 8;
    std::error_code failure;
    const auto size = static_cast<juce::int64>(std::filesystem::file_size(pathOf(temporary), failure));
    if (failure || record.extent < dataBytes || size != record.extent)
        return incomplete("it holds " + juce::String(failure ? 0 : size) + " of " +
                          juce::String(std::max(record.extent, dataBytes)) + " bytes; disk full?");

    // A replaced OUT keeps its mode (a private 0600 result stays private).
    const auto targetPath = pathOf(target);
    if (isRegularFile(target))
    {
        std::error_code ignored;
        std::filesystem::permissions(pathOf(temporary),
                                     std::filesystem::status(targetPath, ignored).permissions(),
                                     std::filesystem::perm_options::replace, ignored);
    }
    std::filesystem::rename(pathOf(temporary), targetPath, failure);
    if (failure)
    {
        removeTemporary();
        error = "Output could not be moved into place (" + juce::String(failure.message()) + "): " + path;
        return false;
    }
    // Moved: the name is no longer the temporary file's to remove.
    temporary = juce::File();
    removeTemporary();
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
