#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The render tool's gate in front of the framework's audio readers. An input file's chunk list is
// walked here, every declared size checked against the bytes the stream really holds, and only
// the sample format and the position of the audio are kept. The framework then reads the audio
// from a minimal header built from those (canonicalHeader), so it never sees the file's other
// chunks (metadata, markers, text) and none of its readers can be led by a damaged or hostile one.
//
// Accepted: 8, 16, 24 and 32-bit integer and 32-bit float WAV (also in the extensible format),
// AIFF, and AIFC uncompressed ("NONE", "twos", "sowt") or 32-bit float ("fl32").
struct AudioFileLayout
{
    enum class Container
    {
        wav,
        aiff,
        aifc
    };

    Container container = Container::wav;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    bool littleEndianAifc = false; // AIFC "sowt"
    double sampleRate = 0.0;
    unsigned char aiffRate[10] = {}; // the AIFF rate as stored (80-bit extended), copied as is
    juce::int64 frames = 0;
    juce::int64 dataOffset = 0; // where the first frame starts in the scanned stream
    juce::int64 dataBytes = 0;  // frames * frame size: the audio, whole frames only

    int bytesPerFrame() const { return channels * bitsPerSample / 8; }
};

struct AudioScanResult
{
    enum class Problem
    {
        none,
        notAudio,    // not WAV or AIFF at all, or a header too damaged to find the audio
        unsupported, // a real audio file in a format the tool does not read (named in detail)
        damaged,     // the audio chunk claims more bytes than the stream holds
        noAudio,     // no frames
        channels,    // not mono or stereo (the count is in layout.channels)
        rate,        // sample rate outside 8 kHz ... 768 kHz (the rate is in layout.sampleRate)
        ambiguous,   // two audio chunks, either of which could be the audio (detail: the chunk ID)
    };

    Problem problem = Problem::none;
    juce::String detail; // for unsupported: the format ("12-bit integer AIFF"); otherwise a hint
    AudioFileLayout layout;
};

// Walks the stream from its current position (the start of the file) to its end; totalBytes is
// the stream's length. Reads only chunk headers and the format chunk, never the audio.
AudioScanResult scanAudioStream(juce::InputStream& stream, juce::int64 totalBytes);

// A complete file of the layout's container holding only the format and an audio chunk of
// layout.dataBytes, all but the audio itself: append the audio bytes to get a file the framework
// reads.
juce::MemoryBlock canonicalHeader(const AudioFileLayout& layout);

// The 80-bit extended float at bytes (as AIFF stores its rate) as text, whatever it holds: "nan",
// "inf", a negative or tiny number, each as it is and with "." as the decimal point.
juce::String extendedFloatText(const unsigned char* bytes);

// "8/16/24/32-bit integer and 32-bit float WAV, AIFF and AIFC", for messages and the help.
juce::String acceptedAudioFormats();
