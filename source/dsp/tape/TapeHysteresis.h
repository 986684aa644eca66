#pragma once

#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>

// Jiles-Atherton magnetisation of the tape for one channel: the applied field H drives the
// magnetisation M along the anhysteretic curve Ms * L(H + alpha * M) (L the Langevin function),
// with irreversible pinning k and reversibility c. Each sample integrates dM/dH over the field
// step with the midpoint method, in up to four sub-steps when the field moves fast.
struct TapeHysteresis
{
    static constexpr double saturation = 15.9; // Ms
    static constexpr double pinning = 1.23;    // k
    static constexpr double coupling = 0.0016; // alpha

    double magnetisation = 0.0; // M
    double previousField = 0.0; // H of the previous sample

    void clear() { magnetisation = previousField = 0.0; }

    // Sub-steps for a field step: one per 0.6 of field, at least 1 and at most 4.
    static int subSteps(double fieldStep)
    {
        return static_cast<int>(std::min(4.0, std::max(1.0, std::ceil(std::abs(fieldStep) / 0.6))));
    }

    // The fast rate, for one channel (T = double) or both side by side (T = DoublePair), the same
    // operations in the same order either way. It is the plainly written rate (dM/dH times the field's rate,
    // as the tests' reference computes it) rearranged for a short chain from m to the result, since each
    // sample's sub-steps run strictly one after another:
    // - coth(He) = N/D. For |He| >= 0.25, N = 1 + E and D = sign(h) (1 - E) with
    //   E = e^(-2|He|) = e^(-2|h|) e^(-2 alpha m sign h): the first factor depends on the field alone
    //   (expMinus2AbsH, computed off the chain), the second is a short series since
    //   |2 alpha m| <= 0.051; there He has the sign of h, because |alpha m| <= 0.026. Below, N = 1
    //   and D = tanh He from its series.
    // - With P = D He (positive), L = coth(He) - 1/He = (N He - D)/P and
    //   L' = 1/He^2 - coth^2(He) + 1 = (D^2 + P^2 - (N He)^2)/P^2; below |He| = 1e-4, L = He/3 and
    //   L' = 1/3 (P = 1).
    // - Multiplying the quotients through by P^2 and by den P leaves one division for the whole rate,
    //   where the plain rate divides three times one after another.
    // - The result is the change of M over duration, which the sub-steps add to M directly.
    // The results agree with the plain rate to about 1e-11 of its scale (which itself loses digits
    // near He = 0, where coth(He) and 1/He cancel).
    template <typename T>
    static T fastRate(T h, T expMinus2AbsH, T signH, T m, T fieldRate, double c, T duration = T(1.0))
    {
        using fastmath::detail::abs;
        using fastmath::detail::select;
        const T he = h + coupling * m;
        const T a = abs(he);
        // (-2 alpha sign h) m is exactly (-2 alpha m) sign h, one product shorter on the chain.
        const T series = fastmath::detail::expSmall(m * ((-2.0 * coupling) * signH));
        const T e = expMinus2AbsH * series;
        T numerator = 1.0 + e;
        T denominator = signH - (signH * expMinus2AbsH) * series;
        const auto small = a < 0.25;
        if (fastmath::detail::any(small))
        {
            const T t = fastmath::detail::tanhSeries(a);
            numerator = select(small, T(1.0), numerator);
            denominator = select(small, select(he < 0.0, -t, t), denominator);
        }
        T p = denominator * he;
        const T nHe = numerator * he;
        T l = nHe - denominator;
        T slopeTimesP2 = (denominator * denominator + p * p) - nHe * nHe;
        // The guards below hold for rare samples only; a branch the predictor settles keeps their
        // selections off the chain.
        const auto tiny = a < 1e-4;
        if (fastmath::detail::any(tiny))
        {
            l = select(tiny, he / 3.0, l);
            slopeTimesP2 = select(tiny, T(1.0 / 3.0), slopeTimesP2);
            p = select(tiny, T(1.0), p);
        }
        const T p2 = p * p;
        const T direction = select(fieldRate >= 0.0, T(1.0), T(-1.0));
        const T distance = saturation * l - m * p;                           // times P
        T den = ((1.0 - c) * pinning) * direction * p - coupling * distance; // times P
        const auto unsafe = abs(den) < 1e-6 * p;
        if (fastmath::detail::any(unsafe))
            den = select(unsafe, select(den < 0.0, T(-1e-6), T(1e-6)) * p, den);
        const T irreversible = select(distance * direction > 0.0, (1.0 - c) * distance * p2, T(0.0));
        const T reversible = (saturation * c) * slopeTimesP2; // times P^2
        return (reversible * den + irreversible) * (fieldRate * duration) /
               (den * (p2 - coupling * reversible));
    }

    // e^(-2|h|) and the sign of h at a field point, for fastRate().
    template <typename T> static void fieldTerms(T h, T& expMinus2AbsH, T& signH)
    {
        expMinus2AbsH = fastmath::exp(termExponent(h));
        signH = signOf(h);
    }

    // -2|h|: the exponent of the e^(-2|h|) term at a field point.
    template <typename T> static T termExponent(T h)
    {
        using fastmath::detail::abs;
        return -2.0 * abs(h);
    }

    template <typename T> static T signOf(T h)
    {
        using fastmath::detail::select;
        return select(h < 0.0, T(-1.0), T(1.0));
    }

    // One midpoint sub-step of length dt from m, with the field at its start h1 and middle h2 and
    // their e^(-2|h|) terms e1 and e2; returns the new m.
    template <typename T> static T subStep(T h1, T e1, T h2, T e2, T m, T fieldRate, T dt, double c)
    {
        const T halfStep = fastRate(h1, e1, signOf(h1), m, fieldRate, c, 0.5 * dt);
        return m + fastRate(h2, e2, signOf(h2), m + halfStep, fieldRate, c, dt);
    }

    // step() with fastRate() for one channel.
    double stepFast(double h, double fs, double c)
    {
        const double fieldStep = h - previousField;
        const int r = subSteps(fieldStep);
        const double dt = 1.0 / (fs * r);
        const double fieldRate = fs * fieldStep;
        const double perStep = fieldStep / r;
        double m = magnetisation;
        for (int k = 0; k < r; ++k)
        {
            const double h1 = previousField + k * perStep;
            const double h2 = previousField + (k + 0.5) * perStep;
            m = subStep(h1, fastmath::exp(termExponent(h1)), h2, fastmath::exp(termExponent(h2)), m,
                        fieldRate, dt, c);
        }
        finish(m, h);
        return magnetisation;
    }

    // The two channels' states side by side, held in registers across a run of samples.
    struct Pair
    {
        DoublePair magnetisation, previousField;

        static Pair of(const TapeHysteresis& left, const TapeHysteresis& right)
        {
            return {{left.magnetisation, right.magnetisation}, {left.previousField, right.previousField}};
        }

        void storeTo(TapeHysteresis& left, TapeHysteresis& right) const
        {
            left.magnetisation = magnetisation.left();
            right.magnetisation = magnetisation.right();
            left.previousField = previousField.left();
            right.previousField = previousField.right();
        }
    };

    // stepFast() for the two channels' states side by side; each lane takes its own number of
    // sub-steps, so the results are those of two scalar steps.
    static DoublePair step(Pair& state, DoublePair h, double fs, double c)
    {
        const DoublePair previous = state.previousField;
        const DoublePair fieldStep = h - previous;
        const int leftSteps = subSteps(fieldStep.left());
        const int rightSteps = subSteps(fieldStep.right());
        const DoublePair r(leftSteps, rightSteps);
        const DoublePair dt = 1.0 / (fs * r);
        const DoublePair fieldRate = fs * fieldStep;
        const DoublePair perStep = fieldStep / r;
        DoublePair m = state.magnetisation;
        const int steps = std::max(leftSteps, rightSteps);
        for (int k = 0; k < steps; ++k)
        {
            const DoublePair h1 = previous + k * perStep;
            const DoublePair h2 = previous + (k + 0.5) * perStep;
            const DoublePair next = subStep(h1, fastmath::exp(termExponent(h1)), h2,
                                            fastmath::exp(termExponent(h2)), m, fieldRate, dt, c);
            m = k < leftSteps && k < rightSteps ? next : select(DoublePair(k) < r, next, m);
        }
        return finish(state, m, h);
    }

    // step() for both channels with the field terms of a single sub-step computed ahead (dt = 1/fs):
    // expStart = e^(-2|h0|) at the previous field h0 and expMiddle = e^(-2|h0 + 0.5 (h - h0)|) at the
    // midpoint. Where both channels take one sub-step (nearly always, for settled programme) these
    // are the operations of step() with its own field terms; otherwise it is step().
    static DoublePair step(Pair& state, DoublePair h, double fs, double dt, double c, DoublePair expStart,
                           DoublePair expMiddle)
    {
        const DoublePair previous = state.previousField;
        const DoublePair fieldStep = h - previous;
        // subSteps() gives 1 exactly where |step| / 0.6 rounds to at most 1 (or is NaN), i.e. where
        // |step| > 0.6 is false: no double lies between 0.6 and 0.6 (1 + 2^-53), where the rounded
        // quotient could still be 1.
        if ((abs(fieldStep) > 0.6).any())
            return step(state, h, fs, c);
        // With r = 1 sub-step, dt = 1/(fs r) and the step per sub-step are exactly 1/fs (dt, passed in
        // by the caller) and the field step; the sub-step starts at the previous field exactly.
        const DoublePair fieldRate = fs * fieldStep;
        const DoublePair h2 = previous + 0.5 * fieldStep;
        const DoublePair next =
            subStep(previous, expStart, h2, expMiddle, state.magnetisation, fieldRate, DoublePair(dt), c);
        return finish(state, next, h);
    }

    // The argument of expMiddle above for a field h after the previous field h0 (that of expStart
    // is termExponent(h0)).
    static double middleExponent(double h0, double h) { return termExponent(h0 + 0.5 * (h - h0)); }

private:
    // finish() for both lanes. Nearly always M is finite and within +-Ms, and a test that the branch
    // predictor settles keeps the next sample from waiting on the clamp.
    static DoublePair finish(Pair& state, DoublePair m, DoublePair h)
    {
        if (!(DoublePair(saturation) >= abs(m)).all())
        {
            TapeHysteresis left, right;
            left.finish(m.left(), h.left());
            right.finish(m.right(), h.right());
            m = DoublePair(left.magnetisation, right.magnetisation);
        }
        state.magnetisation = m;
        state.previousField = h;
        return m;
    }

    void finish(double m, double h)
    {
        if (!std::isfinite(m))
            m = 0.0;
        magnetisation = std::clamp(m, -saturation, saturation);
        previousField = h;
    }
};
