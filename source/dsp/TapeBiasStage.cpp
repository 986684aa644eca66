/*
 * Applies the bias tone channel by channel, carrying each channel's running mean square and
 * low-pass state across calls; prepare sets both one-pole coefficients from the rate.
 */
#include "TapeBiasStage.h"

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

void TapeBiasStage::process(float* const* channels, int numChannels, int m, double bias, float tapeOnStart,
                            float tapeOnEnd)
{
    if (!isActive(bias, tapeOnStart, tapeOnEnd))
        return;

    // A bias of -0.5 gives under 0.5 and over 0, so evenAmount 0.07 and darkAmount 0.16.
    const double under = std::max(-bias, 0.0);
    const double over = std::max(bias, 0.0);
    const double evenAmount = 0.14 * under;
    const double darkAmount = 0.2 * over + 0.32 * under;
    const int channelCount = std::min(numChannels, maxChannels);

    for (int c = 0; c < channelCount; ++c)
    {
        double ms = meanSquare[c], lp = lowPass[c];
        float* x = channels[c];
        for (int i = 0; i < m; ++i)
        {
            const double r = tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(i + 1) / m;
            const double in = x[i];
            const double square = in * in;
            ms += (square - ms) * meanSquareCoefficient;
            // The square minus its running mean adds even harmonics while keeping the added offset
            // near zero.
            const double e = in + (square - ms) * evenAmount;
            lp += (e - lp) * lowPassCoefficient;
            const double y = e + (lp - e) * darkAmount;
            // Only the tapeOn ramp weights the result, reaching its end value on the last sample.
            x[i] = static_cast<float>(in + (y - in) * r);
        }
        meanSquare[c] = ms;
        lowPass[c] = lp;
    }
}
