/*
 * Runs a 12 dB/octave Butterworth section (Q 0.7071068) as a high-pass for the low cut or a
 * low-pass for the high cut, blended with its dry input by the engage ramp. setSettings() moves
 * the engage and cutoff ramps once per host block. process() then either leaves the audio alone
 * while idle off, designs once per chunk for a steady cutoff, or redesigns per sample while the
 * cutoff glides.
 */
#include "dsp/filters/CutFilter.h"

#include <algorithm>

namespace
{
// Butterworth: alpha = sin(w) / 1.4142136
constexpr double butterworthQ = 0.7071068;
} // namespace

void CutFilter::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    cutoff.reset(sampleRate, 0.06);
    engage.reset(sampleRate, 0.02);
}

void CutFilter::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
    // Forces the next redesign() to compute, since redesign() skips a cutoff equal to the last one
    // it designed.
    lastDesignedCutoff = 0.0f;
}

void CutFilter::setSettings(const Settings& settings, Transition transition)
{
    const float newEngage = settings.filtersOn ? settings.engage : 0.0f;
    const float cutoffHz = settings.cutoffHz;

    // Read before moveRamp() changes engage's target, because isIdleOff() looks at that target.
    const bool wasOff = transition == Transition::jump || isIdleOff();

    moveRamp(engage, newEngage, transition);

    // A disengaging filter keeps its last cutoff while it fades out.
    if (!(newEngage > 0.0f))
        return;

    // Engaging from fully off starts at the new cutoff from silence instead of sweeping from a
    // stale one.
    moveRamp(cutoff, cutoffHz, wasOff ? Transition::jump : transition);
    if (wasOff)
        reset();
}

double CutFilter::designFrequency(float cutoffHz) const
{
    // Example at 44100 Hz: 5 Hz designs at 10 Hz, 30000 Hz at 0.45 * 44100 = 19845 Hz.
    if (cutoffHz < 10.0f)
        return 10.0;
    return std::min(static_cast<double>(cutoffHz), 0.45 * sampleRate);
}

void CutFilter::redesign(float cutoffHz)
{
    // Exact float compare: a settled ramp returns the same value each time, so its design is made
    // once.
    if (cutoffHz == lastDesignedCutoff)
        return;

    const double f = designFrequency(cutoffHz);
    coeffs = kind == Kind::lowCut ? FilterDesign::highPass(f, butterworthQ, sampleRate)
                                  : FilterDesign::lowPass(f, butterworthQ, sampleRate);
    lastDesignedCutoff = cutoffHz;
}

void CutFilter::process(float* const* channels, int numChannels, int n)
{
    if (isIdleOff())
    {
        cutoff.skip(n);
        return;
    }

    // Decided once per chunk; if the glide ends inside the chunk, getNextValue() then returns the
    // target and redesign() skips it.
    const bool gliding = cutoff.isSmoothing();
    if (!gliding)
    {
        cutoff.skip(n);
        redesign(cutoff.getCurrentValue());
    }

    // Only the first two channels are filtered, matching the two-entry state arrays.
    const int channelCount = std::min(numChannels, 2);
    for (int i = 0; i < n; ++i)
    {
        if (gliding)
            redesign(cutoff.getNextValue());

        const double e = engage.getNextValue();
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const double x = channels[ch][i];
            const double y = biquad::secondOrder(coeffs, x, s1[ch], s2[ch]);
            // e = 0 gives the input and e = 1 the filtered signal; the section runs even while
            // fading, so its state is current.
            channels[ch][i] = static_cast<float>(x + (y - x) * e);
        }
    }
}
