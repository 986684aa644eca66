#include "dsp/eq/EqBand.h"
#include "dsp/DecibelsAndRounding.h"
#include "dsp/eq/BandShape.h"

#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Attack (toward deeper cut) and release (toward 0 dB) of the dynamic cut, per band: the low band
// moves slowest so that it does not modulate its own waveform.
constexpr double attackSeconds[] = {0.012, 0.006, 0.002, 0.0015};
constexpr double releaseSeconds[] = {0.160, 0.110, 0.070, 0.060};

// Bell Q at the start of the bell range of the Low and High bands.
constexpr double bellBaseQ[] = {BandShape::lowBandBellQ, 0.0, 0.0, BandShape::highBandBellQ};

constexpr float region1Upper = 0.15f;               // first-order / second-order shelf (High band only)
constexpr float region2Lower = BandShape::shelfEnd; // shelf / bell
constexpr float region2Upper = BandShape::bellStart;
constexpr float region2Width = 0.099999994f; // 0.5f - 0.4f in single precision

using BandShape::shelfQ;

} // namespace

EqBand::EqBand(int index) : bandIndex(index) {}

void EqBand::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    frequency.reset(sampleRate, 0.060);
    gain.reset(sampleRate, 0.030);
    shape.reset(sampleRate, 0.050);
    q.reset(sampleRate, 0.060);
    dynamicEngage.reset(sampleRate, 0.030);

    envelopeAttack = std::exp(-1.0 / (0.0008 * sampleRate));
    envelopeRelease = std::exp(-1.0 / (0.025 * sampleRate));
    thresholdSmoothing = 1.0 - std::exp(-1.0 / (0.03 * sampleRate));
    cutAttack = std::exp(-1.0 / (std::max(attackSeconds[bandIndex], 1e-6) * sampleRate));
    cutRelease = std::exp(-1.0 / (std::max(releaseSeconds[bandIndex], 1e-6) * sampleRate));

    preparedFrequency = -1.0;
}

void EqBand::reset()
{
    slotA.clear();
    slotB.clear();
    slotBPrimed = false;
    lastFrequency = 0.0f;
    lastShape = -1.0f;
    detector.clear();
    clearDynamics();
}

void EqBand::clearDynamics()
{
    envelope = 0.0f;
    dynamicGainDb = 0.0f;
}

void EqBand::setSettings(const Settings& settings, Transition transition, bool restart)
{
    // Back from fully off, frequency and gain start where they are set instead of sweeping there.
    const auto frequencyAndGain = restart ? Transition::jump : transition;
    moveRamp(frequency, settings.frequencyHz, frequencyAndGain);
    moveRamp(gain, settings.gainDb, frequencyAndGain);

    if (bandIndex == low || bandIndex == high)
        moveRamp(shape, settings.shapeOrQ, transition);
    else
        moveRamp(q, settings.shapeOrQ, transition);

    // A threshold at 0 dB switches the dynamic cut off even with the band's switch on.
    thresholdTarget = settings.thresholdDb;
    const float engage = settings.dynamicOn && settings.thresholdDb < -0.05f ? 1.0f : 0.0f;
    if (transition == Transition::jump)
        smoothedThreshold = settings.thresholdDb;
    moveRamp(dynamicEngage, engage, transition);

    if (restart)
    {
        // The equaliser comes back from fully off: no stale ringing, no glide from old settings.
        slotA.clear();
        slotB.clear();
        slotBPrimed = false;
        detector.clear();
        lastFrequency = 0.0f;
    }
}

void EqBand::skipWhileOff(int n)
{
    frequency.skip(n);
    gain.skip(n);
    shape.skip(n);
    q.skip(n);
    dynamicEngage.skip(n);
    clearDynamics();
    dynamicThisChunk = false;
}

void EqBand::beginChunk(int n)
{
    dynamicThisChunk = dynamicEngage.isSmoothing() || dynamicEngage.getTargetValue() > 0.0f;
    perSampleThisChunk = dynamicThisChunk || frequency.isSmoothing() || gain.isSmoothing() ||
                         q.isSmoothing() || shape.isSmoothing();

    if (!dynamicThisChunk)
        clearDynamics();

    if (!perSampleThisChunk)
        design(n);
}

void EqBand::followBandWithDetector()
{
    // The detector listens with the band's current shape: a shelf with the shelf's Q, a bell with
    // the bell's Q (without the narrowing of cuts). It follows the band sample by sample, not once
    // per chunk, so that where a host's blocks cut the chunks does not change what it hears.
    const float f = frequency.getCurrentValue();
    if (f == detectorLastFrequency && effectiveQ == detectorLastQ)
        return;
    detectorLastFrequency = f;
    detectorLastQ = effectiveQ;
    const double fd = f < 20.0f ? 20.0 : std::min(static_cast<double>(f), 0.45 * sampleRate);
    detector.c = FilterDesign::bandPass(fd, std::max(static_cast<double>(effectiveQ), 0.4), sampleRate);
}

void EqBand::detect(const float* const* channels, int numChannels, int sample)
{
    followBandWithDetector();

    // Stereo-linked: the louder channel sets the cut for both.
    double peak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max(peak, std::abs(run(detector, ch, channels[ch][sample])));

    const double e = envelope;
    const double envelopeCoefficient = peak > e ? envelopeAttack : envelopeRelease;
    envelope = static_cast<float>((1.0 - envelopeCoefficient) * peak + envelopeCoefficient * e);

    smoothedThreshold += (thresholdTarget - smoothedThreshold) * static_cast<float>(thresholdSmoothing);

    float target = 0.0f;
    if (envelope >= 1e-4f)
    {
        // 20 log10(envelope); the envelope is at least 1e-4 here, so above the -120 dB floor.
        constexpr double decibelsPerNeper = 8.6858896380650365530;
        const auto level = static_cast<float>(decibelsPerNeper * fastmath::log(envelope));
        target = -std::min(12.0f, std::max(0.0f, (level - smoothedThreshold) * 0.6666666f));
    }

    // Deeper cuts release more slowly, so a heavily cut band does not pump back up.
    const float o = dynamicGainDb;
    const double coefficient = target < o ? 1.0 - cutAttack : (1.0 - cutRelease) / (1.0 - 0.12 * o);
    dynamicGainDb = static_cast<float>(o + coefficient * (target - o));
}

void EqBand::prepareDesignsAt(double f0)
{
    if (f0 == preparedFrequency)
        return;
    preparedFrequency = f0;
    peakAt = FilterDesign::MatchedPeakAt(f0, sampleRate);
    if (bandIndex == low || bandIndex == high)
        shelfAt = FilterDesign::ShelfAt(f0, sampleRate);
    if (bandIndex == high)
        firstOrderShelfAt = FilterDesign::MatchedFirstOrderHighShelfAt(f0, sampleRate);
}

void EqBand::design(int steps)
{
    if (advance(steps))
        redesign();
}

bool EqBand::advance(int steps)
{
    pendingFrequency = frequency.skip(steps);
    pendingQ = q.skip(steps);
    pendingShape = shape.skip(steps);
    const float engage = dynamicEngage.skip(steps);
    pendingGain = gain.skip(steps) + engage * dynamicGainDb;

    // A dynamic cut moves a little every sample; designs follow it in steps of 0.02 dB.
    const float tolerance = engage > 0.0f ? 0.02f : 1e-7f;
    return !(pendingFrequency == lastFrequency && std::abs(pendingGain - lastGain) < tolerance &&
             pendingShape == lastShape && pendingQ == lastQ);
}

void EqBand::redesign()
{
    const float f = pendingFrequency, bandQ = pendingQ, s = pendingShape, g = pendingGain;
    lastFrequency = f;
    lastGain = g;
    lastShape = s;
    lastQ = bandQ;
    ++designCount;

    // The floor and ceiling keep every design defined at any host rate.
    const double f0 = f < 10.0f ? 10.0 : std::min(static_cast<double>(f), 0.45 * sampleRate);
    // Cuts are 15 % narrower than boosts of the same setting.
    const double k = g < 0.0f ? 1.15 : 1.0;
    prepareDesignsAt(f0);

    if (bandIndex == lowMid || bandIndex == highMid)
    {
        effectiveQ = bandQ;
        morphAmount = 0.0f;
        slotA.c = peakAt.design(k * bandQ, g);
        return;
    }

    designShaped(k, s, g);
}

void EqBand::designShaped(double k, float s, float g)
{
    const double base = bellBaseQ[bandIndex];
    const bool highBand = bandIndex == high;
    const float previous = inMorphRegion ? -1.0f : previousShape;

    int region = 0;
    float t = 0.0f;
    if (highBand && s > 0.0f && s < region1Upper)
    {
        region = 1;
        t = s / region1Upper;
    }
    else if (s >= region2Lower && s < region2Upper)
    {
        region = 2;
        t = (s - region2Lower) / region2Width;
    }

    if (region != 0)
    {
        if (!inMorphRegion || morphRegion != region)
        {
            // Entering: whichever end the shape comes from keeps sounding in slotA. Coming straight
            // from the other region (previous = -1), slotA holds the lower filter.
            slotAHoldsUpper = previous >= (region == 1 ? region1Upper : region2Upper);
            inMorphRegion = true;
            morphRegion = region;
        }

        BiquadCoefficients lower, upper;
        if (region == 1)
        {
            lower = firstOrderShelfAt.design(g);
            upper = shelfAt.design(shelfQ(s), g, true);
            effectiveQ = 0.70710677f;
        }
        else
        {
            lower = shelfAt.design(1.4, g, highBand);
            upper = peakAt.design(k * base, g);
            effectiveQ = static_cast<float>(1.4 + (base - 1.4) * t);
        }

        if (slotAHoldsUpper)
        {
            slotA.c = upper;
            slotB.c = lower;
            morphAmount = 1.0f - t;
        }
        else
        {
            slotA.c = lower;
            slotB.c = upper;
            morphAmount = t;
        }
        return;
    }

    if (inMorphRegion)
    {
        // Leaving: the filter that goes on sounding must end up in slotA, with its state.
        const bool upward = s >= (morphRegion == 1 ? region1Upper : region2Upper);
        if (upward != slotAHoldsUpper)
        {
            std::swap(slotA, slotB);
            slotBPrimed = false;
        }
        inMorphRegion = false;
    }
    previousShape = s;
    morphAmount = 0.0f;

    if (s >= region2Upper)
    {
        const double bellQ = BandShape::bellQ(s, base);
        slotA.c = peakAt.design(k * bellQ, g);
        effectiveQ = static_cast<float>(bellQ);
    }
    else if (highBand && s <= 0.0f)
    {
        slotA.c = firstOrderShelfAt.design(g);
        effectiveQ = 0.70710677f;
    }
    else
    {
        slotA.c = shelfAt.design(shelfQ(s), g, highBand);
        effectiveQ = static_cast<float>(shelfQ(s));
    }
}

void EqBand::processChunk(double (*signal)[maxChunk], int numChannels, int n)
{
    // Coefficients and states in locals, so that they stay in registers across the chunk.
    const auto a = slotA.c;
    if (!(morphAmount > 0.0f))
    {
        slotBPrimed = false;
        if (numChannels == 2)
        {
            double s1l = slotA.s1[0], s2l = slotA.s2[0], s1r = slotA.s1[1], s2r = slotA.s2[1];
            for (int j = 0; j < n; ++j)
            {
                const double xl = signal[0][j], xr = signal[1][j];
                signal[0][j] = biquad::secondOrder(a, xl, s1l, s2l);
                signal[1][j] = biquad::secondOrder(a, xr, s1r, s2r);
            }
            slotA.s1[0] = s1l;
            slotA.s2[0] = s2l;
            slotA.s1[1] = s1r;
            slotA.s2[1] = s2r;
            return;
        }
        for (int j = 0; j < n; ++j)
            signal[0][j] = run(slotA, 0, signal[0][j]);
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int j = 0; j < n; ++j)
            signal[ch][j] = process(ch, signal[ch][j]);
}

float EqBand::cutDb() const
{
    return dynamicThisChunk ? dynamicGainDb * dynamicEngage.getCurrentValue() : 0.0f;
}

float EqBand::levelDb() const
{
    return dynamicThisChunk ? dsprules::gainToDecibels(envelope, -120.0f) : -120.0f;
}
