#pragma once

#include "dsp/filters/FilterDesign.h"
#include "dsp/simd/DoublePair.h"

#include <cmath>

// The console equaliser's colour: a gentle, slightly asymmetric tanh curve on the whole band output
// (even and odd low-order harmonics, unity slope and zero output at zero input), plus a softer
// saturation of the content below about 100 Hz, which a one-pole low-pass splits off. It is part of
// the engaged equaliser, so it colours the signal even with every band at 0 dB.
//
// The curve's even-order terms give every loud signal an offset that follows its level. A first-order
// high-pass at 2 Hz on the added part (output minus input) takes out the standing offset, but lets the
// level's movements through: a note's onset after silence left a low-frequency step of -46 dBFS. So
// the stage splits what it makes into its odd and even parts exactly, by running the same arithmetic
// on the negated input as well (a second low-pass state per channel): the odd part is half the
// difference of the two, the even part half their sum. The even part alone goes through a steep
// high-pass (eighth-order Butterworth at 50 Hz) before it joins the signal; the even harmonics it
// holds lie at twice the input's frequencies, so those of a 40 Hz tone and up keep their level to
// within 0.01 dB, while the level-following step below 40 Hz drops by 30 dB, to the onset's own level.
// The odd part, the low band's softer saturation included, is what it was. The 2 Hz high-pass on the
// added part stays: it holds the standing offset of the odd part's low band at zero as before.
//
// The two channels run side by side in the lanes of one register (the states hold left and right),
// with the operations of the plain per-channel arithmetic in the same order, so the results are the
// same bits at half the cost. A mono signal runs in the left lane, with silence beside it.
class EqColourStage
{
public:
    static constexpr double evenHighPassHz = 50.0;
    static constexpr int evenHighPassSections = 4;

    void prepare(double sampleRate)
    {
        lowPass = FilterDesign::onePoleLowPass(100.0, sampleRate);
        dcBlocker = FilterDesign::onePoleHighPass(2.0, sampleRate);
        FilterDesign::butterworthHighPass(evenHighPassHz, sampleRate, evenHighPass, evenHighPassSections);
    }

    void reset()
    {
        low.clear();
        lowOfNegated.clear();
        blocker.clear();
        for (auto& section : even)
            section.clear();
    }

    // One sample of both channels (left and right in the lanes).
    DoublePair process(DoublePair v)
    {
        const DoublePair direct = curve(v, low);
        const DoublePair negated = curve(-v, lowOfNegated);
        DoublePair evenPart = 0.5 * (direct + negated);
        for (int k = 0; k < evenHighPassSections; ++k)
            evenPart = even[k].process(evenHighPass[k], evenPart);
        const DoublePair added = 0.5 * (direct - negated) - v + evenPart;
        return v + blocker.process(dcBlocker, added);
    }

    // One sample of a mono signal.
    double process(double v) { return process(DoublePair(v, 0.0)).left(); }

    // tanh to within one unit in the last place, at a fraction of the library's cost: up to |x| = 2
    // the [11/10] Pade approximant (Lambert's continued fraction cut after ten levels) is exact to
    // double rounding; beyond that, and for non-finite input, the library function.
    static double accurateTanh(double x)
    {
        if (!(std::abs(x) <= 2.0))
            return std::tanh(x);
        return pade(x);
    }

    // The same per lane.
    static DoublePair accurateTanh(DoublePair x)
    {
        if (!(std::abs(x.left()) <= 2.0 && std::abs(x.right()) <= 2.0))
            return {accurateTanh(x.left()), accurateTanh(x.right())};
        return pade(x);
    }

private:
    template <typename T> static T pade(T x)
    {
        const T y = x * x;
        const T numerator =
            13749310575.0 + y * (1964187225.0 + y * (64324260.0 + y * (675675.0 + y * (2145.0 + y))));
        const T denominator =
            13749310575.0 +
            y * (6547290750.0 + y * (413513100.0 + y * (7567560.0 + y * (45045.0 + y * 66.0))));
        return x * numerator / denominator;
    }

    // The colour curve and the low band's saturation on one input, with that input's low-pass state.
    DoublePair curve(DoublePair v, FirstOrderState<DoublePair>& lowState) const
    {
        const DoublePair g = (accurateTanh(0.3 * (v + 0.15)) - tanhOffset) / unitySlope;
        const DoublePair l = lowState.process(lowPass, g);
        return g + accurateTanh(0.4 * l) / 0.4 - l;
    }

    // tanh(0.045) and 0.3 * (1 - tanh^2(0.045)): the curve's value and slope at the bias point,
    // through the same tanh as the curve, so that silence stays exactly silent.
    static inline const double tanhOffset = accurateTanh(0.045);
    static inline const double unitySlope = 0.3 * (1.0 - tanhOffset * tanhOffset);

    BiquadCoefficients lowPass, dcBlocker, evenHighPass[evenHighPassSections];
    FirstOrderState<DoublePair> low, lowOfNegated, blocker;
    SecondOrderState<DoublePair> even[evenHighPassSections];
};
