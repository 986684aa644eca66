#pragma once

// The one filter kernel of the strip: a second-order section in transposed direct form II and a
// first-order section in direct form I, for any sample type T that has +, - and double * T: double
// for one channel, DoublePair for two channels side by side in the lanes of one register (float
// would work too). Every filter of the strip runs these two steps, so that a filter written for one
// channel and the same filter written for two lanes give exactly the same bits.
//
//   second order:  y = b0*x + s1;  s1 = b1*x - a1*y + s2;  s2 = b2*x - a2*y
//   first order:   y = b0*x + b1*x[-1] - a1*y[-1]            (b2 = a2 = 0)
//
// The steps take their state by reference, so a filter keeps it where it suits its loop: in a
// FirstOrderState / SecondOrderState, in per-channel arrays, or in locals for a chunk.

struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0; // a0 is normalised to 1, and the a terms are subtracted
    double a2 = 0.0;
};

namespace biquad
{
template <typename T> inline T secondOrder(const BiquadCoefficients& c, T x, T& s1, T& s2)
{
    const T y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

template <typename T> inline T firstOrder(const BiquadCoefficients& c, T x, T& x1, T& y1)
{
    const T y = c.b0 * x + c.b1 * x1 - c.a1 * y1;
    x1 = x;
    y1 = y;
    return y;
}
} // namespace biquad

// The state of one second-order section (one channel, or two in lanes).
template <typename T> struct SecondOrderState
{
    T s1 = T(0.0), s2 = T(0.0);

    T process(const BiquadCoefficients& c, T x) { return biquad::secondOrder(c, x, s1, s2); }
    void clear() { s1 = s2 = T(0.0); }
};

// The state of one first-order section: its previous input and output.
template <typename T> struct FirstOrderState
{
    T x1 = T(0.0), y1 = T(0.0);

    T process(const BiquadCoefficients& c, T x) { return biquad::firstOrder(c, x, x1, y1); }
    void clear() { x1 = y1 = T(0.0); }
};

// A section with its own coefficients and one channel's state.
struct BiquadSection
{
    BiquadCoefficients c;
    SecondOrderState<double> state;

    double process(double x) { return state.process(c, x); }
    void clear() { state.clear(); }
};

struct FirstOrderSection
{
    BiquadCoefficients c;
    FirstOrderState<double> state;

    double process(double x) { return state.process(c, x); }
    void clear() { state.clear(); }
};
