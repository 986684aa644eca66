#include "AudioFileScan.h"

#include "processor/parameters/NumberText.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using Problem = AudioScanResult::Problem;

AudioScanResult failure(Problem problem, const juce::String& detail = {})
{
    AudioScanResult result;
    result.problem = problem;
    result.detail = detail;
    return result;
}

bool isId(const unsigned char* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

// A four-character code as text, with anything unprintable shown as "?".
juce::String fourCharacters(const unsigned char* bytes)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text << (bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '?');
    return text;
}

juce::uint16 le16(const unsigned char* p)
{
    return static_cast<juce::uint16>(p[0] | (p[1] << 8));
}
juce::uint32 le32(const unsigned char* p)
{
    return static_cast<juce::uint32>(p[0]) | (static_cast<juce::uint32>(p[1]) << 8) |
           (static_cast<juce::uint32>(p[2]) << 16) | (static_cast<juce::uint32>(p[3]) << 24);
}
juce::uint16 be16(const unsigned char* p)
{
    return static_cast<juce::uint16>((p[0] << 8) | p[1]);
}
juce::uint32 be32(const unsigned char* p)
{
    return (static_cast<juce::uint32>(p[0]) << 24) | (static_cast<juce::uint32>(p[1]) << 16) |
           (static_cast<juce::uint32>(p[2]) << 8) | static_cast<juce::uint32>(p[3]);
}
void putLe16(juce::MemoryOutputStream& out, int v)
{
    out.writeShort(static_cast<short>(v));
}
void putLe32(juce::MemoryOutputStream& out, juce::int64 v)
{
    out.writeInt(static_cast<int>(static_cast<juce::uint32>(v)));
}
void putBe16(juce::MemoryOutputStream& out, int v)
{
    out.writeShortBigEndian(static_cast<short>(v));
}
void putBe32(juce::MemoryOutputStream& out, juce::int64 v)
{
    out.writeIntBigEndian(static_cast<int>(static_cast<juce::uint32>(v)));
}

// Reads exactly n bytes at position, or fails.
bool readAt(juce::InputStream& stream, juce::int64 position, void* destination, int n)
{
    return stream.setPosition(position) && stream.read(destination, n) == n;
}

bool integerDepth(int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The 80-bit extended float AIFF stores its rate in, as the nearest double: NaN, infinities,
// negative and subnormal values come through as what they are (or as 0 or infinity where the
// double's range ends), so the range check refuses them all.
double extendedToDouble(const unsigned char* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const auto exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    double magnitude;
    if (exponent == 0x7fff)
        magnitude = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::quiet_NaN();
    else
        magnitude = std::ldexp(static_cast<double>(mantissa), std::max(exponent, 1) - 16383 - 63);
    return negative ? -magnitude : magnitude;
}

juce::String wavCodeName(int code)
{
    switch (code)
    {
    case 0x0002:
        return "ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0050:
        return "MPEG";
    case 0x0055:
        return "MP3";
    default:
        return "format code 0x" + juce::String::toHexString(code).paddedLeft('0', 4);
    }
}

// The checks shared by both containers once the format is known.
AudioScanResult checkedLayout(const AudioFileLayout& layout, juce::int64 audioBytesAvailable)
{
    if (layout.channels < 1 || layout.channels > 2)
    {
        auto result = failure(Problem::channels);
        result.layout = layout;
        return result;
    }
    if (!(layout.sampleRate >= 8000.0 && layout.sampleRate <= 768000.0))
    {
        auto result = failure(Problem::rate);
        result.layout = layout;
        return result;
    }
    if (layout.dataBytes > audioBytesAvailable)
        return failure(Problem::damaged, "its header promises more audio than the file holds");
    if (layout.frames <= 0)
        return failure(Problem::noAudio);
    AudioScanResult result;
    result.layout = layout;
    return result;
}

AudioScanResult scanWav(juce::InputStream& stream, juce::int64 start, juce::int64 end)
{
    // Chunks follow the 12-byte RIFF header, each an id, a little-endian size and the payload,
    // padded to an even length. The RIFF size itself is not trusted (writers that stream often
    // leave it wrong): the walk ends at the real end of the stream. It stops as soon as the
    // format and the audio are found, so whatever follows the audio (metadata, or a chunk cut
    // short by a copy that stopped early) is never read. Only the chunk headers after the audio are
    // walked, to find a second audio chunk: with two, either could be the audio, so the file is
    // refused rather than one of them picked by the order of the chunks. A chunk after the audio
    // that runs past the end ends the walk; the audio before it is whole.
    std::optional<AudioFileLayout> format;
    std::optional<juce::int64> dataStart, dataSize;
    for (auto position = start + 12; position + 8 <= end;)
    {
        unsigned char header[8];
        if (!readAt(stream, position, header, 8))
            break;
        const auto size = static_cast<juce::int64>(le32(header + 4));
        const auto payload = position + 8;
        if (isId(header, "data"))
        {
            if (dataStart)
                return failure(Problem::ambiguous, "'data'");
            if (payload + size > end)
                return failure(Problem::damaged, "its header promises more audio than the file holds");
            dataStart = payload;
            dataSize = size;
        }
        else if (payload + size > end)
        {
            if (format && dataStart)
                break;
            return failure(Problem::notAudio, "its '" + fourCharacters(header) +
                                                  "' chunk claims more bytes than the file holds");
        }
        else if (isId(header, "fmt ") && !format)
        {
            if (size < 16)
                return failure(Problem::notAudio, "its format chunk is too short");
            unsigned char fmt[40] = {};
            if (!readAt(stream, payload, fmt, static_cast<int>(std::min<juce::int64>(size, 40))))
                return failure(Problem::notAudio, "its format chunk cannot be read");

            AudioFileLayout layout;
            layout.container = AudioFileLayout::Container::wav;
            auto code = static_cast<int>(le16(fmt));
            layout.channels = le16(fmt + 2);
            layout.sampleRate = le32(fmt + 4);
            const auto blockAlign = static_cast<int>(le16(fmt + 12));
            layout.bitsPerSample = le16(fmt + 14);
            if (code == 0xfffe)
            {
                // The extensible format names its real format in the first two bytes of a
                // sub-format GUID whose other fourteen bytes are fixed.
                static const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                           0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
                if (size < 40 || std::memcmp(fmt + 26, guidTail, sizeof(guidTail)) != 0)
                    return failure(Problem::unsupported, "extensible WAV of an unknown sub-format");
                code = le16(fmt + 24);
            }
            const auto bits = juce::String(layout.bitsPerSample) + "-bit";
            if (code == 1)
            {
                if (!integerDepth(layout.bitsPerSample))
                    return failure(Problem::unsupported, bits + " integer WAV");
            }
            else if (code == 3)
            {
                if (layout.bitsPerSample != 32)
                    return failure(Problem::unsupported, bits + " float WAV");
                layout.floatingPoint = true;
            }
            else
            {
                return failure(Problem::unsupported, "WAV compressed as " + wavCodeName(code));
            }
            // (Only for counts the tool takes: a count it refuses is reported as such.)
            if (layout.channels >= 1 && layout.channels <= 2 && blockAlign != layout.bytesPerFrame())
                return failure(Problem::notAudio, "its format chunk contradicts itself");
            format = layout;
        }
        position = payload + size + (size & 1);
    }

    if (!format)
        return failure(Problem::notAudio, "no format chunk");
    if (!dataStart)
        return failure(Problem::notAudio, "no audio chunk");
    auto layout = *format;
    layout.dataOffset = *dataStart;
    layout.frames = layout.channels >= 1 ? *dataSize / layout.bytesPerFrame() : 0;
    layout.dataBytes = layout.frames * std::max(1, layout.bytesPerFrame());
    return checkedLayout(layout, *dataSize);
}

AudioScanResult scanAiff(juce::InputStream& stream, juce::int64 start, juce::int64 end, bool aifc)
{
    // Big-endian chunks, padded to even lengths. COMM holds the format and the frame count, SSND
    // an offset and block size followed by the frames. As in WAV, a second sound chunk makes the
    // file ambiguous, and a chunk after the audio that runs past the end ends the walk.
    std::optional<AudioFileLayout> format;
    std::optional<juce::int64> soundStart, soundBytes;
    for (auto position = start + 12; position + 8 <= end;)
    {
        unsigned char header[8];
        if (!readAt(stream, position, header, 8))
            break;
        const auto size = static_cast<juce::int64>(be32(header + 4));
        const auto payload = position + 8;
        if (isId(header, "SSND"))
        {
            if (soundStart)
                return failure(Problem::ambiguous, "'SSND'");
            if (payload + size > end)
                return failure(Problem::damaged, "its header promises more audio than the file holds");
            unsigned char ssnd[8];
            if (size < 8 || !readAt(stream, payload, ssnd, 8))
                return failure(Problem::notAudio, "its sound chunk is too short");
            const auto offset = static_cast<juce::int64>(be32(ssnd));
            soundStart = payload + 8 + offset;
            soundBytes = std::max<juce::int64>(0, size - 8 - offset);
        }
        else if (payload + size > end)
        {
            if (format && soundStart)
                break;
            return failure(Problem::notAudio, "its '" + fourCharacters(header) +
                                                  "' chunk claims more bytes than the file holds");
        }
        else if (isId(header, "COMM") && !format)
        {
            if (size < (aifc ? 22 : 18))
                return failure(Problem::notAudio, "its common chunk is too short");
            unsigned char comm[22] = {};
            if (!readAt(stream, payload, comm, aifc ? 22 : 18))
                return failure(Problem::notAudio, "its common chunk cannot be read");

            AudioFileLayout layout;
            layout.container = aifc ? AudioFileLayout::Container::aifc : AudioFileLayout::Container::aiff;
            layout.channels = be16(comm);
            layout.frames = be32(comm + 2);
            layout.bitsPerSample = be16(comm + 6);
            std::memcpy(layout.aiffRate, comm + 8, 10);
            layout.sampleRate = extendedToDouble(comm + 8);
            const auto name = aifc ? juce::String("AIFC") : juce::String("AIFF");
            const auto bits = juce::String(layout.bitsPerSample) + "-bit";
            const auto* compression = comm + 18;
            if (!aifc || isId(compression, "NONE") || isId(compression, "twos") || isId(compression, "sowt"))
            {
                if (!integerDepth(layout.bitsPerSample))
                    return failure(Problem::unsupported, bits + " integer " + name);
                layout.littleEndianAifc = aifc && isId(compression, "sowt");
            }
            else if (isId(compression, "fl32") || isId(compression, "FL32"))
            {
                if (layout.bitsPerSample != 32)
                    return failure(Problem::unsupported, bits + " float AIFC");
                layout.floatingPoint = true;
            }
            else if (isId(compression, "fl64") || isId(compression, "FL64"))
            {
                return failure(Problem::unsupported, "64-bit float AIFC");
            }
            else
            {
                return failure(Problem::unsupported,
                               "AIFC compressed as '" + fourCharacters(compression) + "'");
            }
            format = layout;
        }
        position = payload + size + (size & 1);
    }

    if (!format)
        return failure(Problem::notAudio, "no common chunk");
    if (!soundStart)
        return failure(Problem::notAudio, "no sound chunk");
    auto layout = *format;
    layout.dataOffset = *soundStart;
    layout.dataBytes = layout.frames * std::max(1, layout.bytesPerFrame());
    return checkedLayout(layout, *soundBytes);
}
} // namespace

juce::String extendedFloatText(const unsigned char* bytes)
{
    const juce::String sign = (bytes[0] & 0x80) != 0 ? "-" : "";
    const auto exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    if (exponent == 0x7fff)
        return (mantissa << 1) == 0 ? sign + "inf" : juce::String("nan");
    if (mantissa == 0)
        return sign + "0";
    // value = mantissa * 2^power
    const auto power = std::max(exponent, 1) - 16383 - 63;
    const auto value = std::ldexp(static_cast<double>(mantissa), power);
    if (std::isfinite(value) && value >= std::numeric_limits<double>::min())
        return sign + NumberText::roundTrip(value);
    // Beyond a double's range (the format reaches 10^4932 and 10^-4951): six significant digits
    // from the logarithm, which carries about twelve at these exponents.
    const auto logarithm =
        std::log10(static_cast<double>(mantissa)) + static_cast<double>(power) * std::log10(2.0);
    auto decimalExponent = std::floor(logarithm);
    auto significand = NumberText::shortDecimal(std::pow(10.0, logarithm - decimalExponent));
    if (significand == "10")
    {
        significand = "1";
        decimalExponent += 1.0;
    }
    return sign + significand + "e" + juce::String(static_cast<juce::int64>(decimalExponent));
}

juce::String acceptedAudioFormats()
{
    return "8/16/24/32-bit integer and 32-bit float WAV, AIFF and AIFC";
}

AudioScanResult scanAudioStream(juce::InputStream& stream, juce::int64 totalBytes)
{
    const auto start = stream.getPosition();
    const auto end = start + totalBytes;
    unsigned char head[12] = {};
    const auto got = totalBytes >= 12 && readAt(stream, start, head, 12);
    if (got && isId(head, "RIFF") && isId(head + 8, "WAVE"))
        return scanWav(stream, start, end);
    if (got && isId(head, "FORM") && (isId(head + 8, "AIFF") || isId(head + 8, "AIFC")))
        return scanAiff(stream, start, end, isId(head + 8, "AIFC"));

    // Name what can be recognised, so the user knows what to convert from.
    if (got && isId(head, "RF64"))
        return failure(Problem::unsupported, "RF64 WAV");
    if (got && isId(head, "RIFX"))
        return failure(Problem::unsupported, "big-endian WAV (RIFX)");
    if (got && isId(head, "riff"))
        return failure(Problem::unsupported, "Wave64");
    if (got && isId(head, "fLaC"))
        return failure(Problem::unsupported, "FLAC");
    if (got && isId(head, "OggS"))
        return failure(Problem::unsupported, "Ogg");
    if (got && isId(head, "caff"))
        return failure(Problem::unsupported, "CAF");
    if (got && (std::memcmp(head, "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0)))
        return failure(Problem::unsupported, "MP3");
    return failure(Problem::notAudio);
}

juce::MemoryBlock canonicalHeader(const AudioFileLayout& layout)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = layout.dataBytes;
    if (layout.container == AudioFileLayout::Container::wav)
    {
        out.write("RIFF", 4);
        putLe32(out, 4 + 24 + 8 + dataBytes);
        out.write("WAVEfmt ", 8);
        putLe32(out, 16);
        putLe16(out, layout.floatingPoint ? 3 : 1);
        putLe16(out, layout.channels);
        putLe32(out, static_cast<juce::int64>(layout.sampleRate));
        putLe32(out, static_cast<juce::int64>(layout.sampleRate) * layout.bytesPerFrame());
        putLe16(out, layout.bytesPerFrame());
        putLe16(out, layout.bitsPerSample);
        out.write("data", 4);
        putLe32(out, dataBytes);
    }
    else
    {
        // Integer big-endian audio goes out as plain AIFF; little-endian and float need AIFC's
        // compression type (followed by an empty, padded name).
        const bool aifc = layout.floatingPoint || layout.littleEndianAifc;
        const int commSize = aifc ? 18 + 4 + 2 : 18;
        out.write("FORM", 4);
        putBe32(out, 4 + 8 + commSize + 8 + 8 + dataBytes);
        out.write(aifc ? "AIFC" : "AIFF", 4);
        out.write("COMM", 4);
        putBe32(out, commSize);
        putBe16(out, layout.channels);
        putBe32(out, layout.frames);
        putBe16(out, layout.bitsPerSample);
        out.write(layout.aiffRate, 10);
        if (aifc)
        {
            out.write(layout.floatingPoint ? "fl32" : "sowt", 4);
            out.writeByte(0);
            out.writeByte(0);
        }
        out.write("SSND", 4);
        putBe32(out, 8 + dataBytes);
        putBe32(out, 0);
        putBe32(out, 0);
    }
    return out.getMemoryBlock();
}
