#pragma once

#include "dsp/tape/TapeHysteresis.h"

#include <algorithm>
#include <cmath>

// The magnetisation written the plain way, as the model states it: the Langevin function through
// coth and 1/He, dM/dH with its three divisions, and the midpoint sub-steps of TapeHysteresis. The
// machine's fast rate is checked against it, and the tape's plain reference runs on it.
namespace reference
{
// dM/dt for the field h at magnetisation m, the field moving at rate (per second); c is the
// reversibility. tanhOf is the hyperbolic tangent to use (the library's or a faster one).
template <typename Tanh> double hysteresisRate(double h, double m, double fieldRate, double c, Tanh tanhOf)
{
    constexpr double saturation = TapeHysteresis::saturation, pinning = TapeHysteresis::pinning,
                     coupling = TapeHysteresis::coupling;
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
template <typename Tanh>
double hysteresisStep(TapeHysteresis& state, double h, double fs, double c, Tanh tanhOf)
{
    const double fieldStep = h - state.previousField;
    const int r = TapeHysteresis::subSteps(fieldStep);
    const double dt = 1.0 / (fs * r);
    const double fieldRate = fs * fieldStep;
    const double perStep = fieldStep / r;
    double m = state.magnetisation;
    for (int k = 0; k < r; ++k)
    {
        const double k1 = hysteresisRate(state.previousField + k * perStep, m, fieldRate, c, tanhOf);
        const double k2 = hysteresisRate(state.previousField + (k + 0.5) * perStep, m + 0.5 * dt * k1,
                                         fieldRate, c, tanhOf);
        m += dt * k2;
    }
    if (!std::isfinite(m))
        m = 0.0;
    state.magnetisation = std::clamp(m, -TapeHysteresis::saturation, TapeHysteresis::saturation);
    state.previousField = h;
    return state.magnetisation;
}
} // namespace reference
