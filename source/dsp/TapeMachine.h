#pragma once

#include "WowFlutter.h"

// The tape stage at the oversampled rate. Whether the tape is on or off, every sample passes
// through the wow-and-flutter line, so the stage always adds the same fixed delay and switching
// it never moves the signal in time. Until the tape model supplies a speed factor and a modulation
// depth, the line runs at nominal speed with no depth and reads at exactly its centre delay.
class TapeMachine
{
public:
    // oversampledRate: four times the host rate; hostDelaySamples: the stage's delay in host samples.
    void prepare(double oversampledRate, int hostDelaySamples);
    void reset();

    // In place on m oversampled samples; the tapeOn ramp runs from tapeOnStart to tapeOnEnd.
    void process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

private:
    WowFlutter wow;
};
