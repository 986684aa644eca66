#pragma once

#include "FastMath.h"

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

    // dM/dt for the field h at magnetisation m, the field moving at rate (per second); c is the
    // reversibility. tanhOf is the hyperbolic tangent to use (the library's or a faster one).
    template <typename Tanh> static double rate(double h, double m, double fieldRate, double c, Tanh tanhOf)
    {
        const double he = h + coupling * m;
        double langevin, slope;
        if (std::abs(he) < 1e-4)
        {
            langevin = he / 3.0;
            slope = 1.0 / 3.0;
        }
        else
        {
            const double cothHe = 1.0 / tanhOf(he);
            const double inverse = 1.0 / he;
            langevin = cothHe - inverse;
            slope = inverse * inverse - cothHe * cothHe + 1.0;
        }
        const double anhysteretic = saturation * langevin;
        const double direction = fieldRate >= 0.0 ? 1.0 : -1.0;
        const double distance = anhysteretic - m;
        double den = (1.0 - c) * direction * pinning - coupling * distance;
        if (std::abs(den) < 1e-6)
            den = den < 0.0 ? -1e-6 : 1e-6;
        const double irreversible = distance * direction > 0.0 ? distance / den : 0.0;
        const double dMdH =
            (saturation * slope * c + (1.0 - c) * irreversible) / (1.0 - coupling * c * saturation * slope);
        return dMdH * fieldRate;
    }

    // One sample at the rate fs with the new field h; returns M.
    template <typename Tanh> double step(double h, double fs, double c, Tanh tanhOf)
    {
        const double fieldStep = h - previousField;
        const int r = subSteps(fieldStep);
        const double dt = 1.0 / (fs * r);
        const double fieldRate = fs * fieldStep;
        const double perStep = fieldStep / r;
        double m = magnetisation;
        for (int k = 0; k < r; ++k)
        {
            const double k1 = rate(previousField + k * perStep, m, fieldRate, c, tanhOf);
            const double k2 =
                rate(previousField + (k + 0.5) * perStep, m + 0.5 * dt * k1, fieldRate, c, tanhOf);
            m += dt * k2;
        }
        if (!std::isfinite(m))
            m = 0.0;
        magnetisation = std::clamp(m, -saturation, saturation);
        previousField = h;
        return magnetisation;
    }

    // rate() for both channels at once with the fast tanh, bit for bit the scalar one per lane.
    static DoublePair rate(DoublePair h, DoublePair m, DoublePair fieldRate, double c)
    {
        const DoublePair he = h + coupling * m;
        const PairMask tiny = abs(he) < 1e-4;
        const DoublePair cothHe = 1.0 / fastmath::tanh(he);
        const DoublePair inverse = 1.0 / he;
        const DoublePair langevin = select(tiny, he / 3.0, cothHe - inverse);
        const DoublePair slope = select(tiny, 1.0 / 3.0, inverse * inverse - cothHe * cothHe + 1.0);
        const DoublePair anhysteretic = saturation * langevin;
        const DoublePair direction = select(fieldRate >= 0.0, 1.0, -1.0);
        const DoublePair distance = anhysteretic - m;
        DoublePair den = (1.0 - c) * direction * pinning - coupling * distance;
        den = select(abs(den) < 1e-6, select(den < 0.0, -1e-6, 1e-6), den);
        const DoublePair irreversible = select(distance * direction > 0.0, distance / den, 0.0);
        const DoublePair dMdH =
            (saturation * slope * c + (1.0 - c) * irreversible) / (1.0 - coupling * c * saturation * slope);
        return dMdH * fieldRate;
    }

    // step() for the two channels' states side by side with the fast tanh; each lane takes its own
    // number of sub-steps, so the results are those of two scalar steps.
    static DoublePair step(TapeHysteresis& left, TapeHysteresis& right, DoublePair h, double fs, double c)
    {
        const DoublePair previous(left.previousField, right.previousField);
        const DoublePair fieldStep = h - previous;
        const int leftSteps = subSteps(fieldStep.left());
        const int rightSteps = subSteps(fieldStep.right());
        const DoublePair r(leftSteps, rightSteps);
        const DoublePair dt = 1.0 / (fs * r);
        const DoublePair fieldRate = fs * fieldStep;
        const DoublePair perStep = fieldStep / r;
        DoublePair m(left.magnetisation, right.magnetisation);
        const int steps = std::max(leftSteps, rightSteps);
        for (int k = 0; k < steps; ++k)
        {
            const DoublePair k1 = rate(previous + k * perStep, m, fieldRate, c);
            const DoublePair k2 = rate(previous + (k + 0.5) * perStep, m + 0.5 * dt * k1, fieldRate, c);
            const DoublePair next = m + dt * k2;
            m = k < leftSteps && k < rightSteps ? next : select(DoublePair(k) < r, next, m);
        }
        left.finish(m.left(), h.left());
        right.finish(m.right(), h.right());
        return {left.magnetisation, right.magnetisation};
    }

private:
    void finish(double m, double h)
    {
        if (!std::isfinite(m))
            m = 0.0;
        magnetisation = std::clamp(m, -saturation, saturation);
        previousField = h;
    }
};
