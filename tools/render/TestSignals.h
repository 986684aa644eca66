#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>

// Signals the render tool can generate instead of reading a file, named on the command line as
// "signal:NAME": drums (tone bursts over noise, two seconds), tone (a 1 kHz sine at -12 dBFS,
// two seconds) and noise (white noise at -12 dBFS RMS, two seconds). All are stereo and
// deterministic: the same name and rate always give the same samples.
std::optional<juce::AudioBuffer<float>> generateTestSignal(const juce::String& name, double sampleRate);

inline constexpr const char* testSignalPrefix = "signal:";
juce::String testSignalNames();
