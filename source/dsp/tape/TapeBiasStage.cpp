#include "dsp/tape/TapeBiasStage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void TapeBiasStage::prepare(double oversampledRate)
{
    constexpr double twoPi = 6.283185307179586477;
    meanSquareCoefficient = 1.0 - std::exp(-twoPi * 8.0 / oversampledRate);
    lowPassCoefficient = 1.0 - std::exp(-twoPi * 7000.0 / oversampledRate);
    reset();
}

void TapeBiasStage::reset()
{
    std::fill(std::begin(meanSquare), std::end(meanSquare), 0.0);
    std::fill(std::begin(lowPass), std::end(lowPass), 0.0);
}

void TapeBiasStage::process(float* const* channels, int numChannels, int m, double biasStart, double biasEnd,
                            float tapeOnStart, float tapeOnEnd)
{
    const int channelCount = std::min(numChannels, maxChannels);
    if (!isActive(biasStart, biasEnd, tapeOnStart, tapeOnEnd))
    {
        // The signal passes untouched, but both trackers keep following it (with no even part added,
        // e is the input): when the bias leaves 0 or the tape fades in, the even harmonics are taken
        // around the signal's actual mean square at once. A tracker that restarted from 0 would
        // climb to it over some 20 ms, and (x^2 - ms) would come out as a low-frequency thump.
        for (int c = 0; c < channelCount; ++c)
        {
            double ms = meanSquare[c], lp = lowPass[c];
            const float* x = channels[c];
            for (int i = 0; i < m; ++i)
            {
                const double in = x[i];
                ms += (in * in - ms) * meanSquareCoefficient;
                lp += (in - lp) * lowPassCoefficient;
            }
            meanSquare[c] = ms;
            lowPass[c] = lp;
        }
        return;
    }

    auto amountsAt = [](double bias, double& evenAmount, double& darkAmount)
    {
        const double under = std::max(-bias, 0.0);
        const double over = std::max(bias, 0.0);
        evenAmount = 0.14 * under;
        darkAmount = 0.2 * over + 0.32 * under;
    };
    double evenAmount = 0.0, darkAmount = 0.0;
    amountsAt(biasEnd, evenAmount, darkAmount);
    const bool gliding = biasStart != biasEnd;

    for (int c = 0; c < channelCount; ++c)
    {
        double ms = meanSquare[c], lp = lowPass[c];
        float* x = channels[c];
        for (int i = 0; i < m; ++i)
        {
            const double position = static_cast<double>(i + 1) / m;
            if (gliding)
                amountsAt(biasStart + (biasEnd - biasStart) * position, evenAmount, darkAmount);
            const double r = tapeOnStart + (tapeOnEnd - tapeOnStart) * position;
            const double in = x[i];
            const double square = in * in;
            ms += (square - ms) * meanSquareCoefficient;
            const double e = in + (square - ms) * evenAmount;
            lp += (e - lp) * lowPassCoefficient;
            const double y = e + (lp - e) * darkAmount;
            x[i] = static_cast<float>(in + (y - in) * r);
        }
        meanSquare[c] = ms;
        lowPass[c] = lp;
    }
}
