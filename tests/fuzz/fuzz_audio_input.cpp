// The render tool's input: the chunk scan in front of the framework's readers, then the whole read
// the tool makes of a file (the scan, the minimal header built from what it kept, the framework's
// decoder on that). Whatever the scan accepts must be the audio the file holds and must decode to
// exactly that layout; a refusal must come with its one-line message.
#include "FuzzSupport.h"
#include "render/AudioFileScan.h"
#include "render/AudioFiles.h"

#include <cstring>

namespace
{
// Sample index of channel channel in frame frame as the file stores it, decoded here independently
// of the framework: integers scaled to -1 ... 1, floats as they are.
double storedSample(const uint8_t* data, const AudioFileLayout& layout, juce::int64 frame, int channel)
{
    const int bytes = layout.bitsPerSample / 8;
    const auto* p = data + layout.dataOffset + frame * layout.bytesPerFrame() + channel * bytes;
    const bool little = layout.container == AudioFileLayout::Container::wav || layout.littleEndianAifc;
    juce::uint32 raw = 0;
    for (int i = 0; i < bytes; ++i)
        raw |= static_cast<juce::uint32>(p[little ? i : bytes - 1 - i]) << (8 * i);

    if (layout.floatingPoint)
    {
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    // 8-bit WAV is unsigned, every other integer form signed.
    if (bytes == 1 && layout.container == AudioFileLayout::Container::wav)
        return (static_cast<int>(raw) - 128) / 128.0;
    const auto shift = 32 - 8 * bytes;
    const auto value = static_cast<juce::int32>(raw << shift) >> shift;
    return value / static_cast<double>(juce::int64{1} << (8 * bytes - 1));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream(data, size, false);
    const auto scan = scanAudioStream(stream, static_cast<juce::int64>(size));
    const auto accepted = scan.problem == AudioScanResult::Problem::none;
    if (accepted)
    {
        const auto& layout = scan.layout;
        fuzz::expect(layout.channels == 1 || layout.channels == 2,
                     "the scan accepts other than one or two channels");
        fuzz::expect(layout.frames > 0 && layout.dataBytes == layout.frames * layout.bytesPerFrame(),
                     "the scan accepts audio that is not whole frames");
        fuzz::expect(layout.dataOffset >= 0 &&
                         layout.dataOffset + layout.dataBytes <= static_cast<juce::int64>(size),
                     "the scan accepts audio past the end of the stream");
        fuzz::expect(layout.sampleRate >= 8000.0 && layout.sampleRate <= 768000.0,
                     "the scan accepts an unusable sample rate");
    }

    const bool aiff = size >= 4 && std::memcmp(data, "FORM", 4) == 0;
    const auto file = fuzz::inputAsFile(data, size, aiff ? "input.aiff" : "input.wav");

    juce::String error;
    const auto audio = readAudioFile(file, error);
    if (!audio.has_value())
    {
        fuzz::expect(error.isNotEmpty() && !error.containsChar('\n'),
                     "a refused input has no one-line message");
        // What the scan accepts the framework must decode: a refusal after it means the scan lets
        // through a format the tool cannot read.
        fuzz::expect(!accepted, "an input the scan accepts is not decoded");
        return 0;
    }
    fuzz::expect(accepted, "an input the scan refuses is read");
    fuzz::expect(audio->audio.getNumChannels() == scan.layout.channels &&
                     audio->audio.getNumSamples() == scan.layout.frames,
                 "the decoded audio differs from the layout the scan found");
    // The samples are the file's own: nothing undecoded, left over or made up reaches the render.
    for (int c = 0; c < scan.layout.channels; ++c)
        for (int i = 0; i < audio->audio.getNumSamples(); ++i)
        {
            const auto expected = storedSample(data, scan.layout, i, c);
            const auto decoded = static_cast<double>(audio->audio.getSample(c, i));
            // Equal covers the infinities, whose difference is not a number.
            fuzz::expect(decoded == expected || (std::isnan(expected) && std::isnan(decoded)) ||
                             std::abs(decoded - expected) <= 1.0e-6 * std::max(1.0, std::abs(expected)),
                         "a decoded sample differs from the one the file holds");
        }
    fuzz::expect(audio->sampleRate >= 8000.0 && audio->sampleRate <= 768000.0,
                 "an unusable sample rate is accepted");
    return 0;
}
