#pragma once

#include "dsp/Transition.h"
#include "dsp/filters/FilterDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Stereo width at the host rate. Below 100 % the side signal is scaled down (0 % is mono); from
// 100 % to 150 % it is crossfaded to an enhanced side: the low-cut side with a lifted upper range,
// plus a low-cut, decorrelated copy of the mid signal, which also widens mono material. The
// decorrelated mid is the mid delayed by 7 ms (normal mode) or taken 3 ms late through three
// allpasses (allpass mode).
class WidthStage
{
public:
    // How the decorrelated mid is made.
    enum class Mode
    {
        normal,
        allpass
    };

    struct Settings
    {
        float width = 1.0f; // 0 .. 1.5; glides over 30 ms
        Mode mode = Mode::normal;
    };

    void prepare(double sampleRate);

    // Delays and filters; the width's ramp stays where it is.
    void reset();

    void setSettings(const Settings& settings, Transition transition);

    // The width ramps linearly across the chunk to where its glide is after the chunk. Does nothing
    // with fewer than two channels; leaves the chunk untouched at a steady 100 % while its delays
    // and filters run on.
    void process(float* const* channels, int numChannels, int n);

    float currentWidth() const { return width.getCurrentValue(); }

    int haasDelaySamples() const { return haasDelay; }
    int allpassTapSamples() const { return allpassTap; }

private:
    struct AllpassLine
    {
        std::vector<float> buffer;
        std::int64_t position = 0;

        float process(float x);
    };

    double sampleRate = 44100.0;
    juce::SmoothedValue<float> width{1.0f};
    Mode mode = Mode::normal;
    std::vector<float> midDelay;
    int writeIndex = 0;
    int haasDelay = 0;
    int allpassTap = 0;
    BiquadSection midHighPass[2];
    BiquadSection sideHighPass[2];
    FirstOrderSection sidePresence;
    FirstOrderSection midPresence;
    AllpassLine allpasses[3];
};
