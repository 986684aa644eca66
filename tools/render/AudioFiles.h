#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The render tool's file side: reading an input file whole, and writing the result so that OUT
// only ever holds a complete file.
struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

// Reads a WAV or AIFF file (the formats the framework reads in this build); mono or stereo only.
// On failure returns nothing and sets error to one line naming the problem.
std::optional<AudioFile> readAudioFile(const juce::File& file, juce::String& error);

// Writes a WAV file of 32-bit float samples, or 16- or 24-bit integer ones (bits 16, 24 or 32).
// The file is written beside out under a temporary name and moved over out only when it is
// complete, so an interrupted or failed run never leaves a partial or empty out behind.
bool writeWavFile(const juce::File& out, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                  juce::String& error);

// The extensions readAudioFile knows, for messages.
juce::String readableFormatList();
