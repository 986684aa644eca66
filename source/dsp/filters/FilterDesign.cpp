/*
 * Computes the coefficients of every filter in the strip, each normalised so a0 = 1 and the a
 * terms are subtracted, as biquad::secondOrder and biquad::firstOrder expect. The cookbook
 * designs, the Butterworth cascade and the one-pole filters are computed directly. The shelf,
 * matched peak and matched first-order shelf are built through the ShelfAt, MatchedPeakAt and
 * MatchedFirstOrderHighShelfAt classes: the constructor caches the frequency's trigonometry and
 * design() uses it for each gain or Q. The free functions construct one of these and design once,
 * so both routes give identical coefficients.
 */
#include "dsp/filters/FilterDesign.h"
#include "dsp/DecibelsAndRounding.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

double omega(double frequency, double sampleRate)
{
    return 2.0 * pi * frequency / sampleRate;
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
} // namespace

namespace FilterDesign
{
BiquadCoefficients lowPass(double frequency, double q, double sampleRate)
{
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    return normalised((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW,
                      1.0 - alpha);
}

BiquadCoefficients highPass(double frequency, double q, double sampleRate)
{
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    return normalised((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW,
                      1.0 - alpha);
}

void butterworthHighPass(double frequency, double sampleRate, BiquadCoefficients* sections, int count)
{
    // Q for each pole pair, as 1 / (2 sin((2k+1) pi / (2 order))). With count 4 (order 8), k = 0
    // gives Q 2.563 and k = 3 gives Q 0.510; count 1 gives Q 0.7071.
    const int order = 2 * count;
    for (int k = 0; k < count; ++k)
        sections[k] =
            highPass(frequency, 1.0 / (2.0 * std::sin(pi * (2 * k + 1) / (2.0 * order))), sampleRate);
}

BiquadCoefficients bandPass(double frequency, double q, double sampleRate)
{
    const double w = omega(frequency, sampleRate);
    const double alpha = std::sin(w) / (2.0 * q);
    return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha);
}

BiquadCoefficients shelf(double frequency, double q, double gainDb, bool high, double sampleRate)
{
    return ShelfAt(frequency, sampleRate).design(q, gainDb, high);
}

BiquadCoefficients peak(double frequency, double q, double gainDb, double sampleRate)
{
    return peakWithAmplitude(frequency, q, peakAmplitude(gainDb), sampleRate);
}

double peakAmplitude(double gainDb)
{
    return dsprules::decibelsToAmplitude(gainDb);
}

BiquadCoefficients peakWithAmplitude(double frequency, double q, double a, double sampleRate)
{
    const double w = omega(frequency, sampleRate);
    const double alpha = std::sin(w) / (2.0 * q);
    // Divides inline rather than through normalised(). At A = 1 the numerator equals the
    // denominator, so the section passes its input unchanged.
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w) / a0,
            (1.0 - alpha / a) / a0};
}

BiquadCoefficients matchedPeak(double frequency, double q, double gainDb, double sampleRate)
{
    return MatchedPeakAt(frequency, sampleRate).design(q, gainDb);
}

BiquadCoefficients firstOrderHighShelf(double frequency, double gainDb, double sampleRate)
{
    const double g = dsprules::decibelsToGain(gainDb);
    const double k = 2.0 * sampleRate;
    // The corner is prewarped through tan and scaled by sqrt(g); limiting it to 0.49 fs keeps tan
    // finite near Nyquist.
    const double w = k * std::tan(pi * std::min(frequency, 0.49 * sampleRate) / sampleRate) * std::sqrt(g);
    // Checked at z = 1: (b0 + b1) / (1 + a1) = 2w / 2w = 1. At z = -1: 2kg / 2k = g.
    return {(k * g + w) / (k + w), (w - k * g) / (k + w), 0.0, (w - k) / (k + w), 0.0};
}

BiquadCoefficients matchedFirstOrderHighShelf(double frequency, double gainDb, double sampleRate)
{
    return MatchedFirstOrderHighShelfAt(frequency, sampleRate).design(gainDb);
}

BiquadCoefficients onePoleLowPass(double cornerFrequency, double sampleRate)
{
    const double k = 2.0 * sampleRate;
    const double wc = 2.0 * pi * cornerFrequency;
    // Gain is 1 at DC, (b0 + b1) / (1 + a1) = 2wc / 2wc, and 0 at Nyquist, where b0 - b1 = 0.
    return {wc / (wc + k), wc / (wc + k), 0.0, (wc - k) / (wc + k), 0.0};
}

BiquadCoefficients onePoleHighPass(double cornerFrequency, double sampleRate)
{
    const double k = 2.0 * sampleRate;
    const double wc = 2.0 * pi * cornerFrequency;
    // Gain is 0 at DC, where b0 + b1 = 0, and 1 at Nyquist, 2k / 2k.
    return {k / (k + wc), -k / (k + wc), 0.0, (wc - k) / (k + wc), 0.0};
}
} // namespace FilterDesign

namespace FilterDesign
{
ShelfAt::ShelfAt(double frequency, double sampleRate)
{
    const double w = omega(frequency, sampleRate);
    cosW = std::cos(w);
    sinW = std::sin(w);
}

BiquadCoefficients ShelfAt::design(double q, double gainDb, bool high) const
{
    const double a = dsprules::decibelsToAmplitude(gainDb);
    // Equals 2 * sqrt(A) * alpha, with alpha = sin(w) / (2q).
    const double twoSqrtAAlpha = std::sqrt(a) * sinW / q;

    if (high)
        return normalised(
            a * ((a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
            a * ((a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha), (a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha,
            2.0 * ((a - 1.0) - (a + 1.0) * cosW), (a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha);

    return normalised(
        a * ((a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
        a * ((a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha), (a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha,
        -2.0 * ((a - 1.0) + (a + 1.0) * cosW), (a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha);
}

MatchedPeakAt::MatchedPeakAt(double frequency, double sampleRate)
    : w(omega(std::min(frequency, 0.4999 * sampleRate), sampleRate))
{
    phi1 = std::pow(std::sin(w / 2.0), 2.0);
    phi0 = 1.0 - phi1;
}

BiquadCoefficients MatchedPeakAt::design(double q, double gainDb) const
{
    const double g = dsprules::decibelsToGain(gainDb);

    // Poles of the analog prototype mapped by impulse invariance.
    const double zeta = 1.0 / (2.0 * q * std::sqrt(g));
    const double e = std::exp(-zeta * w);
    BiquadCoefficients c;
    // zeta <= 1 gives a complex pole pair (cos); zeta > 1 gives two real poles (cosh). Either way
    // a2 = exp(-2 zeta w). Example: q 0.7071 at g = 1 gives zeta 0.7071.
    c.a1 = zeta <= 1.0 ? -2.0 * e * std::cos(std::sqrt(1.0 - zeta * zeta) * w)
                       : -2.0 * e * std::cosh(std::sqrt(zeta * zeta - 1.0) * w);
    c.a2 = e * e;

    // Zeros chosen so that the squared magnitude matches the prototype at DC, at the centre and
    // in its curvature there.
    const double bigA0 = std::pow(1.0 + c.a1 + c.a2, 2.0);
    const double bigA1 = std::pow(1.0 - c.a1 + c.a2, 2.0);
    const double bigA2 = -4.0 * c.a2;

    const double r1 = (bigA0 * phi0 + bigA1 * phi1 + 4.0 * phi0 * phi1 * bigA2) * g * g;
    const double r2 = (bigA1 - bigA0 + 4.0 * (phi0 - phi1) * bigA2) * g * g;

    const double bigB0 = bigA0;
    const double bigB2 = (r1 - r2 * phi1 - bigB0) / (4.0 * phi1 * phi1);
    // The max(0, ...) here and in the b0 line keep the square roots real when rounding leaves a
    // slightly negative value.
    const double bigB1 = std::max(0.0, r2 + bigB0 + 4.0 * (phi1 - phi0) * bigB2);

    const double bigW = (std::sqrt(bigB0) + std::sqrt(bigB1)) / 2.0;
    c.b0 = (bigW + std::sqrt(std::max(0.0, bigW * bigW + bigB2))) / 2.0;
    c.b1 = (std::sqrt(bigB0) - std::sqrt(bigB1)) / 2.0;
    c.b2 = -bigB2 / (4.0 * c.b0);
    return c;
}

MatchedFirstOrderHighShelfAt::MatchedFirstOrderHighShelfAt(double f, double fs)
    : frequency(f), sampleRate(fs), wc(2.0 * pi * std::min(f, 0.45 * fs)), c(std::cos(wc / fs)), wn(pi * fs)
{
}

BiquadCoefficients MatchedFirstOrderHighShelfAt::design(double gainDb) const
{
    const double g = dsprules::decibelsToGain(gainDb);

    // Squared magnitudes of the analog shelf at Nyquist and at the corner.
    const double gn = (g * g * wn * wn + g * wc * wc) / (wn * wn + g * wc * wc);
    // This reduces to g(g + 1) / (1 + g) = g: at the corner the squared magnitude is g, halfway in
    // dB between DC (1) and the top (g squared).
    const double gc = (g * g * wc * wc + g * wc * wc) / (wc * wc + g * wc * wc);

    // The pole p solves m*p^2 + k*p + m = 0; its two roots are reciprocal.
    const double m = gn * (1.0 - c) / 2.0 + (1.0 + c) / 2.0 - gc;
    const double k = (1.0 + c) - gn * (1.0 - c) - 2.0 * c * gc;
    const double discriminant = k * k - 4.0 * m * m;

    // For example, g = 1 gives gn = gc = 1 and m = (1 - c)/2 + (1 + c)/2 - 1 = 0, so the bilinear
    // design is used.
    if (std::abs(m) < 1e-12 || discriminant < 0.0)
        return firstOrderHighShelf(frequency, gainDb, sampleRate);

    double p = (std::sqrt(discriminant) - k) / (2.0 * m);
    // The two roots are reciprocal, so a root outside the unit circle is replaced by the other
    // one, which is inside.
    if (!(std::abs(p) < 1.0))
        p = 1.0 / p;

    const double sqrtGn = std::sqrt(gn);
    // With a1 = p, the DC gain is (b0 + b1) / (1 + p) = 1 and the Nyquist gain is (b0 - b1) / (1 -
    // p) = sqrt(gn).
    return {((1.0 + p) + sqrtGn * (1.0 - p)) / 2.0, ((1.0 + p) - sqrtGn * (1.0 - p)) / 2.0, 0.0, p, 0.0};
}
} // namespace FilterDesign
