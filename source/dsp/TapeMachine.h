#pragma once

#include "WowFlutter.h"

// The tape stage at the oversampled rate. Whether the tape is on or off, every sample passes
// through the wow-and-flutter line, so the stage always adds the same fixed delay and switching
// it never moves the signal in time. The speed modulation is handed in as a speed factor and a
// depth; with no depth the line reads at exactly its centre delay.
class TapeMachine
{
public:
    // oversampledRate: four times the host rate; hostDelaySamples: the stage's delay in host samples.
    void prepare(double oversampledRate, int hostDelaySamples);
    void reset();

    void setModulation(double speedFactor, double wowDepth);

    // In place on m oversampled samples; the tapeOn ramp runs from tapeOnStart to tapeOnEnd.
    void process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

    const WowFlutter& wowFlutter() const { return wow; }

private:
    WowFlutter wow;
    double speed = 1.0;
    double depth = 0.0;
};
