/*
 * Rides one gain from three peak followers, which listen to the louder of the first two channels.
 * setSettings moves the ramps once per block and beginChunk takes a place move one step per chunk.
 * Then, for each sample, process updates the followers, steps the on, fade, punch and sustain
 * ramps, and turns the two dB rises into a clamped gain.
 */
#include "dsp/dynamics/TransientShaper.h"
#include "dsp/DecibelsAndRounding.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps silence neutral: far below the signal both ratios tend to 1 and the gain to 0 dB.
constexpr float floorOffset = 1e-4f;

// 20 log10((a + offset) / (b + offset)), limited below at -100 and then at 0.
float riseDb(float a, float b)
{
    const float db = 20.0f * std::log10((a + floorOffset) / (b + floorOffset));
    // Never below 0, because the outer max wins: a at or under b gives 0 dB. Example a = 0.1, b =
    // 0.01: 0.1001 / 0.0101 ≈ 9.91, about 19.9 dB.
    return std::max(0.0f, std::max(-100.0f, db));
}
} // namespace

void TransientShaper::prepare(double sampleRate)
{
    on.reset(sampleRate, 0.020);
    punch.reset(sampleRate, 0.030);
    sustain.reset(sampleRate, 0.030);
    // The fade counts samples, floor(0.008 × rate), so 384 at 48 kHz; starting full, a fresh
    // shaper is heard at once.
    positionFade.reset(static_cast<int>(std::floor(0.008 * sampleRate)));
    positionFade.setCurrentAndTargetValue(1.0f);
    release40 = static_cast<float>(std::exp(-1.0 / (0.04 * sampleRate)));
    attack20 = static_cast<float>(std::exp(-1.0 / (0.02 * sampleRate)));
    release400 = static_cast<float>(std::exp(-1.0 / (0.4 * sampleRate)));
}

void TransientShaper::reset()
{
    fast = slow = hold = 0.0f;
}

void TransientShaper::setSettings(const Settings& settings, Transition transition)
{
    const bool switchedOn = settings.on >= 0.5f;
    // Read before moveRamp, since isIdleOff looks at the on ramp's present target.
    if (switchedOn && (transition == Transition::jump || isIdleOff()))
        reset();

    moveRamp(on, switchedOn ? 1.0f : 0.0f, transition);
    moveRamp(punch, settings.punch * 0.01f, transition);
    moveRamp(sustain, settings.sustain * 0.01f, transition);

    requestedPlace = settings.place;
    if (transition == Transition::jump)
    {
        place = requestedPlace;
        positionFade.setCurrentAndTargetValue(1.0f);
    }
}

TransientShaper::Place TransientShaper::beginChunk()
{
    if (requestedPlace != place)
    {
        // Only once the fade has settled at 0 does the place change and fade back in, so each step
        // waits for a later chunk.
        if (positionFade.getTargetValue() > 0.0f)
            positionFade.setTargetValue(0.0f);
        else if (!positionFade.isSmoothing())
        {
            place = requestedPlace;
            positionFade.setTargetValue(1.0f);
        }
    }
    else if (positionFade.getTargetValue() < 1.0f && !positionFade.isSmoothing())
        positionFade.setTargetValue(1.0f);
    return place;
}

void TransientShaper::process(float* const* channels, int numChannels, int n)
{
    if (isIdleOff())
    {
        // The followers stay frozen; the ramps still move so that a position change completes.
        punch.skip(n);
        sustain.skip(n);
        positionFade.skip(n);
        return;
    }

    const int channelCount = std::min(numChannels, 2);
    for (int i = 0; i < n; ++i)
    {
        float x = std::abs(channels[0][i]);
        if (channelCount > 1)
            x = std::max(x, std::abs(channels[1][i]));

        // A zero coefficient sets the follower to x at once, so fast and hold jump to any rise
        // while slow climbs over 20 ms.
        const float fastCoefficient = x > fast ? 0.0f : release40;
        fast = (1.0f - fastCoefficient) * x + fastCoefficient * fast;
        const float slowCoefficient = x > slow ? attack20 : release40;
        slow = (1.0f - slowCoefficient) * x + slowCoefficient * slow;
        const float holdCoefficient = x > hold ? 0.0f : release400;
        hold = (1.0f - holdCoefficient) * x + holdCoefficient * hold;

        const float o = on.getNextValue();
        const float f = positionFade.getNextValue();
        const float p = punch.getNextValue();
        const float s = sustain.getNextValue();

        // With punch and sustain at 0 the gain is exactly unity; skip the logarithms.
        if (p == 0.0f && s == 0.0f)
            continue;

        // Positive at an onset (fast leads slow); sustainDb is positive in a decay (the 400 ms
        // follower above the fast one).
        const float attackDb = riseDb(fast, slow);
        const float sustainDb = riseDb(hold, fast);
        // Example p = 1 with a 20 dB rise: 14 dB, clamped to 12. The fade and on ramps scale the
        // dB after the clamp.
        const float gainDb = f * o * std::clamp(0.7f * p * attackDb + 0.6f * s * sustainDb, -24.0f, 12.0f);
        const float g = dsprules::decibelsToGain(gainDb);

        for (int c = 0; c < channelCount; ++c)
            channels[c][i] *= g;
    }
}
