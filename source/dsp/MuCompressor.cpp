/*
 * Implements a feedback compressor at the oversampled rate. Its detector hears the previous output
 * sample through a 35 Hz high-pass; it takes the peak over channels in dB and applies a softplus
 * knee around the threshold. An attack, hold and release envelope is pulled toward a slower
 * envelope. The resulting reduction is bounded by a tanh to 40 dB. The audio path adds a soft
 * cubic, gain, even harmonics, DC and band-limiting filters, a level-dependent high-pass thinning
 * and low-band saturation, then blends with the dry signal by mix and makeup. prepare must run
 * before process; clearState zeros every memory.
 */
#include "MuCompressor.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double dbPerNeper = 8.6858896380650365530; // 20 / ln 10
} // namespace

void MuCompressor::prepare(double oversampledRate)
{
    sampleRate = oversampledRate;
    // -1 can never equal a real time, so the first process call always computes the coefficients.
    lastAttack = lastRelease = -1.0;
    // A 20 ms hold; at 192 kHz that is 3840 samples.
    holdSamples = static_cast<int>(std::nearbyint(0.02 * sampleRate));

    for (int c = 0; c < 2; ++c)
    {
        lowBandFilter[c].c = FilterDesign::onePoleLowPass(90.0, sampleRate);
        sidechainFilter[c].c = FilterDesign::highPass(35.0, 0.707, sampleRate);
        topFilter[c].c = FilterDesign::lowPass(std::min(0.45 * sampleRate, 35000.0), 0.7, sampleRate);
        lowCutFilter[c].c = FilterDesign::onePoleHighPass(25.0, sampleRate);
        colourFilter[c].c = FilterDesign::onePoleLowPass(250.0, sampleRate);
        dcBlocker[c].c = FilterDesign::onePoleHighPass(5.0, sampleRate);
    }
    clearState();
}

void MuCompressor::clearState()
{
    overEnvelope = slowEnvelope = 0.0;
    holdCounter = 0;
    lastGainReductionDb = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        previousOutput[c] = 0.0f;
        lowBandFilter[c].clear();
        sidechainFilter[c].clear();
        topFilter[c].clear();
        lowCutFilter[c].clear();
        colourFilter[c].clear();
        dcBlocker[c].clear();
        thinningInput[c] = thinningOutput[c] = 0.0;
    }
}

void MuCompressor::updateTimeConstants(double attack, double release)
{
    lastAttack = attack;
    lastRelease = release;
    const double dt = 1.0 / sampleRate;
    // One-pole attack step per sample; the 10 µs floor keeps the division finite for a zero
    // attack.
    attackCoefficient = 1.0 - std::exp(-dt / std::max(attack, 1e-5));
    // The release removes a fixed fraction per sample, an exponential decay with time constant
    // release / 3: 0.3 s decays with a 0.1 s constant.
    releaseRate = 3.0 / (release * sampleRate);
    // 0 for releases up to 0.5 s, 1 from 1 s on; 0.75 s gives 0.5. With 0 the coupling and slow
    // envelope do nothing.
    slowAmount = std::clamp(2.0 * (release - 0.5), 0.0, 1.0);
    couplingRate = slowAmount * dt / (0.15 * release);
    slowFollowRate = couplingRate / 4.0;
}

double MuCompressor::process(float* const* channels, int numChannels, int m, double attackSeconds,
                             double releaseSeconds, double thresholdStart, double thresholdEnd,
                             double makeupStart, double makeupEnd, double mixStart, double mixEnd)
{
    if (attackSeconds != lastAttack || releaseSeconds != lastRelease)
        updateTimeConstants(attackSeconds, releaseSeconds);

    const double thinningScale = twoPi / sampleRate;
    const double step = 1.0 / m;
    double result = 0.0;

    for (int i = 0; i < m; ++i)
    {
        // (i + 1) / m reaches exactly 1 on the last sample, so each ramp ends on its end value.
        const double position = (i + 1) * step;
        const double threshold = thresholdStart + (thresholdEnd - thresholdStart) * position;
        const double makeup = makeupStart + (makeupEnd - makeupStart) * position;
        const double mix = mixStart + (mixEnd - mixStart) * position;
        const double factor = ratioFactorStart + (ratioFactor - ratioFactorStart) * position;

        double peak = 0.0;
        for (int c = 0; c < numChannels; ++c)
            peak = std::max(peak, std::abs(sidechainFilter[c].process(previousOutput[c])));

        // The 1e-6 floor keeps the log finite and puts silence at -120 dB.
        const double level = dbPerNeper * fastmath::log(std::max(peak, 1e-6));
        double w = (level - threshold) / 2.0;
        // Softplus knee: target = 2 ln(1 + e^((level - threshold) / 2)), about 1.39 dB at the
        // threshold and about level - threshold well above it. Past w = 30 the two differ by under
        // 1e-13, so the exp is skipped.
        if (w <= 30.0)
            w = fastmath::log1p(fastmath::exp(w));
        const double target = 2.0 * w;

        // Attack only on a rise, and every rise reloads the 20 ms hold.
        if (target > overEnvelope)
        {
            holdCounter = holdSamples;
            overEnvelope += (target - overEnvelope) * attackCoefficient;
        }

        const double coupling = (overEnvelope - slowEnvelope) * couplingRate;
        // During the hold only the coupling toward the slow envelope lowers the envelope; the
        // release waits.
        if (holdCounter > 0)
        {
            overEnvelope -= coupling;
            --holdCounter;
        }
        else
            overEnvelope -= overEnvelope * releaseRate + coupling;

        slowEnvelope = std::max(0.0, slowEnvelope + (overEnvelope - slowEnvelope) * slowFollowRate);
        overEnvelope = std::max(0.0, overEnvelope);

        const double e = overEnvelope;
        // The quadratic term steepens large reductions, and the tanh bounds gr below 40 dB.
        const double gr = 40.0 * fastmath::tanh((e + 1.5 * e * e) * factor / 40.0);
        const double gain = fastmath::gainFromDb(-gr);
        // Returns the largest mix-weighted reduction seen in the call.
        result = std::max(result, gr * mix);

        const double evenAmount = 0.0016 * gr;
        const double colourAmount = 0.0016 + 0.0025 * gr;
        // Coefficient of the one-pole high-pass below: more reduction gives a smaller coefficient
        // and so a higher corner, capped where 2.5 gr reaches 40.
        const double thinning = 1.0 / (1.0 + thinningScale * std::min(2.5 * gr, 40.0));

        for (int c = 0; c < numChannels; ++c)
        {
            const float x = channels[c][i];
            // Clamped to ±4 so the cubic term stays bounded.
            const double h = std::clamp(static_cast<double>(x), -4.0, 4.0);
            const double u = (h + 0.0126 * h * h * h) * gain;
            const double col = colourFilter[c].process(u);
            double v = u + evenAmount * u * u + colourAmount * col * col;
            v = dcBlocker[c].process(v);
            v = lowCutFilter[c].process(v);
            v = topFilter[c].process(v);
            const double y = thinning * (thinningOutput[c] + v - thinningInput[c]);
            thinningInput[c] = v;
            thinningOutput[c] = y;
            const double low = lowBandFilter[c].process(y);
            // Swaps the low band for tanh(0.7 low) / 0.7, which equals low at small levels and
            // only compresses loud lows.
            const double o = y + fastmath::tanh(0.7 * low) / 0.7 - low;
            previousOutput[c] = static_cast<float>(o);
            channels[c][i] = static_cast<float>(x + (o * makeup - x) * mix);
        }
        lastGainReductionDb = gr;
    }
    // The next call's ratio interpolation starts where this one ended.
    ratioFactorStart = ratioFactor;
    return result;
}
