/*
 * Runs the FET character sample by sample at the oversampled rate: each sample's detector reads
 * the previous output sample, so the compression is fed back, and the smoothed gain reduction sets
 * both the gain and the colour applied to the current input. setRamps() comes before each
 * process(), whose samples interpolate threshold, makeup, mix and lifted ratio linearly across the
 * call. Filter states and the last output are loaded at the start of run() and written back at its
 * end, so successive calls continue one signal.
 */
#include "dsp/dynamics/FetCompressor.h"
#include "dsp/DecibelsAndRounding.h"

#include "dsp/simd/ChannelLanes.h"
#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
constexpr double dbPerNeper = 8.6858896380650365530; // 20 / ln 10
}

void FetCompressor::prepare(double oversampledRate)
{
    sampleRate = oversampledRate;
    for (int c = 0; c < 2; ++c)
    {
        // Both channels get the same coefficients, which lets run() use channel 0's for both
        // lanes.
        dcBlocker[c].c = FilterDesign::onePoleHighPass(5.0, sampleRate);
        lowBandFilter[c].c = FilterDesign::onePoleLowPass(90.0, sampleRate);
        colourFilter[c].c = FilterDesign::onePoleLowPass(250.0, sampleRate);
    }
    reset();
}

void FetCompressor::reset()
{
    gainReductionDb = 0.0f;
    activity = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        previousOutput[c] = 0.0f;
        dcBlocker[c].clear();
        lowBandFilter[c].clear();
        colourFilter[c].clear();
    }
}

float FetCompressor::ratioPrimeFor(float ratio)
{
    const double r = ratio;
    // r = 4 gives 4.5; r = 5.2 gives d = 1 and 5.2 * (1 + 0.125 / e) ≈ 5.44; at 1.5 the lift is
    // under 0.2 %.
    const double d = (r - 4.0) / 1.2;
    return static_cast<float>(r * (1.0 + 0.125 * std::exp(-d * d)));
}

void FetCompressor::setRamps(const CompressorRamps& r)
{
    ramps = r;
    ratioPrimeStart = ratioPrimeFor(static_cast<float>(r.ratio.start));
    ratioPrime = ratioPrimeFor(static_cast<float>(r.ratio.end));
}

double FetCompressor::process(float* const* channels, int numChannels, int m)
{
    // With two or more channels the first two run as a pair; one channel runs alone.
    return numChannels >= 2 ? run<DoublePair>(channels, m) : run<double>(channels, m);
}

template <typename T> double FetCompressor::run(float* const* channels, int m)
{
    const double attackSeconds = settings.attackSeconds, releaseSeconds = settings.releaseSeconds;
    const double thresholdStart = ramps.threshold.start, thresholdEnd = ramps.threshold.end;
    const double makeupStart = ramps.makeup.start, makeupEnd = ramps.makeup.end;
    const double mixStart = ramps.mix.start, mixEnd = ramps.mix.end;
    const double fs = sampleRate;
    // An attack shorter than 1 µs is held there; the activity average has a 0.4 s time constant.
    const double attackCoefficient = std::exp(-1.0 / (std::max(attackSeconds, 1e-6) * fs));
    const double activityCoefficient = std::exp(-1.0 / (0.4 * fs));
    const double step = 1.0 / m;
    double result = 0.0;

    lanes::FirstOrder<T> colour(colourFilter), dc(dcBlocker), lowBand(lowBandFilter);
    constexpr bool paired = std::is_same_v<T, DoublePair>;
    float* const left = channels[0];
    // In mono both pointers name the one channel and the right detector input stays 0.
    float* const right = paired ? channels[1] : channels[0];
    float previousLeft = previousOutput[0];
    float previousRight = paired ? previousOutput[1] : 0.0f;

    for (int i = 0; i < m; ++i)
    {
        // (i + 1) / m, so the last sample takes each ramp's end value.
        const double position = (i + 1) * step;
        const double threshold = thresholdStart + (thresholdEnd - thresholdStart) * position;
        const double makeup = makeupStart + (makeupEnd - makeupStart) * position;
        const double mix = mixStart + (mixEnd - mixStart) * position;
        const double ratio = ratioPrimeStart + (static_cast<double>(ratioPrime) - ratioPrimeStart) * position;

        const float peak = std::max(std::max(0.0f, std::abs(previousLeft)), std::abs(previousRight));
        // 1e-6 is -120 dB: below it the level floors there, which also keeps the logarithm away from
        // zero and subnormal peaks. Where a cheap bound of the level already puts the over below the
        // knee, the knee's output is 0 whatever the exact level.
        const double deeperThreshold = 1.15 * threshold;
        double over = 0.0;
        if (!(peak > 1e-6f) || 2.0 * (lanes::levelUpperBoundDb(peak) - deeperThreshold) > -3.0)
        {
            const double level = peak > 1e-6f ? std::max(-120.0, dbPerNeper * fastmath::log(peak)) : -120.0;
            over = level - deeperThreshold;
            // E.g. a -20 dB threshold puts the knee's centre at -23 dB; a level there gives over =
            // 0 and a knee output of 1.5² / 6 = 0.375, and the curve meets the straight line at
            // over = 1.5.
            if (2.0 * over >= 3.0)
            {
            }
            else if (2.0 * over > -3.0)
                over = (over + 1.5) * (over + 1.5) * (1.0 / 6.0);
            else
                over = 0.0;
        }

        // Capped at 30 dB: an over of 6 dB at a lifted ratio of 4.5 asks 21 dB, and with activity
        // still at 0 only half, 10.5.
        double target = std::min(30.0, (ratio - 1.0) * over);
        activity = static_cast<float>(activityCoefficient * activity +
                                      (1.0 - activityCoefficient) * (target > 0.5 ? 1.0 : 0.0));
        target *= 0.5 + 0.5 * activity;

        const double current = gainReductionDb;
        double coefficient = attackCoefficient;
        // Rising targets use the attack, equal or falling ones the release, which at 10 dB of
        // reduction runs 1.4 times as long.
        if (!(target > current))
        {
            // The release exponent is at most 1/(50 ms * fs) in size: a short series is exact there.
            const double exponent = -1.0 / (std::max((1.0 + 0.04 * current) * releaseSeconds, 1e-6) * fs);
            coefficient = exponent > -0.06 ? fastmath::detail::expSmall(exponent) : fastmath::exp(exponent);
        }
        gainReductionDb = static_cast<float>((1.0 - coefficient) * target + coefficient * current);

        const double g = gainReductionDb;
        result = std::max(result, g * mix);
        // The dB-to-gain conversion runs only when the reduction changes; at 100 dB or more the
        // gain is 0.
        if (g != gainFor.gainReductionDb)
            gainFor = {g, g < 100.0 ? fastmath::gainFromDb(-g) : 0.0};
        const double gain = gainFor.gain;

        const double square = 0.0055 + 0.0004 * g;
        const double cube = 0.01 + 0.001 * g;
        const double colourSquare = 0.005 * g;
        const double colourCube = 0.0012 * g;

        const T x = lanes::fromChannels<T>(left[i], right[i]);
        // The gain comes before the clamp to ±4 and the colour terms, whose amounts grow with the
        // reduction.
        const T h = lanes::clamp(x * gain, -4.0, 4.0);
        const T p = colour.run(colourFilter[0].c, h);
        T v = h + square * h * h - cube * h * h * h + colourSquare * p * p - colourCube * p * p * p;
        // The DC blocker takes out the offset the even-order terms add.
        v = dc.run(dcBlocker[0].c, v);
        const T low = lowBand.run(lowBandFilter[0].c, v);
        // Replaces the band from the 90 Hz low-pass with a tanh-saturated copy; for small lows
        // tanh(0.6 low) / 0.6 is close to low, so quiet signals pass almost unchanged.
        const T o = v + fastmath::tanh(0.6 * low) * (1.0 / 0.6) - low;
        double o0 = 0.0, o1 = 0.0;
        lanes::toChannels(o, o0, o1);
        // The output before makeup and mix feeds the next sample's detector.
        previousLeft = static_cast<float>(o0);
        if (paired)
            previousRight = static_cast<float>(o1);
        // Dry/wet blend, with the makeup on the wet path only.
        lanes::toFloatChannels(x + (o * makeup - x) * mix, left[i], right[i]);
    }

    colour.store(colourFilter);
    dc.store(dcBlocker);
    lowBand.store(lowBandFilter);
    previousOutput[0] = previousLeft;
    if (paired)
        previousOutput[1] = previousRight;
    return result;
}
