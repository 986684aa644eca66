/*
 * Checks FilterDesign's coefficient functions against analog prototypes. Each bilinear design must
 * equal its prototype at the prewarped frequency over 201 points up to 0.998 of Nyquist, and
 * onePoleLowPass and onePoleHighPass must equal theirs through the unwarped transform. matchedPeak
 * is compared with the analog response at the physical frequency, exact at DC and centre and
 * clamped below Nyquist. matchedFirstOrderHighShelf must be exact at DC, corner and Nyquist and
 * fall back to the bilinear shelf at 0 dB. First-order designs must leave b2 and a2 zero.
 */
#include "dsp/filters/FilterDesign.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace
{
using Complex = std::complex<double>;
using testsignals::pi;

Complex response(const BiquadCoefficients& c, double w)
{
    // Uses z^-1 = e^(-jw) with w in radians per sample and the same a0 = 1 convention as the
    // kernels.
    const Complex z1 = std::polar(1.0, -w);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

double responseDb(const BiquadCoefficients& c, double frequency, double fs)
{
    // The frequency in Hz becomes w = 2 pi f / fs before taking 20 log10 of the magnitude.
    return 20.0 * std::log10(std::abs(response(c, 2.0 * pi * frequency / fs)));
}

// Digital frequency w seen through the bilinear transform, as the normalised analog frequency of a
// prototype whose corner sits at f: with prewarping the corner lands exactly on f, without it the
// transform uses s = 2 fs (1 - 1/z) / (1 + 1/z).
Complex prewarpedS(double w, double f, double fs)
{
    // The scaling makes w = 2 pi f / fs map to s = j exactly, since the two tangents are then
    // equal.
    return {0.0, std::tan(w / 2.0) / std::tan(pi * f / fs)};
}

Complex unwarpedS(double w, double f, double fs)
{
    // Without prewarping the digital corner lands where 2 fs tan(w/2) = 2 pi f, that is at w = 2
    // atan(pi f / fs), slightly below 2 pi f / fs.
    return {0.0, 2.0 * fs * std::tan(w / 2.0) / (2.0 * pi * f)};
}

struct BilinearCase
{
    const char* name;
    BiquadCoefficients coefficients;
    std::function<Complex(Complex)> prototype; // analog transfer function of normalised s
    // Selects prewarpedS or unwarpedS when the case is evaluated.
    bool prewarped;
    double frequency;
    double fs;
};

double amplitude(double gainDb)
{
    // Divides by 40, not 20, giving the square root of the linear gain used as A by the shelf and
    // peak prototypes; 6 dB gives A of about 1.41.
    return std::pow(10.0, gainDb / 40.0);
}
} // namespace

// Every cookbook-style design is the bilinear transform of its analog prototype, so its complex
// response equals the prototype's at the warped frequency, all the way to Nyquist.
TEST(FilterDesign, BilinearDesignsEqualTheirAnalogPrototypes)
{
    using namespace FilterDesign;
    const auto lowPassProto = [](double q) { return [q](Complex s) { return 1.0 / (s * s + s / q + 1.0); }; };
    const auto highPassProto = [](double q)
    { return [q](Complex s) { return s * s / (s * s + s / q + 1.0); }; };
    const auto bandPassProto = [](double q)
    { return [q](Complex s) { return (s / q) / (s * s + s / q + 1.0); }; };
    const auto peakProto = [](double q, double db)
    {
        const double a = amplitude(db);
        // At s = j the s^2 + 1 terms cancel and the ratio is (a/q) / (1/(a q)) = a^2, the full
        // linear gain of gainDb.
        return [q, a](Complex s) { return (s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0); };
    };
    const auto lowShelfProto = [](double q, double db)
    {
        const double a = amplitude(db);
        return [q, a](Complex s)
        { return a * (s * s + std::sqrt(a) / q * s + a) / (a * s * s + std::sqrt(a) / q * s + 1.0); };
    };
    const auto highShelfProto = [](double q, double db)
    {
        const double a = amplitude(db);
        return [q, a](Complex s)
        { return a * (a * s * s + std::sqrt(a) / q * s + 1.0) / (s * s + std::sqrt(a) / q * s + a); };
    };
    const auto firstOrderShelfProto = [](double db)
    {
        const double g = std::pow(10.0, db / 20.0);
        // Uses the full linear gain g: DC gives 1, infinite frequency gives g, and at s = j the
        // squared magnitude is g, half the gain in dB.
        return [g](Complex s) { return (g * s + std::sqrt(g)) / (s + std::sqrt(g)); };
    };
    // The one-pole prototypes pair with prewarped false in the table below.
    const auto onePoleLowProto = [](Complex s) { return 1.0 / (s + 1.0); };
    const auto onePoleHighProto = [](Complex s) { return s / (s + 1.0); };

    const BilinearCase cases[] = {
        {"lowPass 1k", lowPass(1000, 0.7071068, 48000), lowPassProto(0.7071068), true, 1000, 48000},
        {"lowPass 12k", lowPass(12000, 2.5, 44100), lowPassProto(2.5), true, 12000, 44100},
        {"lowPass 50", lowPass(50, 0.5, 96000), lowPassProto(0.5), true, 50, 96000},
        {"highPass 80", highPass(80, 0.7071068, 44100), highPassProto(0.7071068), true, 80, 44100},
        {"highPass 5k", highPass(5000, 3.0, 48000), highPassProto(3.0), true, 5000, 48000},
        {"bandPass 700", bandPass(700, 0.8, 44100), bandPassProto(0.8), true, 700, 44100},
        {"bandPass 9k", bandPass(9000, 4.0, 48000), bandPassProto(4.0), true, 9000, 48000},
        {"low shelf +6", shelf(200, 0.7, 6, false, 44100), lowShelfProto(0.7, 6), true, 200, 44100},
        {"low shelf -12", shelf(100, 1.2, -12, false, 48000), lowShelfProto(1.2, -12), true, 100, 48000},
        {"high shelf +9", shelf(8000, 0.7, 9, true, 48000), highShelfProto(0.7, 9), true, 8000, 48000},
        {"high shelf -6", shelf(3000, 0.5, -6, true, 44100), highShelfProto(0.5, -6), true, 3000, 44100},
        {"peak +3", peak(60, 1.2, 3, 176400), peakProto(1.2, 3), true, 60, 176400},
        {"peak -8", peak(5000, 2.0, -8, 44100), peakProto(2.0, -8), true, 5000, 44100},
        {"first-order shelf +6.5", firstOrderHighShelf(9000, 6.5, 176400), firstOrderShelfProto(6.5), true,
         9000, 176400},
        {"first-order shelf -9", firstOrderHighShelf(4000, -9, 44100), firstOrderShelfProto(-9), true, 4000,
         44100},
        {"one-pole low 110", onePoleLowPass(110, 176400), onePoleLowProto, false, 110, 176400},
        {"one-pole low 140", onePoleLowPass(140, 44100), onePoleLowProto, false, 140, 44100},
        {"one-pole high 5", onePoleHighPass(5, 176400), onePoleHighProto, false, 5, 176400},
        {"one-pole high 800", onePoleHighPass(800, 44100), onePoleHighProto, false, 800, 44100},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i <= 200; ++i)
        {
            // 201 points from DC to 0.998 pi; the sweep stops short of Nyquist, where tan(w/2),
            // and with it s, grows without bound.
            const double w = pi * 0.998 * i / 200.0;
            const Complex s =
                c.prewarped ? prewarpedS(w, c.frequency, c.fs) : unwarpedS(w, c.frequency, c.fs);
            const Complex expected = c.prototype(s);
            const Complex actual = response(c.coefficients, w);
            // The tolerance is relative where the response exceeds 1 and absolute 1e-9 elsewhere.
            ASSERT_LT(std::abs(actual - expected), 1e-9 * std::max(1.0, std::abs(expected)))
                << "at w = " << w;
        }
    }
}

TEST(FilterDesign, FirstOrderDesignsLeaveTheSecondOrderTermsZero)
{
    // The matched shelf is included although it is not a bilinear design.
    for (const auto& c : {FilterDesign::firstOrderHighShelf(3000, 6, 48000),
                          FilterDesign::matchedFirstOrderHighShelf(3000, 6, 48000),
                          FilterDesign::onePoleLowPass(110, 48000), FilterDesign::onePoleHighPass(5, 48000)})
    {
        // EXPECT_EQ against 0.0 requires exact zeros, not merely small values.
        EXPECT_EQ(c.b2, 0.0);
        EXPECT_EQ(c.a2, 0.0);
    }
}

namespace
{
// Analog peaking prototype at the physical frequency f.
double analogPeakDb(double f, double f0, double q, double gainDb)
{
    const double a = amplitude(gainDb);
    // The same peaking prototype as above, evaluated at s = j f / f0 in plain Hz, with no warping.
    const Complex s(0.0, f / f0);
    return 20.0 * std::log10(std::abs((s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0)));
}
} // namespace

// Unlike the bilinear peak, the matched peak keeps the analog shape at the physical frequency, without
// the bandwidth cramping towards Nyquist. It is exact at DC and at the centre; the tolerances are
// the design's measured deviation over the range with a margin.
TEST(FilterDesign, MatchedPeakFollowsTheAnalogPrototype)
{
    struct Case
    {
        // topFraction sets the top of the sweep as a fraction of fs, and toleranceDb is the
        // largest deviation allowed from 20 Hz up to it.
        double fs, f0, q, gainDb, topFraction, toleranceDb;
    };
    // Tolerances grow as f0 nears Nyquist, and the two highest centres are checked only up to 0.25
    // fs.
    const Case cases[] = {
        {48000, 100, 0.7, 12, 0.45, 0.002},   {48000, 100, 4.0, -15, 0.45, 0.001},
        {44100, 1000, 0.7, 9, 0.45, 0.04},    {44100, 1000, 2.0, -12, 0.45, 0.01},
        {48000, 3000, 4.0, 15, 0.45, 0.025},  {96000, 6000, 1.5, -9, 0.45, 0.06},
        {44100, 6000, 4.0, 6, 0.45, 0.03},    {44100, 10000, 1.5, 9, 0.25, 0.04},
        {48000, 15000, 4.0, -12, 0.25, 0.12},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.f0 << " Hz, Q " << c.q << ", " << c.gainDb << " dB at " << c.fs);
        const auto coefficients = FilterDesign::matchedPeak(c.f0, c.q, c.gainDb, c.fs);

        EXPECT_NEAR(responseDb(coefficients, 0.0, c.fs), 0.0, 1e-9);
        EXPECT_NEAR(responseDb(coefficients, c.f0, c.fs), c.gainDb, 1e-6);

        double worst = 0.0;
        for (int i = 0; i < 300; ++i)
        {
            // A logarithmic sweep of 300 points from 20 Hz to topFraction fs, for instance 20 Hz
            // to 21.6 kHz at 48 kHz with 0.45.
            const double f = 20.0 * std::pow(c.topFraction * c.fs / 20.0, i / 299.0);
            worst = std::max(
                worst, std::abs(responseDb(coefficients, f, c.fs) - analogPeakDb(f, c.f0, c.q, c.gainDb)));
        }
        EXPECT_LT(worst, c.toleranceDb);
    }
}

TEST(FilterDesign, MatchedPeakLimitsTheFrequencyBelowNyquist)
{
    const auto above = FilterDesign::matchedPeak(30000, 1.0, 6.0, 48000);
    // 0.4999 fs is the clamp limit, so a 30 kHz request, above the 24 kHz Nyquist, must give the
    // same coefficients bit for bit.
    const auto limit = FilterDesign::matchedPeak(0.4999 * 48000, 1.0, 6.0, 48000);
    EXPECT_EQ(above.b0, limit.b0);
    EXPECT_EQ(above.b1, limit.b1);
    EXPECT_EQ(above.b2, limit.b2);
    EXPECT_EQ(above.a1, limit.a1);
    EXPECT_EQ(above.a2, limit.a2);
    for (double v : {above.b0, above.b1, above.b2, above.a1, above.a2})
        EXPECT_TRUE(std::isfinite(v));
    // The clamped design still has unity gain at DC.
    EXPECT_NEAR(responseDb(above, 0.0, 48000), 0.0, 1e-9);
}

namespace
{
// Squared magnitude of the analog first-order shelf with corner omegaC in rad/s; at omega = omegaC
// it works out to (g^2 + g) / (1 + g) = g.
double analogShelfSquared(double omega, double omegaC, double g)
{
    const Complex s(0.0, omega);
    return std::norm((g * s + std::sqrt(g) * omegaC) / (s + std::sqrt(g) * omegaC));
}
} // namespace

TEST(FilterDesign, MatchedFirstOrderShelfMatchesTheAnalogShelfAtDcCornerAndNyquist)
{
    struct Case
    {
        double frequency, gainDb, fs;
    };
    // 20 kHz at 44.1 kHz lies above 0.45 fs and exercises the corner clamp; 176.4 kHz covers a
    // high sample rate.
    const Case cases[] = {{1000, 6, 44100},  {3000, -9, 48000}, {8000, 12, 44100},   {15000, -18, 48000},
                          {20000, 6, 44100}, {200, 3, 96000},   {10000, 6.5, 176400}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, " << c.gainDb << " dB at " << c.fs);
        const auto coefficients = FilterDesign::matchedFirstOrderHighShelf(c.frequency, c.gainDb, c.fs);
        const double g = std::pow(10.0, c.gainDb / 20.0);
        const double corner = std::min(c.frequency, 0.45 * c.fs); // 20 kHz at 44.1 kHz sits at 0.45 fs
        const double omegaC = 2.0 * pi * corner;

        // |a1| < 1 keeps the single pole inside the unit circle, so the section is stable.
        EXPECT_LT(std::abs(coefficients.a1), 1.0);
        EXPECT_NEAR(std::norm(response(coefficients, 0.0)), 1.0, 1e-9);
        // omegaC / fs is the corner in radians per sample, where the squared magnitude must be g,
        // half the shelf's gain in dB.
        EXPECT_NEAR(std::norm(response(coefficients, omegaC / c.fs)), g, 1e-9 * g);
        // At Nyquist the digital response must equal the analog shelf at pi fs rad/s, that is fs/2
        // Hz, unlike a bilinear design.
        const double nyquist = analogShelfSquared(pi * c.fs, omegaC, g);
        EXPECT_NEAR(std::norm(response(coefficients, pi)), nyquist, 1e-9 * nyquist);
    }
}

TEST(FilterDesign, MatchedFirstOrderShelfFallsBackWhenDegenerate)
{
    // At 0 dB the pole equation vanishes; the bilinear shelf takes over and passes everything.
    const auto matched = FilterDesign::matchedFirstOrderHighShelf(5000, 0.0, 48000);
    const auto fallback = FilterDesign::firstOrderHighShelf(5000, 0.0, 48000);
    EXPECT_EQ(matched.b0, fallback.b0);
    EXPECT_EQ(matched.b1, fallback.b1);
    EXPECT_EQ(matched.a1, fallback.a1);
    // 23999 Hz sits just under Nyquist at 48 kHz.
    for (double f : {0.0, 1000.0, 5000.0, 23999.0})
        EXPECT_NEAR(responseDb(matched, f, 48000), 0.0, 1e-12);
}
