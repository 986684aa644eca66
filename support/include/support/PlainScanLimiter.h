/*
 * Limits up to two channels to one fixed ceiling with about 1.5 ms of lookahead. Each new sample's
 * required gain goes into a ring, and the smallest value in that ring caps a gain that releases
 * over about 60 ms. That gain, averaged over the window, scales the delayed sample. State carries
 * across process calls, so blocks must arrive in order.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace olvenmark::test
{
// The brickwall limiter at one fixed ceiling, switched on, written the plain way: it searches its
// whole required-gain window for every sample. The real limiter finds the same minimum with a
// running minimum and must match this one sample for sample; the bench runs both side by side.
class PlainScanLimiter
{
public:
    PlainScanLimiter(double sampleRate, float limitDb)
    {
        // At 48000 Hz this gives 72 samples of lookahead and a ring size of 73.
        lookahead = std::max(1, static_cast<int>(std::nearbyint(0.0015 * sampleRate)));
        size = lookahead + 1;
        releaseCoefficient = static_cast<float>(std::exp(-1.0 / (0.06 * sampleRate)));
        // At -100 dB or below the ceiling is 0, which silences every sample.
        ceiling = limitDb > -100.0f ? std::pow(10.0f, limitDb * 0.05f) : 0.0f;
        for (auto& ring : delay)
            ring.assign(static_cast<size_t>(size), 0.0f);
        requiredGain.assign(static_cast<size_t>(size), 1.0f);
        gainHistory.assign(static_cast<size_t>(size), 1.0f);
        // gainHistory starts at all ones, so the running sum starts at size.
        gainSum = size;
    }

    float process(float* const* channels, int numChannels, int n)
    {
        float maxGainReductionDb = 0.0f;
        // Channels after the second pass through untouched.
        const auto channelCount = static_cast<size_t>(std::min(numChannels, 2));
        for (int i = 0; i < n; ++i)
        {
            const auto w = static_cast<size_t>(writeIndex);
            const auto next = static_cast<size_t>(writeIndex + 1 == size ? 0 : writeIndex + 1);

            float peak = 0.0f;
            for (size_t ch = 0; ch < channelCount; ++ch)
            {
                delay[ch][w] = channels[ch][i];
                peak = std::max(peak, std::abs(channels[ch][i]));
            }

            // A peak of 2.0 under a 0 dB ceiling needs a gain of 0.5.
            requiredGain[w] = peak > ceiling ? ceiling / peak : 1.0f;
            const float windowGain = *std::min_element(requiredGain.begin(), requiredGain.end());
            // Release steps the gain toward 1, and the min below makes the attack instant.
            gain = 1.0f - releaseCoefficient * (1.0f - gain);
            gain = std::min(gain, windowGain);

            // The average of the last size gains ramps the drop in across the lookahead, so the
            // gain is fully reduced by the time the peak leaves the delay.
            gainSum += static_cast<double>(gain) - static_cast<double>(gainHistory[w]);
            gainHistory[w] = gain;
            const auto applied = static_cast<float>(std::min(gainSum / size, 1.0));
            // The reported reduction is capped at 60 dB, and a zero gain counts as 60.
            const float db = applied > 0.0f ? std::max(-60.0f, std::log10(applied) * 20.0f) : -60.0f;
            maxGainReductionDb = std::max(maxGainReductionDb, -db);

            for (size_t ch = 0; ch < channelCount; ++ch)
                channels[ch][i] = std::clamp(applied * delay[ch][next], -ceiling, ceiling);
            writeIndex = static_cast<int>(next);
        }
        return maxGainReductionDb;
    }

    int lookahead = 1;

private:
    int size = 2;
    float releaseCoefficient = 0.0f;
    float ceiling = 1.0f;
    std::vector<float> delay[2];
    std::vector<float> requiredGain, gainHistory;
    double gainSum = 2.0;
    float gain = 1.0f;
    int writeIndex = 0;
};
} // namespace olvenmark::test
