/*
 * Implements the lookahead limiter. prepare sizes the per-channel delay rings and the two gain
 * windows to L + 1 slots. process keeps one shared write index: for each sample it stores the
 * input, finds the smallest gain the window needs, smooths that gain and averages it, then scales
 * the sample stored L steps earlier.
 */
#include "BrickwallLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

void BrickwallLimiter::prepare(double sampleRate)
{
    // Rounded to nearest with halves to even (the default rounding mode).
    lookaheadSamples = std::max(1, static_cast<int>(std::nearbyint(0.0015 * sampleRate)));
    releaseCoefficient = static_cast<float>(std::exp(-1.0 / (0.06 * sampleRate)));

    const auto size = static_cast<size_t>(lookaheadSamples + 1);
    for (auto& ring : delay)
        ring.assign(size, 0.0f);
    requiredGain.assign(size, 1.0f);
    gainHistory.assign(size, 1.0f);

    reset();
}

void BrickwallLimiter::reset()
{
    for (auto& ring : delay)
        std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(requiredGain.begin(), requiredGain.end(), 1.0f);
    std::fill(gainHistory.begin(), gainHistory.end(), 1.0f);
    // Equals the sum of gainHistory, which is all 1.0, so the first averaged gain is exactly 1.
    gainSum = static_cast<double>(lookaheadSamples + 1);
    gain = 1.0f;
    writeIndex = 0;
}

void BrickwallLimiter::setLimitDb(float limitDb)
{
    ceilingGain = juce::Decibels::decibelsToGain(limitDb, -100.0f);
}

void BrickwallLimiter::process(float* const* channels, int numChannels, int n, float& maxGainReductionDb)
{
    // Before prepare the vectors are empty, and the audio is left untouched.
    if (requiredGain.empty())
        return;

    const int channelCount = std::min(numChannels, maxChannels);
    const int size = lookaheadSamples + 1;

    for (int i = 0; i < n; ++i)
    {
        const int w = writeIndex;
        // With L + 1 slots, slot next holds the sample written L steps ago. It is read below
        // before the next iteration overwrites it.
        const int next = w + 1 == size ? 0 : w + 1;

        float peak = 0.0f;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const float x = channels[ch][i];
            delay[ch][static_cast<size_t>(w)] = x;
            peak = std::max(peak, std::abs(x));
        }

        if (active)
        {
            requiredGain[static_cast<size_t>(w)] = peak > ceilingGain ? ceilingGain / peak : 1.0f;
            // The minimum over all L + 1 slots. A peak still in the delay lowers the gain before
            // that peak reaches the output.
            const float windowGain = *std::min_element(requiredGain.begin(), requiredGain.end());

            gain = 1.0f - releaseCoefficient * (1.0f - gain);
            gain = std::min(gain, windowGain);

            // A running sum: the slot's old gain leaves and the new one enters, so the average
            // costs no loop over the window.
            gainSum += static_cast<double>(gain) - static_cast<double>(gainHistory[static_cast<size_t>(w)]);
            gainHistory[static_cast<size_t>(w)] = gain;
            // The min keeps rounding drift in the double sum from pushing the gain above unity.
            const auto applied = static_cast<float>(std::min(gainSum / size, 1.0));

            const float reductionDb = -juce::Decibels::gainToDecibels(applied, -60.0f);
            maxGainReductionDb = std::max(maxGainReductionDb, reductionDb);

            for (int ch = 0; ch < channelCount; ++ch)
                channels[ch][i] =
                    std::clamp(applied * delay[ch][static_cast<size_t>(next)], -ceilingGain, ceilingGain);
        }
        else
        {
            for (int ch = 0; ch < channelCount; ++ch)
                channels[ch][i] = delay[ch][static_cast<size_t>(next)];

            // The windows are refilled with unity while off, so switching on starts with no stale
            // reduction.
            requiredGain[static_cast<size_t>(w)] = 1.0f;
            gainSum += 1.0 - static_cast<double>(gainHistory[static_cast<size_t>(w)]);
            gainHistory[static_cast<size_t>(w)] = 1.0f;
            gain = 1.0f;
        }

        writeIndex = next;
    }
}
