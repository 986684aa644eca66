#include "dsp/tape/TapeMachine.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"
#include "dsp/simd/FastMath.h"
#include "dsp/tape/HysteresisReference.h"
#include "dsp/tape/TapeReference.h"
#include "dsp/tape/TapeTypeProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using testsignals::pi;

struct Render
{
    std::vector<float> left, right;
};

class Machine
{
public:
    TapeMachine tape;
    double hostRate;
    int d;

    explicit Machine(double rate = 48000.0, double type = 2.0, double drive = 0.2, double wow = 0.0,
                     double mix = 1.0)
        : hostRate(rate), d(static_cast<int>(std::nearbyint(0.006 * rate)))
    {
        tape.prepare(4.0 * rate, d);
        tape.setSettings({type, drive, wow, mix}, Transition::jump);
    }

    double fs() const { return 4.0 * hostRate; }

    // Runs both channels through in calls of 128 oversampled samples with a constant tapeOn value.
    Render run(Render signal, float tapeOn = 1.0f)
    {
        for (size_t start = 0; start < signal.left.size(); start += 128)
        {
            const int m = static_cast<int>(std::min<size_t>(128, signal.left.size() - start));
            float* channels[2] = {signal.left.data() + start, signal.right.data() + start};
            tape.process(channels, 2, m, tapeOn, tapeOn);
        }
        return signal;
    }
};

// The plainly written machine, prepared and set like Machine.
struct Reference
{
    TapeReference tape;

    Reference(TapeReference::Arithmetic arithmetic, double rate, double type, double drive, double wow,
              double mix = 1.0)
        : tape(arithmetic)
    {
        tape.prepare(4.0 * rate, static_cast<int>(std::nearbyint(0.006 * rate)));
        tape.setSettings({type, drive, wow, mix}, Transition::jump);
    }
};

Render sine(double frequency, double fs, size_t n, double amplitude)
{
    Render r;
    for (size_t i = 0; i < n; ++i)
    {
        const double phase = 2.0 * pi * frequency * static_cast<double>(i) / fs;
        r.left.push_back(static_cast<float>(amplitude * std::sin(phase)));
        r.right.push_back(static_cast<float>(amplitude * std::sin(phase + 1.0)));
    }
    return r;
}

Render noise(size_t n, unsigned seed = 5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.7f, 0.7f);
    Render r;
    for (size_t i = 0; i < n; ++i)
    {
        r.left.push_back(uniform(random));
        r.right.push_back(uniform(random));
    }
    return r;
}

// Total harmonic distortion of a steady tone of a whole number of cycles, by correlation at the
// fundamental and its harmonics 2 .. 9.
double thd(const std::vector<float>& x, size_t from, size_t cyclesLength, double frequency, double fs)
{
    auto power = [&](int harmonic)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = from; i < from + cyclesLength; ++i)
        {
            const double phase = 2.0 * pi * frequency * harmonic * static_cast<double>(i) / fs;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return re * re + im * im;
    };
    double harmonics = 0.0;
    for (int h = 2; h <= 9; ++h)
        harmonics += power(h);
    return std::sqrt(harmonics / power(1));
}
} // namespace

TEST(TapeTypeProfile, BlendsRowsLinearlyOrGeometrically)
{
    const auto cassette = TapeTypeProfile::row(0);
    const auto fast = TapeTypeProfile::row(3);
    EXPECT_EQ(TapeTypeProfile::at(-1.0).emphasisTime, cassette.emphasisTime);
    EXPECT_EQ(TapeTypeProfile::at(3.0).highCutFrequency, 70000.0);
    EXPECT_EQ(TapeTypeProfile::at(7.0).airShelfGainDb, fast.airShelfGainDb);

    const auto half = TapeTypeProfile::at(2.5); // between 15 and 30 IPS
    EXPECT_NEAR(half.highCutFrequency, std::sqrt(60000.0 * 70000.0), 1e-6);
    EXPECT_NEAR(half.emphasisTime, std::sqrt(0.00005 * 0.000025), 1e-15);
    EXPECT_NEAR(half.speedFactor, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(half.levelReferenceDb, 11.0, 1e-12);
    EXPECT_NEAR(half.reversibility, (0.64 + 0.95) / 2.0, 1e-12);
    EXPECT_NEAR(half.airShelfGainDb, 3.25, 1e-12);
    EXPECT_NEAR(TapeTypeProfile::at(0.25).bumpFrequency, 55.0 * std::pow(18.0 / 55.0, 0.25), 1e-9);
    EXPECT_NEAR(TapeTypeProfile::at(0.25).dipGainDb, -1.0, 1e-12);
}

TEST(TapeMachine, DriveFollowsSaturationAndBias)
{
    struct Case
    {
        double saturation, bias, drive01, driveDb;
    };
    for (const auto c : {Case{100, -1.0, 1.0, 18.0}, Case{100, 1.0, 0.6, 6.0}, Case{100, 0.0, 1.0, 18.0},
                         Case{40, -1.0, 0.6, 6.0}, Case{0, -1.0, 0.0, -12.0}, Case{50, 0.5, 0.4, 0.0}})
    {
        SCOPED_TRACE(::testing::Message() << c.saturation << " " << c.bias);
        const double drive = TapeMachine::driveAmount(c.saturation, c.bias);
        EXPECT_NEAR(drive, c.drive01, 1e-12);
        Machine m(48000.0, 2.0, drive);
        EXPECT_NEAR(m.tape.current(TapeDesign::driveDb), c.driveDb, 1e-9);
    }
}

// Off, the machine is the line alone: every sample comes out exactly 4 D oversampled samples late,
// with any wow setting, since the modulation fades with the section.
TEST(TapeMachine, OffIsAnExactDelay)
{
    for (const double wow : {0.0, 1.0})
    {
        Machine m(44100.0, 0.0, 1.0, wow);
        const auto in = noise(6000);
        const auto out = m.run(in, 0.0f);
        const int delay = 4 * 265;
        ASSERT_EQ(m.tape.centreDelay(), delay);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            const float expectedLeft = i >= static_cast<size_t>(delay) ? in.left[i - delay] : 0.0f;
            const float expectedRight = i >= static_cast<size_t>(delay) ? in.right[i - delay] : 0.0f;
            ASSERT_EQ(out.left[i], expectedLeft) << i;
            ASSERT_EQ(out.right[i], expectedRight) << i;
        }
    }
}

TEST(TapeMachine, MixZeroGivesTheDryDelayedSignal)
{
    Machine m(48000.0, 0.0, 1.0, 1.0, 0.0);
    const auto in = noise(5000);
    const auto out = m.run(in, 1.0f);
    const int delay = m.tape.centreDelay();
    for (size_t i = static_cast<size_t>(delay); i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], in.left[i - delay]) << i;
}

TEST(TapeMachine, HysteresisSubStepsFollowTheFieldStep)
{
    struct Case
    {
        double step;
        int subSteps;
    };
    for (const auto c : {Case{0.0, 1}, Case{0.6, 1}, Case{-0.61, 2}, Case{1.2, 2}, Case{1.79, 3},
                         Case{1.81, 4}, Case{-24.0, 4}})
        EXPECT_EQ(TapeHysteresis::subSteps(c.step), c.subSteps) << c.step;
}

// The step with the single sub-step's field terms computed ahead gives the bits of the step that
// computes them itself, also at the edge of one sub-step (0.6 and the next double), beyond it (where
// it falls back) and where the two channels disagree.
TEST(TapeMachine, HysteresisStepWithFieldTermsAheadMatchesThePlainStep)
{
    const double edge = std::nextafter(0.6, 1.0);
    for (const double c : {0.6, 0.95})
        for (const double start : {-11.0, -0.3, 0.0, 0.2, 5.0})
            for (const double leftStep : {0.0, 1e-9, 0.01, -0.6, 0.6, edge, -edge, 0.9, 2.5})
                for (const double rightStep : {0.6, -0.02, -edge})
                {
                    TapeHysteresis::Pair plain{{0.3 * start, -2.0}, {start, -0.5 * start}}, ahead = plain;
                    const double fs = 192000.0;
                    for (int k = 0; k < 3; ++k)
                    {
                        const DoublePair previous = ahead.previousField;
                        const DoublePair h = previous + DoublePair(leftStep, rightStep);
                        const auto termAt = [](double x) { return fastmath::exp(x); };
                        const DoublePair expStart(termAt(TapeHysteresis::termExponent(previous.left())),
                                                  termAt(TapeHysteresis::termExponent(previous.right())));
                        const DoublePair expMiddle(
                            termAt(TapeHysteresis::middleExponent(previous.left(), h.left())),
                            termAt(TapeHysteresis::middleExponent(previous.right(), h.right())));
                        const DoublePair want = TapeHysteresis::step(plain, h, fs, c);
                        const DoublePair got =
                            TapeHysteresis::step(ahead, h, fs, 1.0 / fs, c, expStart, expMiddle);
                        ASSERT_EQ(got.left(), want.left()) << leftStep << " " << rightStep << " " << k;
                        ASSERT_EQ(got.right(), want.right()) << leftStep << " " << rightStep << " " << k;
                        ASSERT_EQ(ahead.previousField.left(), plain.previousField.left());
                        ASSERT_EQ(ahead.magnetisation.right(), plain.magnetisation.right());
                    }
                }
}

// The rearranged magnetisation rate of the fast paths against the rate written plainly with the
// library's tanh, over fields, magnetisations, both directions and the tape types' reversibilities:
// within 1e-11 of the rate's scale (its size, at least |field rate| Ms), widened as 1/He^2 near He = 0
// where the plain form itself loses digits (coth(He) and 1/He cancel); the paired form gives the
// scalar one's bits in each lane.
TEST(TapeMachine, FastHysteresisRateMatchesThePlainRate)
{
    const auto libraryTanh = [](double x) { return std::tanh(x); };
    double largest = 0.0;
    for (const double c : {0.6, 0.62, 0.64, 0.95})
        for (double h = -12.0; h <= 12.0; h += 0.0137)
            for (const double m : {-15.9, -9.0, -1.0, -0.01, 0.0, 0.3, 4.0, 12.0, 15.9})
                for (const double fieldRate : {-5e4, -1.0, 0.0, 2.0, 3e5})
                {
                    double e, sign;
                    TapeHysteresis::fieldTerms(h, e, sign);
                    const double fast = TapeHysteresis::fastRate(h, e, sign, m, fieldRate, c);
                    const double plain = reference::hysteresisRate(h, m, fieldRate, c, libraryTanh);
                    const double scale =
                        std::max(std::abs(plain), std::abs(fieldRate) * TapeHysteresis::saturation);
                    // Near He = 0 the plain form loses digits as 1/He^2 (coth^2 and 1/He^2 cancel).
                    const double he = h + TapeHysteresis::coupling * m;
                    const double tolerance = 1e-11 + 1e-13 / (he * he);
                    largest = std::max(largest, std::abs(fast - plain) / std::max(scale, 1e-300) / tolerance);
                    ASSERT_LE(std::abs(fast - plain), tolerance * scale) << h << " " << m << " " << fieldRate;

                    DoublePair e2, sign2;
                    TapeHysteresis::fieldTerms(DoublePair(h, -h), e2, sign2);
                    const DoublePair paired =
                        TapeHysteresis::fastRate(DoublePair(h, -h), e2, sign2, DoublePair(m, -m),
                                                 DoublePair(fieldRate, -fieldRate), c);
                    double eMirror, signMirror;
                    TapeHysteresis::fieldTerms(-h, eMirror, signMirror);
                    ASSERT_EQ(paired.left(), fast);
                    ASSERT_EQ(paired.right(),
                              TapeHysteresis::fastRate(-h, eMirror, signMirror, -m, -fieldRate, c));
                }
    std::printf("largest difference of the rate %g of its tolerance\n", largest);
}

// The hardest case the controls allow: a full-scale 30 Hz sine at maximum drive on Cassette.
TEST(TapeMachine, FullScaleLowSineAtMaximumDriveStaysBounded)
{
    Machine m(48000.0, 0.0, 1.0, 1.0);
    auto in = sine(30.0, m.fs(), static_cast<size_t>(m.fs() * 0.5), 1.0);
    double largestM = 0.0;
    for (size_t start = 0; start < in.left.size(); start += 128)
    {
        float* channels[2] = {in.left.data() + start, in.right.data() + start};
        m.tape.process(channels, 2, 128, 1.0f, 1.0f);
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_TRUE(std::isfinite(m.tape.magnetisation(c)));
            largestM = std::max(largestM, std::abs(m.tape.magnetisation(c)));
        }
    }
    EXPECT_LE(largestM, TapeHysteresis::saturation);
    EXPECT_GT(largestM, 0.5 * TapeHysteresis::saturation); // it really was driven hard
    for (size_t i = 0; i < in.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(in.left[i]) && std::isfinite(in.right[i])) << i;
}

TEST(TapeMachine, DistortionGrowsWithDrive)
{
    const double frequency = 187.5; // a whole number of cycles in 0.1 s at 192 kHz
    double previous = 0.0;
    for (const double drive : {0.0, 0.25, 0.5, 0.75, 1.0})
    {
        Machine m(48000.0, 2.0, drive);
        const auto out = m.run(sine(frequency, m.fs(), static_cast<size_t>(m.fs() * 0.6), 0.5));
        const double distortion = thd(out.left, static_cast<size_t>(m.fs() * 0.5),
                                      static_cast<size_t>(m.fs() * 0.1), frequency, m.fs());
        std::printf("drive %.2f: THD %.3f %%\n", drive, 100.0 * distortion);
        EXPECT_GT(distortion, previous * 1.2) << drive;
        previous = distortion;
    }
}

// Cassette to 30 IPS: the filters glide with a 25 ms time constant, and the output shows no step.
TEST(TapeMachine, TypeChangeGlidesWithoutAClick)
{
    Machine m(48000.0, 0.0, 0.2);
    const double fs = m.fs();
    const size_t switchAt = static_cast<size_t>(0.3 * fs), n = static_cast<size_t>(0.8 * fs);
    auto in = sine(500.0, fs, n, 0.3);
    for (size_t start = 0; start < n; start += 128)
    {
        if (start == switchAt)
            m.tape.setSettings({3.0, 0.2, 0.0, 1.0}, Transition::glide);
        float* channels[2] = {in.left.data() + start, in.right.data() + start};
        m.tape.process(channels, 2, 128, 1.0f, 1.0f);
        if (start + 128 == switchAt + static_cast<size_t>(std::floor(0.025 * fs / 128.0)) * 128)
        {
            const double steps = static_cast<double>(start + 128 - switchAt);
            const double a = 1.0 - std::exp(-1.0 / (0.025 * fs));
            const double progress = std::log(m.tape.current(TapeDesign::highCutFrequency) / 13500.0) /
                                    std::log(70000.0 / 13500.0);
            EXPECT_NEAR(progress, 1.0 - std::pow(1.0 - a, steps), 1e-6);
            EXPECT_TRUE(m.tape.isGliding());
        }
    }
    EXPECT_FALSE(m.tape.isGliding());
    EXPECT_EQ(m.tape.current(TapeDesign::highCutFrequency), 70000.0);

    // Click measure: the largest third difference, which a smooth tone keeps small and a step or a
    // kink makes large, around the switch against the settled stretches on either side.
    auto largestJerk = [&](size_t from, size_t to)
    {
        double j = 0.0;
        for (size_t i = from + 3; i < to; ++i)
            j = std::max(j, std::abs(static_cast<double>(in.left[i]) - 3.0 * in.left[i - 1] +
                                     3.0 * in.left[i - 2] - in.left[i - 3]));
        return j;
    };
    const double before = largestJerk(switchAt - static_cast<size_t>(0.1 * fs), switchAt);
    const double after = largestJerk(n - static_cast<size_t>(0.1 * fs), n);
    const double during = largestJerk(switchAt, switchAt + static_cast<size_t>(0.1 * fs));
    // Measured: about 2e-6 settled, 4.5e-6 gliding, and 0.48 when the type is switched at once.
    EXPECT_LT(during, 10.0 * std::max(before, after));
}

TEST(TapeMachine, HighCutClampsAtLowHostRates)
{
    struct Case
    {
        double hostRate, type, designed;
    };
    for (const auto c : {Case{32000, 2.0, 57600.0}, Case{32000, 3.0, 57600.0}, Case{44100, 2.0, 60000.0},
                         Case{44100, 3.0, 70000.0}, Case{32000, 0.0, 13500.0}})
    {
        SCOPED_TRACE(::testing::Message() << c.hostRate << " " << c.type);
        Machine m(c.hostRate, c.type);
        const auto expected = FilterDesign::lowPass(c.designed, 0.55, 4.0 * c.hostRate);
        const auto& actual = m.tape.values().highCut;
        EXPECT_DOUBLE_EQ(actual.b0, expected.b0);
        EXPECT_DOUBLE_EQ(actual.a1, expected.a1);
        EXPECT_DOUBLE_EQ(actual.a2, expected.a2);
    }
}

// Long enough to pass two of the drift's random targets (one every 1.3 / 0.8 = 1.625 s on Cassette), so
// the generator's restart is part of what must repeat, not only the oscillators'.
TEST(TapeMachine, RendersAfterPrepareAreIdentical)
{
    const auto in = noise(static_cast<size_t>(3.5 * 4.0 * 48000.0), 9);
    Machine m(48000.0, 0.0, 0.7, 1.0);
    const auto first = m.run(in);
    m.tape.prepare(4.0 * 48000.0, m.d);
    const auto second = m.run(in);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

namespace
{
// How far a steady tone in `signal` runs behind the same tone in `reference`, in milliseconds, once
// per whole period of the tone (`period` samples at fs) from sample `from` on: each period's
// correlation with one cycle gives both phases, and their difference, unwrapped from period to
// period, is the delay. A whole period rejects the tone's double-frequency product exactly.
std::vector<double> delayBehind(const std::vector<float>& signal, const std::vector<float>& reference,
                                int period, size_t from, double fs)
{
    std::vector<std::complex<double>> cycle;
    for (int i = 0; i < period; ++i)
        cycle.push_back(std::polar(1.0, -2.0 * pi * i / period));
    std::vector<double> delays;
    for (size_t start = from; start + static_cast<size_t>(period) <= signal.size(); start += period)
    {
        std::complex<double> s, r;
        for (int i = 0; i < period; ++i)
        {
            s += static_cast<double>(signal[start + static_cast<size_t>(i)]) * cycle[static_cast<size_t>(i)];
            r += static_cast<double>(reference[start + static_cast<size_t>(i)]) *
                 cycle[static_cast<size_t>(i)];
        }
        double samples = -std::arg(s * std::conj(r)) / (2.0 * pi) * period;
        if (!delays.empty())
            samples += period * std::nearbyint((delays.back() * fs / 1000.0 - samples) / period);
        delays.push_back(1000.0 * samples / fs);
    }
    return delays;
}
} // namespace

// Wow and flutter at 100 % on Cassette, seen in the machine's output. The wow oscillator alone moves
// the delay by 0.45 * 0.03 / (2 pi * 0.44 Hz) = 4.88 ms either way before the +-5.5 ms soft limit; the
// two flutter oscillators add at most 0.42 + 0.09 ms either way at its extremes, and the random
// drift stays exactly 0 until its first target, 1.3 / 0.8 = 1.625 s after a prepare, adding under
// 0.1 ms by 1.8 s. Over those first 1.8 s, which hold both extremes of the first wow cycle, the delay
// with the soft limit undone therefore swings 2 * 4.88 ms within 1.1 ms (2 * 0.51 + 0.1), centred on
// the unmodulated delay within 0.6 ms. Over two whole wow cycles, drift included, it stays inside the
// limit, so every read stays inside the line (centre delay + 5.5 ms + 8 samples long).
TEST(TapeMachine, CassetteWowSwingsTheDelayByTheWowDepth)
{
    const double fs = 4.0 * 48000.0;
    const int period = 768; // 250 Hz, where the Cassette head's filters are flat enough
    const size_t n = static_cast<size_t>(5.0 * fs);
    const auto in = sine(fs / period, fs, n, 0.25);
    Machine still(48000.0, 0.0, 0.2, 0.0), moving(48000.0, 0.0, 0.2, 1.0);
    const auto unmodulated = still.run(in);
    const auto modulated = moving.run(in);
    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(modulated.left[i]) && std::isfinite(modulated.right[i])) << i;

    // Without wow the tape path is the line read at exactly its centre, then fixed filters: the tone
    // comes out at one constant delay behind the input delayed by the centre.
    const size_t from = static_cast<size_t>(0.02 * fs); // the line filled, the filters settled
    const int centre = moving.tape.centreDelay();
    std::vector<float> delayedInput(n, 0.0f);
    std::copy(in.left.begin(), in.left.end() - centre, delayedInput.begin() + centre);
    const auto fixed = delayBehind(unmodulated.left, delayedInput, period, from, fs);
    const auto [fixedLow, fixedHigh] = std::minmax_element(fixed.begin(), fixed.end());
    EXPECT_LT(*fixedHigh - *fixedLow, 0.005) << "ms"; // one oversampled sample is 0.0052 ms

    const auto deviation = delayBehind(modulated.left, unmodulated.left, period, from, fs);
    const double limit = 5.5;
    double largest = 0.0, low = 0.0, high = 0.0;
    for (size_t k = 0; k < deviation.size(); ++k)
    {
        largest = std::max(largest, std::abs(deviation[k]));
        const double end = static_cast<double>(from + (k + 1) * static_cast<size_t>(period)) / fs;
        if (end <= 1.8 && std::abs(deviation[k]) < limit)
        {
            const double beforeLimit = limit * std::atanh(deviation[k] / limit);
            low = std::min(low, beforeLimit);
            high = std::max(high, beforeLimit);
        }
    }
    std::printf("wow 100 on Cassette: unmodulated %.4f ms behind the centre, swing %.5f ms; first 1.8 s "
                "%.3f .. %.3f ms before the limit; largest %.3f ms\n",
                fixed.front(), *fixedHigh - *fixedLow, low, high, largest);
    EXPECT_NEAR(high - low, 2.0 * 4.88, 1.1);
    EXPECT_NEAR(0.5 * (high + low), 0.0, 0.6);
    EXPECT_LT(largest, limit);
}

// A glide redesigns only the sections (and recomputes only the powers) whose parameters moved; once
// settled, the machine must sound exactly like one designed from scratch at the same values, whatever
// moved and whatever order the parameters settled in: everything, only the drive, or the type with
// some gains holding (Cassette to 7.5 IPS keeps the bump's and the dip's gains).
TEST(TapeMachine, SettledGlideMatchesAMachineDesignedFromScratch)
{
    struct Case
    {
        double fromType, fromDrive, toType, toDrive;
    };
    const auto in = noise(20000, 11);
    for (const auto& c : {Case{0.0, 0.2, 3.0, 0.7}, Case{2.0, 0.2, 2.0, 0.9}, Case{0.0, 0.4, 1.0, 0.4}})
    {
        SCOPED_TRACE(testing::Message()
                     << c.fromType << " " << c.fromDrive << " to " << c.toType << " " << c.toDrive);
        Machine glided(48000.0, c.fromType, c.fromDrive);
        glided.tape.setSettings({c.toType, c.toDrive, 0.0, 1.0}, Transition::glide);
        float silence[2][128] = {};
        float* channels[2] = {silence[0], silence[1]};
        for (int block = 0; block < 1000 && glided.tape.isGliding(); ++block)
            glided.tape.process(channels, 2, 128, 1.0f, 1.0f);
        ASSERT_FALSE(glided.tape.isGliding());
        glided.tape.reset();

        // Parameters set before prepare, whose design then computes every section from them.
        Machine fresh(48000.0);
        fresh.tape = TapeMachine();
        fresh.tape.setSettings({c.toType, c.toDrive, 0.0, 1.0}, Transition::jump);
        fresh.tape.prepare(fresh.fs(), fresh.d);

        const auto a = glided.run(in);
        const auto b = fresh.run(in);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(TapeMachine, ProcessingDoesNotAllocate)
{
    Machine m(48000.0, 0.0, 0.7, 1.0);
    auto in = noise(4096);
    const auto before = olvenmark::test::allocationsOnThisThread();
    m.tape.setSettings({3.0, 1.0, 1.0, 0.5}, Transition::glide);
    for (size_t start = 0; start < in.left.size(); start += 128)
    {
        float* channels[2] = {in.left.data() + start, in.right.data() + start};
        m.tape.process(channels, 2, 128, 1.0f, 1.0f);
    }
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}

namespace
{
// An independent Jiles-Atherton integration in long double: the field follows its sine exactly
// (not sample to sample in straight lines), and each sample is split into 16 fourth-order
// Runge-Kutta steps.
struct ReferenceLoop
{
    long double c;

    long double dMdH(long double h, long double m, long double direction) const
    {
        const long double ms = 15.9L, k = 1.23L, alpha = 0.0016L;
        const long double he = h + alpha * m;
        long double l, slope;
        if (std::fabs(he) < 1e-6L)
        {
            l = he / 3.0L;
            slope = 1.0L / 3.0L;
        }
        else
        {
            const long double coth = 1.0L / std::tanh(he);
            l = coth - 1.0L / he;
            slope = 1.0L / (he * he) - coth * coth + 1.0L;
        }
        const long double distance = ms * l - m;
        long double den = (1.0L - c) * direction * k - alpha * distance;
        if (std::fabs(den) < 1e-6L)
            den = den < 0 ? -1e-6L : 1e-6L;
        const long double irreversible = distance * direction > 0 ? distance / den : 0.0L;
        return (ms * slope * c + (1.0L - c) * irreversible) / (1.0L - alpha * c * ms * slope);
    }
};

struct LoopShape
{
    double coercive;  // |H| where M crosses zero on the falling branch
    double remanence; // M where H crosses zero on the falling branch
};

// Shape of the last falling branch of a sampled loop (h[i], m[i]).
LoopShape shapeOf(const std::vector<double>& h, const std::vector<double>& m, size_t from)
{
    LoopShape shape{0.0, 0.0};
    for (size_t i = from + 1; i < h.size(); ++i)
    {
        if (h[i] >= h[i - 1])
            continue; // rising branch
        if (m[i - 1] > 0.0 && m[i] <= 0.0)
            shape.coercive = std::abs(h[i - 1] + (h[i] - h[i - 1]) * m[i - 1] / (m[i - 1] - m[i]));
        if (h[i - 1] > 0.0 && h[i] <= 0.0)
            shape.remanence = m[i - 1] + (m[i] - m[i - 1]) * h[i - 1] / (h[i - 1] - h[i]);
    }
    return shape;
}
} // namespace

// The machine's midpoint steps against the slow reference at 192 kHz, at several field amplitudes
// (drives) and reversibilities. The low field
// frequency is the ordinary case (one sub-step) and the reference follows the true sine; at 6 kHz
// and full field the steps exceed 1.8, the machine takes four sub-steps, and the reference follows
// the same straight field segments between samples.
TEST(TapeMachine, HysteresisLoopMatchesALongDoubleReference)
{
    constexpr double fs = 192000.0;
    struct Case
    {
        double frequency, amplitude;
    };
    for (const double c : {0.62, 0.95})
        for (const auto [frequency, amplitude] :
             {Case{20.0, 1.5}, Case{20.0, 4.0}, Case{20.0, 11.0}, Case{6000.0, 11.0}})
        {
            SCOPED_TRACE(::testing::Message() << "c " << c << ", field " << amplitude << " at " << frequency);
            const size_t period = static_cast<size_t>(fs / frequency);
            const size_t n = 3 * period;
            TapeHysteresis machine;
            ReferenceLoop reference{c};
            long double m = 0.0L;
            std::vector<double> h(n), mMachine(n), mReference(n);
            const long double w = 2.0L * 3.14159265358979323846264338327950288L * frequency;
            for (size_t i = 0; i < n; ++i)
            {
                const long double t0 = static_cast<long double>(i) / fs;
                h[i] = static_cast<double>(amplitude * std::sin(w * (t0 + 1.0L / fs)));
                mMachine[i] =
                    reference::hysteresisStep(machine, h[i], fs, c, [](double x) { return std::tanh(x); });

                // dM/dt = dM/dH * dH/dt along the exact field.
                constexpr int steps = 16;
                const long double dt = 1.0L / (fs * steps);
                auto dMdt = [&](long double t, long double mm)
                {
                    if (frequency > 1000.0)
                    {
                        // Sampled fast field: the machine sees straight lines between samples, and
                        // so does the reference, which then checks the sub-steps alone.
                        const long double previous = i > 0 ? h[i - 1] : 0.0;
                        const long double slope = (h[i] - previous) * fs;
                        const long double dMdH =
                            reference.dMdH(previous + slope * (t - t0), mm, slope >= 0 ? 1.0L : -1.0L);
                        return dMdH * slope;
                    }
                    const long double hh = amplitude * std::sin(w * t);
                    const long double dh = amplitude * w * std::cos(w * t);
                    return reference.dMdH(hh, mm, dh >= 0 ? 1.0L : -1.0L) * dh;
                };
                for (int s = 0; s < steps; ++s)
                {
                    const long double t = t0 + s * dt;
                    const long double k1 = dMdt(t, m);
                    const long double k2 = dMdt(t + dt / 2, m + dt / 2 * k1);
                    const long double k3 = dMdt(t + dt / 2, m + dt / 2 * k2);
                    const long double k4 = dMdt(t + dt, m + dt * k3);
                    m += dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
                }
                mReference[i] = static_cast<double>(m);
            }
            const auto got = shapeOf(h, mMachine, 2 * period);
            const auto want = shapeOf(h, mReference, 2 * period);
            std::printf("c %.2f H %.1f: coercive %.5f / %.5f, remanence %.5f / %.5f\n", c, amplitude,
                        got.coercive, want.coercive, got.remanence, want.remanence);
            ASSERT_GT(want.coercive, 0.01);
            ASSERT_GT(want.remanence, 0.01);
            if (frequency < 1000.0)
            {
                EXPECT_NEAR(got.coercive, want.coercive, 0.005 * want.coercive);
                EXPECT_NEAR(got.remanence, want.remanence, 0.005 * want.remanence);
            }
            else
            {
                // Sub-steps of about 0.54 across a switching region of about one field unit: the
                // midpoint steps stay within 0.02 of coercive field and 0.5 % of Ms of remanence
                // (measured for c 0.62 and 0.95: coercive 0.011 and 0.016, remanence 0.06 and 0.07).
                EXPECT_NEAR(got.coercive, want.coercive, 0.02);
                EXPECT_NEAR(got.remanence, want.remanence, 0.005 * TapeHysteresis::saturation);
            }
        }
}

// The fast tanh against the library's, through the whole machine. At the default settings every
// output sample is within a few float ulp (of the level). At maximum drive the hysteresis itself
// amplifies ulp-sized differences (a single input sample moved by one ulp moves later output by
// about 2e-6), so there the two paths are held to 5e-3 of the level instead (measured 2.8e-3).
TEST(TapeMachine, FastPathMatchesTheLibraryTanhPath)
{
    struct Case
    {
        double type, drive, wow, tolerance; // tolerance relative to the level
    };
    for (const auto c :
         {Case{2.0, 0.2, 0.25, 4.0 * std::numeric_limits<float>::epsilon()}, Case{0.0, 1.0, 1.0, 5e-3}})
    {
        SCOPED_TRACE(c.drive);
        Machine fast(48000.0, c.type, c.drive, c.wow);
        Reference plain(TapeReference::Arithmetic::plain, 48000.0, c.type, c.drive, c.wow);
        auto a = noise(156 * 128, 11), b = a;
        for (size_t start = 0; start < a.left.size(); start += 128)
        {
            float* ca[2] = {a.left.data() + start, a.right.data() + start};
            float* cb[2] = {b.left.data() + start, b.right.data() + start};
            fast.tape.process(ca, 2, 128, 1.0f, 1.0f);
            plain.tape.process(cb, 2, 128, 1.0f, 1.0f);
        }
        double largest = 0.0, level = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            largest = std::max(largest, std::abs(static_cast<double>(a.left[i]) - b.left[i]));
            largest = std::max(largest, std::abs(static_cast<double>(a.right[i]) - b.right[i]));
            level = std::max(level, std::abs(static_cast<double>(b.left[i])));
        }
        std::printf("drive %.1f: largest difference %g at level %g\n", c.drive, largest, level);
        EXPECT_GT(level, 0.1);
        EXPECT_LE(largest, c.tolerance * level);
    }
}

// Both saturation stages subtract their own output at zero input, so digital silence passes as
// exact silence at any drive (a host flush followed by silence must stay silent).
TEST(TapeMachine, SilenceStaysExactlySilent)
{
    for (const double drive : {0.0, 0.2, 1.0})
    {
        Machine m(44100.0, 0.0, drive, 1.0);
        const auto out = m.run(Render{std::vector<float>(8192, 0.0f), std::vector<float>(8192, 0.0f)});
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << drive << " " << i;
    }
}

// process() runs the two channels side by side; the reference runs them one at a time. They must
// agree (on x86 bit for bit) at the default and the hardest settings, through a type glide, through
// tapeOn fades and when a mono call in between takes the scalar path on the same states.
TEST(TapeMachine, PairedPathMatchesTheScalarPath)
{
    struct Case
    {
        double type, drive, wow;
        double glideTo; // a tape type to glide to after a quarter of the signal, or < 0
        float fadeFrom; // tapeOn at the start of the first calls, ramping to 1
    };
    for (const auto c : {Case{2.0, 0.2, 0.25, -1.0, 1.0f}, Case{0.0, 1.0, 1.0, -1.0, 1.0f},
                         Case{0.0, 0.2, 0.25, 3.0, 1.0f}, Case{1.0, 0.6, 0.5, 2.5, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.drive << " " << c.glideTo);
        Machine paired(48000.0, c.type, c.drive, c.wow);
        Reference scalar(TapeReference::Arithmetic::asShipped, 48000.0, c.type, c.drive, c.wow);
        auto a = noise(120 * 128, 17), b = a;
        for (size_t block = 0; block * 128 < a.left.size(); ++block)
        {
            const size_t start = block * 128;
            if (c.glideTo >= 0.0 && block == 30)
            {
                paired.tape.setSettings({c.glideTo, c.drive, c.wow, 1.0}, Transition::glide);
                scalar.tape.setSettings({c.glideTo, c.drive, c.wow, 1.0}, Transition::glide);
            }
            const float from = block < 4 ? c.fadeFrom + (1.0f - c.fadeFrom) * block / 4.0f : 1.0f;
            const float to = block < 4 ? c.fadeFrom + (1.0f - c.fadeFrom) * (block + 1) / 4.0f : 1.0f;
            float* ca[2] = {a.left.data() + start, a.right.data() + start};
            float* cb[2] = {b.left.data() + start, b.right.data() + start};
            // One call on the left channel alone in between: both machines take the scalar path.
            const int channels = block == 60 ? 1 : 2;
            paired.tape.process(ca, channels, 128, from, to);
            scalar.tape.process(cb, channels, 128, from, to);
        }
        double largest = 0.0, level = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            largest = std::max(largest, std::abs(static_cast<double>(a.left[i]) - b.left[i]));
            largest = std::max(largest, std::abs(static_cast<double>(a.right[i]) - b.right[i]));
            level = std::max(level, std::abs(static_cast<double>(b.right[i])));
        }
        std::printf("paired against scalar: largest difference %g at level %g\n", largest, level);
        EXPECT_GT(level, 0.1);
        EXPECT_LE(largest, 4.0 * std::numeric_limits<float>::epsilon() * level);
    }
}

// process() runs a glide block by block with each sample's own values; its output is the
// reference's bit for bit: where the glide settles inside a stage (the rest of that stage runs settled),
// where it starts while the tape section fades in from off, where it is sent elsewhere before it
// settles, with the operating level, the drive and the mix moving, and in calls longer and shorter
// than a stage.
TEST(TapeMachine, GlidesMatchTheScalarPathBitForBit)
{
    struct Case
    {
        double fromType, fromDrive, fromMix, wow;
        double toType, toDrive, toMix;
        double redirectType; // a tape type to glide to instead after 20 calls, or < 0
        float fadeFrom;      // tapeOn before fadeCall, reaching 1 over three calls from there
        int callLength;
    };
    // The glide starts in the middle of the fade, once the line's modulation has grown.
    constexpr int fadeCall = 40, glideCall = fadeCall + 1;
    for (const auto& c : {Case{0.0, 0.2, 1.0, 0.5, 1.0, 0.2, 1.0, -1.0, 1.0f, 200},
                          Case{2.0, 0.5, 1.0, 0.6, 3.0, 0.9, 0.6, -1.0, 0.0f, 128},
                          Case{1.0, 0.3, 0.8, 1.0, 2.5, 0.8, 1.0, 0.5, 0.25f, 96}})
    {
        SCOPED_TRACE(testing::Message()
                     << c.fromType << " to " << c.toType << " in calls of " << c.callLength);
        const int glideAt = glideCall * c.callLength;
        const int redirectAt = (glideCall + 20) * c.callLength;
        const auto schedule = [&](auto& tape, int sample)
        {
            if (sample == glideAt)
                tape.setSettings({c.toType, c.toDrive, c.wow, c.toMix}, Transition::glide);
            if (c.redirectType >= 0.0 && sample == redirectAt)
                tape.setSettings({c.redirectType, c.toDrive, c.wow, c.toMix}, Transition::glide);
        };

        // The sample on which the glide settles, from a machine run one sample at a time.
        int settle = -1;
        {
            Machine probe(48000.0, c.fromType, c.fromDrive, c.wow, c.fromMix);
            float x[2] = {0.0f, 0.0f};
            float* channels[2] = {&x[0], &x[1]};
            for (int i = 0; i < 400000 && settle < 0; ++i)
            {
                schedule(probe.tape, i);
                probe.tape.process(channels, 2, 1, 1.0f, 1.0f);
                if (i >= glideAt && !probe.tape.isGliding())
                    settle = i;
            }
        }
        ASSERT_GT(settle, redirectAt);
        // It falls inside a stage, with samples of that stage after it.
        const int inCall = settle % c.callLength;
        const int inStage = inCall % 128;
        const int stageLength = std::min(128, c.callLength - (inCall - inStage));
        EXPECT_GT(inStage, 0);
        EXPECT_LT(inStage, stageLength - 1);
        std::printf("glide settles on sample %d, %d of its stage of %d\n", settle, inStage, stageLength);

        Machine paired(48000.0, c.fromType, c.fromDrive, c.wow, c.fromMix);
        Reference scalar(TapeReference::Arithmetic::asShipped, 48000.0, c.fromType, c.fromDrive, c.wow,
                         c.fromMix);
        const int calls = settle / c.callLength + 20;
        auto a = noise(static_cast<size_t>(calls * c.callLength), 23), b = a;
        bool glidedAtFade = false;
        for (int call = 0; call < calls; ++call)
        {
            const int start = call * c.callLength;
            schedule(paired.tape, start);
            schedule(scalar.tape, start);
            const auto tapeOn = [&](int k) {
                return c.fadeFrom +
                       (1.0f - c.fadeFrom) * static_cast<float>(std::clamp(k - fadeCall, 0, 3)) / 3.0f;
            };
            const float from = tapeOn(call), to = tapeOn(call + 1);
            glidedAtFade = glidedAtFade || (paired.tape.isGliding() && from < 1.0f);
            float* ca[2] = {a.left.data() + start, a.right.data() + start};
            float* cb[2] = {b.left.data() + start, b.right.data() + start};
            paired.tape.process(ca, 2, c.callLength, from, to);
            scalar.tape.process(cb, 2, c.callLength, from, to);
        }
        EXPECT_EQ(glidedAtFade, c.fadeFrom < 1.0f);
        EXPECT_FALSE(paired.tape.isGliding());
        EXPECT_GT(*std::max_element(b.left.begin(), b.left.end()), 0.1f);
        size_t firstDifference = a.left.size();
        for (size_t i = 0; i < a.left.size() && firstDifference == a.left.size(); ++i)
            if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
                std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0)
                firstDifference = i;
        EXPECT_EQ(firstDifference, a.left.size()) << "glide settles on sample " << settle;
    }
}

// The paired exp and tanh give the scalar ones' results in each lane, on both sides of every
// branch and clamp.
TEST(FastMath, PairedExpAndTanhMatchTheScalarOnes)
{
    const double values[] = {0.0,   -0.0,  1e-300, 1e-9,  0.1,   0.2499999, 0.25,  0.2500001, 0.7,
                             1.0,   3.3,   17.0,   39.99, 40.0,  41.0,      300.0, 699.0,     701.0,
                             -1e-9, -0.25, -0.3,   -5.0,  -45.0, -698.0,    -900.0};
    for (const double u : values)
        for (const double w : {0.0, 0.3, -2.0, 50.0})
        {
            const DoublePair tanhPair = fastmath::tanh(DoublePair(u, w));
            const DoublePair expPair = fastmath::exp(DoublePair(w, u));
            const double tolerance = 4.0 * std::numeric_limits<double>::epsilon();
            EXPECT_NEAR(tanhPair.left(), fastmath::tanh(u), tolerance * std::abs(fastmath::tanh(u))) << u;
            EXPECT_NEAR(tanhPair.right(), fastmath::tanh(w), tolerance * std::abs(fastmath::tanh(w))) << w;
            EXPECT_EQ(std::signbit(tanhPair.left()), std::signbit(fastmath::tanh(u))) << u;
            EXPECT_NEAR(expPair.right(), fastmath::exp(u), tolerance * fastmath::exp(u)) << u;
            EXPECT_NEAR(expPair.left(), fastmath::exp(w), tolerance * fastmath::exp(w)) << w;
        }
}
