#pragma once

#include "dsp/filters/FilterDesign.h"

#include <cmath>

// The console equaliser's colour: a gentle, slightly asymmetric tanh curve on the whole band output
// (even and odd low-order harmonics, unity slope and zero output at zero input), plus a softer
// saturation of the content below about 100 Hz, which a one-pole low-pass splits off. It is part of
// the engaged equaliser, so it colours the signal even with every band at 0 dB.
//
// The curve's even-order terms also give every loud signal a DC component, which would ride on the
// strip's output whenever no later stage blocks it. The stage removes it from what it adds, and only
// from that: the added part (output minus input) goes through a first-order high-pass at 2 Hz. That
// is correct for any material, not only a steady tone: the DC follows the programme's level, and the
// high-pass lets the level's movements through while taking out the standing offset. The input's own
// low end never passes the filter, and the added harmonics, 40 Hz and up even for a 20 Hz
// fundamental, lose under 0.02 dB.
class EqColourStage
{
public:
    void prepare(double sampleRate)
    {
        lowPass = FilterDesign::onePoleLowPass(100.0, sampleRate);
        dcBlocker = FilterDesign::onePoleHighPass(2.0, sampleRate);
    }

    void reset()
    {
        for (int ch = 0; ch < 2; ++ch)
            previousInput[ch] = previousOutput[ch] = previousAdded[ch] = previousBlocked[ch] = 0.0;
    }

    double process(int channel, double v)
    {
        const double g = (accurateTanh(0.3 * (v + 0.15)) - tanhOffset) / unitySlope;
        const double low = biquad::firstOrder(lowPass, g, previousInput[channel], previousOutput[channel]);
        const double added = g + accurateTanh(0.4 * low) / 0.4 - low - v;
        const double blocked =
            biquad::firstOrder(dcBlocker, added, previousAdded[channel], previousBlocked[channel]);
        return v + blocked;
    }

    // tanh to within one unit in the last place, at a fraction of the library's cost: up to |x| = 2
    // the [11/10] Pade approximant (Lambert's continued fraction cut after ten levels) is exact to
    // double rounding; beyond that, and for non-finite input, the library function.
    static double accurateTanh(double x)
    {
        if (!(std::abs(x) <= 2.0))
            return std::tanh(x);
        const double y = x * x;
        const double numerator =
            13749310575.0 + y * (1964187225.0 + y * (64324260.0 + y * (675675.0 + y * (2145.0 + y))));
        const double denominator =
            13749310575.0 +
            y * (6547290750.0 + y * (413513100.0 + y * (7567560.0 + y * (45045.0 + y * 66.0))));
        return x * numerator / denominator;
    }

private:
    // tanh(0.045) and 0.3 * (1 - tanh^2(0.045)): the curve's value and slope at the bias point,
    // through the same tanh as the curve, so that silence stays exactly silent.
    static inline const double tanhOffset = accurateTanh(0.045);
    static inline const double unitySlope = 0.3 * (1.0 - tanhOffset * tanhOffset);

    BiquadCoefficients lowPass, dcBlocker;
    double previousInput[2] = {0.0, 0.0};
    double previousOutput[2] = {0.0, 0.0};
    double previousAdded[2] = {0.0, 0.0};   // the DC blocker's input and output: the added part
    double previousBlocked[2] = {0.0, 0.0}; // before and after
};
