/*
 * Checks the biquad state kernels against a plain direct-form-I recurrence. Second- and
 * first-order states fed the same noise must match it within a relative 1e-12. A resonator and a
 * one-pole section must reproduce their closed-form impulse responses. Two channels run together
 * in DoublePair lanes must give exactly the bits of two separate double states. Coefficients
 * follow y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, with a0 taken as 1.
 */
#include "dsp/filters/Biquad.h"
#include "dsp/simd/DoublePair.h"

#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using testsignals::pi;

// The difference equation as a textbook writes it (direct form I), independent of the kernel's
// transposed form.
std::vector<double> differenceEquation(const BiquadCoefficients& c, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        // Feedback terms are subtracted, so firstOrderShelf's a1 = -0.7 puts its pole at +0.7, the
        // p used in the impulse test.
        y[n] = c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // Histories shift oldest first, so x2 takes the previous x1 before x1 is overwritten; the
        // same holds for y2 and y1.
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

std::vector<double> noise(int n, unsigned seed)
{
    // Only the first channel of one full-scale noise channel is used, widened to double so the
    // reference runs at full precision.
    const auto channel = testsignals::uniformNoise(1, n, 1.0f, seed)[0];
    return {channel.begin(), channel.end()};
}

const BiquadCoefficients lowPassLike{0.2, 0.4, 0.2, -0.6, 0.25};
// b2 and a2 are zero, so this is first order, with a pole at 0.7 and a zero at 0.9 / 1.3; it also
// runs through SecondOrderState in the first test.
const BiquadCoefficients firstOrderShelf{1.3, -0.9, 0.0, -0.7, 0.0};
} // namespace

TEST(Biquad, SecondOrderFollowsTheDifferenceEquation)
{
    // The middle case has poles of radius sqrt(0.88), about 0.938, which stresses the kernel with
    // a slowly decaying, near-unstable response.
    for (const auto& c : {lowPassLike, BiquadCoefficients{0.9, -1.7, 0.85, -1.75, 0.88}, firstOrderShelf})
    {
        const auto x = noise(2000, 3);
        const auto expected = differenceEquation(c, x);
        SecondOrderState<double> state;
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR(state.process(c, x[n]), expected[n], 1e-12 * (1.0 + std::abs(expected[n]))) << n;
    }
}

TEST(Biquad, FirstOrderFollowsTheDifferenceEquation)
{
    const auto x = noise(2000, 4);
    const auto expected = differenceEquation(firstOrderShelf, x);
    FirstOrderState<double> state;
    for (size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(state.process(firstOrderShelf, x[n]), expected[n], 1e-12 * (1.0 + std::abs(expected[n])))
            << n;
}

TEST(Biquad, ImpulseResponseOfAResonatorIsItsClosedForm)
{
    // Poles at r e^(+-jw): h[n] = r^n sin((n + 1) w) / sin(w).
    const double r = 0.97, w = 2.0 * pi * 1000.0 / 48000.0;
    // A unit numerator with a1 = -2 r cos w and a2 = r^2 places the poles at radius 0.97 and angle
    // w, which is 1 kHz at 48 kHz.
    const BiquadCoefficients resonator{1.0, 0.0, 0.0, -2.0 * r * std::cos(w), r * r};
    SecondOrderState<double> state;
    for (int n = 0; n < 400; ++n)
    {
        const double expected = std::pow(r, n) * std::sin((n + 1) * w) / std::sin(w);
        ASSERT_NEAR(state.process(resonator, n == 0 ? 1.0 : 0.0), expected, 1e-11) << n;
    }

    // One pole at p with a zero: h[0] = b0, h[n] = (b0 p + b1) p^(n - 1).
    const double p = 0.7;
    FirstOrderState<double> first;
    for (int n = 0; n < 60; ++n)
    {
        // With b0 = 1.3, b1 = -0.9 and p = 0.7, h[1] = 1.3 * 0.7 - 0.9 = 0.01, and each later
        // sample is 0.7 times the one before.
        const double expected = n == 0 ? 1.3 : (1.3 * p - 0.9) * std::pow(p, n - 1);
        ASSERT_NEAR(first.process(firstOrderShelf, n == 0 ? 1.0 : 0.0), expected, 1e-13) << n;
    }
}

TEST(Biquad, TwoChannelsInLanesGiveTheSameBitsAsOneAtATime)
{
    const auto left = noise(1000, 5), right = noise(1000, 6);
    SecondOrderState<double> leftSecond, rightSecond;
    FirstOrderState<double> leftFirst, rightFirst;
    SecondOrderState<DoublePair> pairedSecond;
    FirstOrderState<DoublePair> pairedFirst;
    for (size_t n = 0; n < left.size(); ++n)
    {
        // The paired path chains the second-order output into the first-order stage, and the
        // scalar path does the same per channel, so both kernels are checked in lanes.
        const DoublePair second = pairedSecond.process(lowPassLike, DoublePair(left[n], right[n]));
        const DoublePair first = pairedFirst.process(firstOrderShelf, second);
        const double l = leftFirst.process(firstOrderShelf, leftSecond.process(lowPassLike, left[n]));
        const double r = rightFirst.process(firstOrderShelf, rightSecond.process(lowPassLike, right[n]));
        // ASSERT_EQ, not NEAR: lane arithmetic must round exactly like the scalar path.
        ASSERT_EQ(first.left(), l) << n;
        ASSERT_EQ(first.right(), r) << n;
    }

    // After clear both states start from zero again, so their first outputs for a unit input must
    // agree.
    pairedSecond.clear();
    leftSecond.clear();
    EXPECT_EQ(pairedSecond.process(lowPassLike, DoublePair(1.0, 1.0)).left(),
              leftSecond.process(lowPassLike, 1.0));
}
