#include "dsp/output/BrickwallLimiter.h"
#include "dsp/DecibelsAndRounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float noCeiling = std::numeric_limits<float>::infinity();
}

void BrickwallLimiter::prepare(double sampleRate)
{
    lookaheadSamples = std::max(1, dsprules::roundToSamples(0.0015 * sampleRate));
    windowSize = lookaheadSamples + 1;
    releaseCoefficient = static_cast<float>(std::exp(-1.0 / (0.06 * sampleRate)));

    const auto size = static_cast<size_t>(windowSize);
    for (auto& ring : delay)
        ring.assign(size, 0.0f);
    sampleCeiling.assign(size, noCeiling);
    gainHistory.assign(size, 1.0f);
    requiredGain.prepare(windowSize, 1.0f);
    ceilingGlide.reset(sampleRate, glideSeconds);

    reset();
}

void BrickwallLimiter::reset()
{
    for (auto& ring : delay)
        std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(gainHistory.begin(), gainHistory.end(), 1.0f);
    gainSum = static_cast<double>(windowSize);
    gain = 1.0f;
    writeIndex = 0;
    requiredGain.reset(1.0f);

    ceilingGlide.setCurrentAndTargetValue(targetCeiling);
    engaged = requestedActive;
    idle = !engaged;
    unityRun = 0;
    std::fill(sampleCeiling.begin(), sampleCeiling.end(), engaged ? targetCeiling : noCeiling);
}

void BrickwallLimiter::setSettings(const Settings& settings, Transition transition)
{
    targetCeiling = juce::Decibels::decibelsToGain(settings.limitDb, -100.0f);
    requestedActive = settings.limitDb < offAboveDb;
    if (transition == Transition::jump)
    {
        ceilingGlide.setCurrentAndTargetValue(targetCeiling);
        if (engaged != requestedActive)
        {
            if (idle)
                requiredGain.reset(1.0f); // the pure-delay path does not keep the window
            engaged = requestedActive;
            idle = false; // the gain state settles through the ordinary path
            unityRun = 0;
        }
    }
}

void BrickwallLimiter::glideTo(float target)
{
    // A multiplicative glide cannot start from or end at silence; the floor is only reached below
    // the limit parameter's range, so there it simply jumps.
    if (target <= 0.0f || ceilingGlide.getCurrentValue() <= 0.0f)
        ceilingGlide.setCurrentAndTargetValue(target);
    else
        ceilingGlide.setTargetValue(target);
}

void BrickwallLimiter::beginChunk()
{
    if (requestedActive)
    {
        if (!engaged)
        {
            // The glide starts from the off value; the samples already stored stay free of any
            // ceiling, and the gain falls over the window for the first ones held to it.
            if (idle)
                requiredGain.reset(1.0f);
            engaged = true;
            idle = false;
        }
        glideTo(targetCeiling);
    }
    else if (engaged)
    {
        glideTo(targetCeiling);
        if (!ceilingGlide.isSmoothing())
        {
            // The ceiling has reached the off value: lift it and let the gain recover.
            engaged = false;
            unityRun = 0;
        }
    }
    else
    {
        ceilingGlide.setCurrentAndTargetValue(targetCeiling);
    }
}

float BrickwallLimiter::process(float* const* channels, int numChannels, int n)
{
    if (gainHistory.empty())
        return 0.0f;

    const int channelCount = std::min(numChannels, maxChannels);
    beginChunk();

    if (idle)
    {
        // Pure delay; the gain state is all unity and the ceilings all lifted, so only the
        // signal rings move.
        for (int ch = 0; ch < channelCount; ++ch)
        {
            auto* ring = delay[ch].data();
            auto* x = channels[ch];
            int w = writeIndex;
            for (int i = 0; i < n; ++i)
            {
                ring[w] = x[i];
                w = w + 1 == windowSize ? 0 : w + 1;
                x[i] = ring[w];
            }
        }
        writeIndex = (writeIndex + n) % windowSize;
        return 0.0f;
    }

    float smallestApplied = 1.0f;
    const auto size = static_cast<double>(windowSize);

    for (int i = 0; i < n; ++i)
    {
        const int w = writeIndex;
        const int next = w + 1 == windowSize ? 0 : w + 1;

        float peak = 0.0f;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const float x = channels[ch][i];
            delay[ch][static_cast<size_t>(w)] = x;
            peak = std::max(peak, std::abs(x));
        }

        const float ceilingIn = engaged ? ceilingGlide.getNextValue() : noCeiling;
        sampleCeiling[static_cast<size_t>(w)] = ceilingIn;
        const float windowGain = requiredGain.push(peak > ceilingIn ? ceilingIn / peak : 1.0f);

        const float released = 1.0f - releaseCoefficient * (1.0f - gain);
        if (engaged)
            gain = std::min(released, windowGain);
        else
        {
            // In float the recovery stalls a few hundred steps below 1 (the step rounds away);
            // with the ceiling lifted the gain must reach exactly 1 to drop out, so it rises by at
            // least one step of the float's resolution per sample: some 30 ms more, inaudibly.
            const float creep = std::min(1.0f, std::nextafter(gain, 2.0f));
            gain = std::min(std::max(released, creep), windowGain);
        }

        gainSum += static_cast<double>(gain) - static_cast<double>(gainHistory[static_cast<size_t>(w)]);
        gainHistory[static_cast<size_t>(w)] = gain;

        if (!engaged)
        {
            unityRun = gain == 1.0f ? unityRun + 1 : 0;
            if (unityRun >= windowSize)
            {
                // Every gain in the window is exactly 1: drop the sum's rounding so the output is
                // the delayed input bit for bit, and take the pure-delay path from the next chunk.
                gainSum = size;
                idle = true;
            }
        }

        const auto applied = static_cast<float>(std::min(gainSum / size, 1.0));
        smallestApplied = std::min(smallestApplied, applied);

        const float ceilingOut = sampleCeiling[static_cast<size_t>(next)];
        for (int ch = 0; ch < channelCount; ++ch)
            channels[ch][i] =
                std::clamp(applied * delay[ch][static_cast<size_t>(next)], -ceilingOut, ceilingOut);

        writeIndex = next;
    }

    // The reduction in dB falls as the gain rises, so the chunk's largest reduction is that of
    // its smallest gain: one logarithm per chunk instead of one per sample.
    return -juce::Decibels::gainToDecibels(smallestApplied, -60.0f);
}
