/*
 * Passes every oversampled sample through the wow-and-flutter line, writing each channel before
 * reading it back at one delay shared by all channels.
 */
#include "TapeMachine.h"

void TapeMachine::prepare(double oversampledRate, int hostDelaySamples)
{
    wow.prepare(oversampledRate, hostDelaySamples);
    reset();
}

void TapeMachine::reset()
{
    wow.reset();
}

void TapeMachine::process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd)
{
    for (int i = 0; i < m; ++i)
    {
        const double ramp = tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(i + 1) / m;
        // The delay is computed once per sample index and used for every channel.
        const auto delay = wow.nextDelay(ramp, 1.0, 0.0);
        for (int c = 0; c < numChannels; ++c)
        {
            wow.write(c, channels[c][i]);
            channels[c][i] = wow.read(c, delay);
        }
        wow.advance();
    }
}
