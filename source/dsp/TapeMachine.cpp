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

void TapeMachine::setModulation(double speedFactor, double wowDepth)
{
    speed = speedFactor;
    depth = wowDepth;
}

void TapeMachine::process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd)
{
    for (int i = 0; i < m; ++i)
    {
        const double ramp = tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(i + 1) / m;
        const auto delay = wow.nextDelay(ramp, speed, depth);
        for (int c = 0; c < numChannels; ++c)
        {
            wow.write(c, channels[c][i]);
            channels[c][i] = wow.read(c, delay);
        }
        wow.advance();
    }
}
