#include "dsp/tape/TapeBiasStage.h"

#include "dsp/filters/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void TapeBiasStage::prepare(double hostRate, int oversamplingFactor)
{
    constexpr double pi = 3.14159265358979323846;
    factor = oversamplingFactor;
    const double oversampledRate = factor * hostRate;
    bias.reset(hostRate, 0.020);
    meanSquareCoefficient = 1.0 - std::exp(-2.0 * pi * 8.0 / oversampledRate);
    lowPassCoefficient = 1.0 - std::exp(-2.0 * pi * 7000.0 / oversampledRate);
    FilterDesign::butterworthHighPass(evenHighPassHz, oversampledRate, evenHighPass, evenHighPassSections);
    reset();
}

void TapeBiasStage::reset()
{
    std::fill(std::begin(meanSquare), std::end(meanSquare), 0.0);
    std::fill(std::begin(lowPass), std::end(lowPass), 0.0);
    for (auto& channel : evenState)
        for (auto& section : channel)
            section.clear();
}

bool TapeBiasStage::evenPartRinging() const
{
    // Far below anything a float sample can carry.
    constexpr double silent = 1e-15;
    for (const auto& channel : evenState)
        for (const auto& section : channel)
            if (std::abs(section.s1) > silent || std::abs(section.s2) > silent)
                return true;
    return false;
}

void TapeBiasStage::process(float* const* channels, int numChannels, int m, float tapeOnStart,
                            float tapeOnEnd)
{
    jassert(m % factor == 0);
    const double biasStart = bias.getCurrentValue();
    const double biasEnd = bias.skip(m / factor);
    run(channels, numChannels, m, biasStart, biasEnd, tapeOnStart, tapeOnEnd);
}

void TapeBiasStage::run(float* const* channels, int numChannels, int m, double biasStart, double biasEnd,
                        float tapeOnStart, float tapeOnEnd)
{
    const int channelCount = std::min(numChannels, maxChannels);
    const bool active = isActive(biasStart, biasEnd, tapeOnStart, tapeOnEnd);
    if (!active && !evenPartRinging())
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
        for (auto& channel : evenState)
            for (auto& section : channel)
                section.clear();
        return;
    }

    // Inactive but still ringing: the bias has just returned to 0 (amounts 0), and what the
    // high-pass holds of the even part fades out through the same path.
    auto amountsAt = [active](double bias, double& evenAmount, double& darkAmount)
    {
        const double under = active ? std::max(-bias, 0.0) : 0.0;
        const double over = active ? std::max(bias, 0.0) : 0.0;
        evenAmount = 0.14 * under;
        darkAmount = 0.2 * over + 0.32 * under;
    };
    double evenAmount = 0.0, darkAmount = 0.0;
    amountsAt(biasEnd, evenAmount, darkAmount);
    const bool gliding = active && biasStart != biasEnd;

    for (int c = 0; c < channelCount; ++c)
    {
        double ms = meanSquare[c], lp = lowPass[c];
        SecondOrderState<double> even[evenHighPassSections];
        std::copy(std::begin(evenState[c]), std::end(evenState[c]), std::begin(even));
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
            double added = (square - ms) * evenAmount;
            for (int k = 0; k < evenHighPassSections; ++k)
                added = even[k].process(evenHighPass[k], added);
            const double e = in + added;
            lp += (e - lp) * lowPassCoefficient;
            const double y = e + (lp - e) * darkAmount;
            x[i] = static_cast<float>(in + (y - in) * r);
        }
        meanSquare[c] = ms;
        lowPass[c] = lp;
        std::copy(std::begin(even), std::end(even), std::begin(evenState[c]));
    }
}
