/*
 * Runs a feedback compressor one sample at a time in double precision. Each sample's level comes
 * from the peak of the previous outputs across channels. That level becomes a soft-kneed
 * overshoot, scaled by the ratio and an activity follower, then smoothed into gain reduction with
 * an attack or a level-dependent release. Each channel then gets the gain, polynomial saturation
 * with a low-passed colour term, DC blocking and a soft-clipped low band before the dry/wet mix.
 * Call prepare() before processReference(). Filter state, gain reduction, activity and previous
 * outputs carry over between calls.
 */
#pragma once

#include "dsp/DecibelsAndRounding.h"
#include "dsp/filters/FilterDesign.h"

#include <algorithm>
#include <cmath>

// The FET compressor written plainly, one sample at a time with the standard library's logarithm
// and exponential: the reference FetCompressor::process() is checked against (a few float ulp
// apart). Prepared, set and called like the compressor.
class FetReference
{
public:
    void prepare(double oversampledRate)
    {
        sampleRate = oversampledRate;
        for (int c = 0; c < 2; ++c)
        {
            // State exists for two channels only, so processReference() expects numChannels of at
            // most 2.
            dcBlocker[c].c = FilterDesign::onePoleHighPass(5.0, sampleRate);
            lowBandFilter[c].c = FilterDesign::onePoleLowPass(90.0, sampleRate);
            colourFilter[c].c = FilterDesign::onePoleLowPass(250.0, sampleRate);
        }
    }

    void setRatioPrime(float start, float end)
    {
        ratioPrimeStart = start;
        ratioPrime = end;
    }

    double processReference(float* const* channels, int numChannels, int m, double attackSeconds,
                            double releaseSeconds, double thresholdStart, double thresholdEnd,
                            double makeupStart, double makeupEnd, double mixStart, double mixEnd)
    {
        const double fs = sampleRate;
        // One-pole smoothing factor per sample, with attack floored at 1 µs. For example, 10 ms at
        // 192 kHz gives exp(-1/1920) ≈ 0.99948.
        const double attackCoefficient = std::exp(-1.0 / (std::max(attackSeconds, 1e-6) * fs));
        const double activityCoefficient = std::exp(-1.0 / (0.4 * fs));
        const double step = 1.0 / m;
        double result = 0.0;

        for (int i = 0; i < m; ++i)
        {
            // Position runs from 1/m up to exactly 1 (m = 4 gives 0.25, 0.5, 0.75, 1), so every
            // ramped parameter reaches its end value on the block's last sample.
            const double position = (i + 1) * step;
            const double threshold = thresholdStart + (thresholdEnd - thresholdStart) * position;
            const double makeup = makeupStart + (makeupEnd - makeupStart) * position;
            const double mix = mixStart + (mixEnd - mixStart) * position;
            const double ratio =
                ratioPrimeStart + (static_cast<double>(ratioPrime) - ratioPrimeStart) * position;

            // Detection reads the outputs of the previous sample, not the current input. Before
            // any output exists the level sits at the -120 dB floor.
            float peak = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                peak = std::max(peak, std::abs(previousOutput[c]));
            // 1e-6 is -120 dB: below it the level floors there, which also keeps the logarithm away from
            // zero and subnormal peaks.
            const double level = peak > 1e-6f ? std::max(-120.0, dbPerNeper * std::log(peak)) : -120.0;

            // A 3 dB knee centred on the scaled threshold. Overshoot above +1.5 passes unchanged,
            // below -1.5 it is zero, and between them (over + 1.5)² / 6 meets both ends with
            // matching value and slope: at +1.5 it gives 1.5 with slope 1.
            double over = level - 1.15 * threshold;
            if (2.0 * over >= 3.0)
            {
            }
            else if (2.0 * over > -3.0)
                over = (over + 1.5) * (over + 1.5) / 6.0;
            else
                over = 0.0;

            // Capped at 30 dB. For example, ratio 4.5 with a 4 dB overshoot asks for 14 dB.
            double target = std::min(30.0, (ratio - 1.0) * over);
            // Activity drifts towards 1 over about 0.4 s while more than 0.5 dB is wanted,
            // otherwise towards 0. A fresh onset therefore gets only half its target until
            // activity builds.
            activity = static_cast<float>(activityCoefficient * activity +
                                          (1.0 - activityCoefficient) * (target > 0.5 ? 1.0 : 0.0));
            target *= 0.5 + 0.5 * activity;

            const double current = gainReductionDb;
            // Release lengthens with the current reduction: at 10 dB it uses 1.4 × releaseSeconds.
            const double coefficient =
                target > current
                    ? attackCoefficient
                    : std::exp(-1.0 / (std::max((1.0 + 0.04 * current) * releaseSeconds, 1e-6) * fs));
            gainReductionDb = static_cast<float>((1.0 - coefficient) * target + coefficient * current);

            const double g = gainReductionDb;
            // Returns the largest mix-weighted gain reduction, in dB, seen in the block.
            result = std::max(result, g * mix);
            const double gain = g < 100.0 ? dsprules::decibelsToGain(-g) : 0.0;

            // Harmonic amounts grow with gain reduction, so an uncompressed signal keeps only the
            // small fixed square and cube terms.
            const double square = 0.0055 + 0.0004 * g;
            const double cube = 0.01 + 0.001 * g;
            const double colourSquare = 0.005 * g;
            const double colourCube = 0.0012 * g;

            for (int c = 0; c < numChannels; ++c)
            {
                const float x = channels[c][i];
                // Clamping to ±4 bounds the cubic terms before saturation.
                const double h = std::clamp(x * gain, -4.0, 4.0);
                const double p = colourFilter[c].process(h);
                double v =
                    h + square * h * h - cube * h * h * h + colourSquare * p * p - colourCube * p * p * p;
                v = dcBlocker[c].process(v);
                const double low = lowBandFilter[c].process(v);
                // For small values tanh(0.6·low)/0.6 ≈ low, so the output stays close to v. Only a
                // strong low band is replaced by its saturated version.
                const double o = v + std::tanh(0.6 * low) / 0.6 - low;
                previousOutput[c] = static_cast<float>(o);
                // Mix 0 returns the dry sample untouched; mix 1 gives the makeup-scaled wet
                // signal.
                channels[c][i] = static_cast<float>(x + (o * makeup - x) * mix);
            }
        }
        // The ratio ramp ends at its target, so the next call holds it steady unless
        // setRatioPrime() is called again.
        ratioPrimeStart = ratioPrime;
        return result;
    }

private:
    static constexpr double dbPerNeper = 8.6858896380650365530; // 20 / ln 10

    float ratioPrimeStart = 4.5f;
    float ratioPrime = 4.5f;
    double sampleRate = 192000.0;
    // Stored as float, so each sample's update is rounded before the next one reads it.
    float gainReductionDb = 0.0f;
    float activity = 0.0f;
    float previousOutput[2] = {0.0f, 0.0f};
    FirstOrderSection dcBlocker[2], lowBandFilter[2], colourFilter[2];
};
