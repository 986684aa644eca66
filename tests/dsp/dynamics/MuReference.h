/*
 * Runs a feedback compressor one sample at a time in double precision. The previous outputs,
 * high-passed at 35 Hz, give a peak level. A softplus overshoot above threshold charges an
 * envelope that holds, releases and is coupled to a slower follower. A tanh-limited curve of that
 * envelope, scaled by the ratio factor, becomes gain reduction. Each channel then gets cubic
 * pre-shaping and the gain, even-order colour, DC blocking, low cut and top filtering, a
 * reduction-dependent high-pass and a soft-clipped low band before the mix. Call prepare() first;
 * time constants are recomputed only when attack or release change.
 */
#pragma once

#include "dsp/DecibelsAndRounding.h"
#include "dsp/filters/FilterDesign.h"

#include <algorithm>
#include <cmath>

// The MU compressor written plainly, one sample at a time with the standard library's logarithm,
// exponential and tanh: the reference MuCompressor::process() is checked against (a few float ulp
// apart). Prepared, set and called like the compressor.
class MuReference
{
public:
    void prepare(double oversampledRate)
    {
        sampleRate = oversampledRate;
        // The hold lasts 20 ms, for example 3840 samples at 192 kHz.
        holdSamples = dsprules::roundToSamples(0.02 * sampleRate);
        for (int c = 0; c < 2; ++c)
        {
            lowBandFilter[c].c = FilterDesign::onePoleLowPass(90.0, sampleRate);
            sidechainFilter[c].c = FilterDesign::highPass(35.0, 0.707, sampleRate);
            // The cutoff stays at 45 % of the rate or 35 kHz, whichever is lower, keeping it below
            // Nyquist.
            topFilter[c].c = FilterDesign::lowPass(std::min(0.45 * sampleRate, 35000.0), 0.7, sampleRate);
            lowCutFilter[c].c = FilterDesign::onePoleHighPass(25.0, sampleRate);
            colourFilter[c].c = FilterDesign::onePoleLowPass(250.0, sampleRate);
            dcBlocker[c].c = FilterDesign::onePoleHighPass(5.0, sampleRate);
        }
    }

    void setRatioFactor(double start, double end)
    {
        ratioFactorStart = start;
        ratioFactor = end;
    }

    double processReference(float* const* channels, int numChannels, int m, double attackSeconds,
                            double releaseSeconds, double thresholdStart, double thresholdEnd,
                            double makeupStart, double makeupEnd, double mixStart, double mixEnd)
    {
        // The last values start at -1, so the first call always computes the coefficients.
        if (attackSeconds != lastAttack || releaseSeconds != lastRelease)
            updateTimeConstants(attackSeconds, releaseSeconds);

        const double thinningScale = twoPi / sampleRate;
        const double step = 1.0 / m;
        double result = 0.0;

        for (int i = 0; i < m; ++i)
        {
            const double position = (i + 1) * step;
            const double threshold = thresholdStart + (thresholdEnd - thresholdStart) * position;
            const double makeup = makeupStart + (makeupEnd - makeupStart) * position;
            const double mix = mixStart + (mixEnd - mixStart) * position;
            const double factor = ratioFactorStart + (ratioFactor - ratioFactorStart) * position;

            double peak = 0.0;
            for (int c = 0; c < numChannels; ++c)
                peak = std::max(peak, std::abs(sidechainFilter[c].process(previousOutput[c])));

            // The level is floored at 1e-6, which is -120 dB, keeping the logarithm finite on
            // silence.
            const double level = dbPerNeper * std::log(std::max(peak, 1e-6));
            // Softplus knee, 2·ln(1 + exp((level − threshold)/2)). At the threshold it gives about
            // 1.39 dB, far above it it tends to level − threshold, and far below it tends to 0.
            // Above w = 30 the value is already linear, so it is kept as is.
            double w = (level - threshold) / 2.0;
            if (w <= 30.0)
                w = std::log1p(std::exp(w));
            const double target = 2.0 * w;

            // The envelope rises only here, by a fixed fraction of the gap, and every rise
            // restarts the hold.
            if (target > overEnvelope)
            {
                holdCounter = holdSamples;
                overEnvelope += (target - overEnvelope) * attackCoefficient;
            }

            releaseEnvelopes();

            const double e = overEnvelope;
            // Reduction is bounded below 40 dB by tanh. For example, e = 2 with factor 1 gives
            // 40·tanh(8/40) ≈ 7.9 dB.
            const double gr = 40.0 * std::tanh((e + 1.5 * e * e) * factor / 40.0);
            const double gain = dsprules::decibelsToGain(-gr);
            result = std::max(result, gr * mix);

            const double evenAmount = 0.0016 * gr;
            const double colourAmount = 0.0016 + 0.0025 * gr;
            // The one-pole high-pass corner rises as 2.5 Hz per dB of reduction, capped at 40 Hz;
            // at zero reduction the factor is 1 and the stage passes v through.
            const double thinning = 1.0 / (1.0 + thinningScale * std::min(2.5 * gr, 40.0));

            for (int c = 0; c < numChannels; ++c)
            {
                const float x = channels[c][i];
                const double h = std::clamp(static_cast<double>(x), -4.0, 4.0);
                const double u = (h + 0.0126 * h * h * h) * gain;
                const double col = colourFilter[c].process(u);
                double v = u + evenAmount * u * u + colourAmount * col * col;
                v = dcBlocker[c].process(v);
                v = lowCutFilter[c].process(v);
                v = topFilter[c].process(v);
                // One-pole high-pass recurrence, with its previous input and output kept per
                // channel.
                const double y = thinning * (thinningOutput[c] + v - thinningInput[c]);
                thinningInput[c] = v;
                thinningOutput[c] = y;
                const double low = lowBandFilter[c].process(y);
                // Same low-band soft clip as the output stage, with a 0.7 drive.
                const double o = y + std::tanh(0.7 * low) / 0.7 - low;
                previousOutput[c] = static_cast<float>(o);
                channels[c][i] = static_cast<float>(x + (o * makeup - x) * mix);
            }
            lastGainReductionDb = gr;
        }
        // The ratio factor ends the block at its target, so the next call starts from there.
        ratioFactorStart = ratioFactor;
        return result;
    }

private:
    static constexpr double twoPi = 6.283185307179586476925;
    static constexpr double dbPerNeper = 8.6858896380650365530; // 20 / ln 10

    // Held after an attack, else released, with the slow follower pulling it towards itself.
    void releaseEnvelopes()
    {
        // Coupling pulls the fast envelope towards the slow one. During the hold, coupling is the
        // only thing that lowers it.
        const double coupling = (overEnvelope - slowEnvelope) * couplingRate;
        if (holdCounter > 0)
        {
            overEnvelope -= coupling;
            --holdCounter;
        }
        else
            overEnvelope -= overEnvelope * releaseRate + coupling;

        slowEnvelope = std::max(0.0, slowEnvelope + (overEnvelope - slowEnvelope) * slowFollowRate);
        // Both envelopes are clamped at zero, so coupling or release can never drive them
        // negative.
        overEnvelope = std::max(0.0, overEnvelope);
    }

    void updateTimeConstants(double attack, double release)
    {
        lastAttack = attack;
        lastRelease = release;
        const double dt = 1.0 / sampleRate;
        // The attack is floored at 10 µs, keeping the fraction finite and below 1.
        attackCoefficient = 1.0 - std::exp(-dt / std::max(attack, 1e-5));
        // A per-sample decay fraction that, summed over release × sampleRate samples, gives 3 time
        // constants.
        releaseRate = 3.0 / (release * sampleRate);
        // Slow coupling is off for releases of 0.5 s or less and reaches full strength at 1 s. For
        // example, 0.75 s gives 0.5.
        const double slowAmount = std::clamp(2.0 * (release - 0.5), 0.0, 1.0);
        couplingRate = slowAmount * dt / (0.15 * release);
        // The slow follower moves at a quarter of the coupling rate.
        slowFollowRate = couplingRate / 4.0;
    }

    double ratioFactorStart = 1.0, ratioFactor = 1.0;
    double sampleRate = 192000.0;
    double lastAttack = -1.0, lastRelease = -1.0;
    double attackCoefficient = 0.0, releaseRate = 0.0, couplingRate = 0.0, slowFollowRate = 0.0;
    double overEnvelope = 0.0, slowEnvelope = 0.0;
    // holdCounter counts down the samples left in the current hold.
    int holdSamples = 0, holdCounter = 0;
    float previousOutput[2] = {0.0f, 0.0f};
    double lastGainReductionDb = 0.0;
    FirstOrderSection lowBandFilter[2], colourFilter[2], dcBlocker[2], lowCutFilter[2];
    BiquadSection sidechainFilter[2], topFilter[2];
    // Previous input and output of the per-channel high-pass stage.
    double thinningInput[2] = {0.0, 0.0}, thinningOutput[2] = {0.0, 0.0};
};
