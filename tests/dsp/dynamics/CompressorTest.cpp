#include "common/AllocationCounter.h"
#include "common/TestSignals.h"
#include "dsp/dynamics/FetCompressor.h"
#include "dsp/dynamics/FetReference.h"
#include "dsp/dynamics/MuCompressor.h"
#include "dsp/dynamics/MuReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double fs = 4.0 * hostRate;
using testsignals::pi;
constexpr int callLength = 128;

struct Settings
{
    double attack = 0.0001, release = 1.0;
    double threshold = -20.0;
    double makeup = 1.0, mix = 1.0;
    double ratio = 4.0; // the control's; MU runs its factor over 4:1, FET lifts it
};

// One call of a character with steady controls.
template <typename Compressor>
double runCall(Compressor& compressor, float* const* channels, int numChannels, int m, const Settings& s)
{
    compressor.setSettings({s.attack, s.release});
    compressor.setRamps(
        {{s.threshold, s.threshold}, {s.makeup, s.makeup}, {s.mix, s.mix}, {s.ratio, s.ratio}});
    return compressor.process(channels, numChannels, m);
}

// Runs a compressor over a generated stereo signal in calls of 128 oversampled samples. Records
// the output of channel 0 and, per call, the returned gain reduction.
template <typename Compressor> struct Rendered
{
    std::vector<float> output;
    std::vector<double> reductions;

    Rendered(Compressor& compressor, const Settings& s, int numSamples,
             const std::function<float(int)>& signal, int startSample = 0)
    {
        float buffers[2][callLength];
        for (int start = 0; start < numSamples; start += callLength)
        {
            const int m = std::min(callLength, numSamples - start);
            for (int i = 0; i < m; ++i)
                buffers[0][i] = buffers[1][i] = signal(startSample + start + i);
            float* channels[2] = {buffers[0], buffers[1]};
            reductions.push_back(runCall(compressor, channels, 2, m, s));
            output.insert(output.end(), buffers[0], buffers[0] + m);
        }
    }

    float peakFrom(size_t first) const
    {
        float peak = 0.0f;
        for (size_t i = first; i < output.size(); ++i)
            peak = std::max(peak, std::abs(output[i]));
        return peak;
    }
};

std::function<float(int)> sine(double amplitude, double frequency = 1000.0)
{
    return [=](int i) { return static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / fs)); };
}

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

double gainToDb(double gain)
{
    return 20.0 * std::log10(gain);
}

double muCurve(double overDb, double ratioFactor)
{
    const double e = 2.0 * std::log1p(std::exp(overDb / 2.0));
    return 40.0 * std::tanh((e + 1.5 * e * e) * ratioFactor / 40.0);
}
} // namespace

// In the steady state of a steady sine the feedback detector sees the compressor's own output
// peak, so the over behind the gain reduction must sit on the softplus knee of (output peak -
// threshold): 1.39 dB at the threshold, nothing far below it, the plain difference far above it.
// Between the peaks of the sine the over releases a little, which keeps it a few hundredths of a
// dB under the curve.
TEST(MuCompressor, SteadySinesSitOnTheSoftplusKneeCurve)
{
    auto softplusOver = [](double overDb) { return 2.0 * std::log1p(std::exp(overDb / 2.0)); };
    // The over behind a gain reduction, inverting gr = 40 tanh((E + 1.5 E^2) f / 40).
    auto overFor = [](double gr, double ratioFactor)
    {
        const double q = 40.0 * std::atanh(gr / 40.0) / ratioFactor;
        return (-1.0 + std::sqrt(1.0 + 6.0 * q)) / 3.0;
    };
    EXPECT_NEAR(softplusOver(0.0), 1.386, 0.001);

    for (const double ratioFactor : {0.5, 1.0, 5.0})
        for (const double inputDb : {-50.0, -24.0, -20.0, -16.0, -10.0, 0.0})
        {
            SCOPED_TRACE(::testing::Message()
                         << "ratio factor " << ratioFactor << ", input " << inputDb << " dB");
            MuCompressor mu;
            mu.prepare(fs);
            Settings s;
            s.ratio = 4.0 * ratioFactor;
            s.release = 0.5;
            const int settle = static_cast<int>(fs);
            const Rendered<MuCompressor> run(mu, s, settle + 19200, sine(dbToGain(inputDb), 3000.0));
            const double outputDb = gainToDb(run.peakFrom(static_cast<size_t>(settle)));
            const double expected = softplusOver(outputDb - s.threshold);
            const double measured = overFor(run.reductions.back(), ratioFactor);
            EXPECT_LT(measured, expected + 0.005);
            EXPECT_GT(measured, expected - 0.06);
            EXPECT_NEAR(run.reductions.back(), muCurve(outputDb - s.threshold, ratioFactor),
                        0.02 + 0.025 * run.reductions.back());
        }
}

// Far over the threshold the curve saturates: the gain reduction approaches 40 dB and never
// passes it, whatever the input does.
TEST(MuCompressor, GainReductionSaturatesBelowFortyDecibels)
{
    for (const double ratioFactor : {1.0, 5.0})
    {
        MuCompressor mu;
        mu.prepare(fs);
        Settings s;
        s.ratio = 4.0 * ratioFactor;
        s.threshold = -40.0;
        const Rendered<MuCompressor> run(mu, s, static_cast<int>(fs),
                                         [](int i) { return (i / 96) % 2 ? 4.0f : -4.0f; });
        const double largest = *std::max_element(run.reductions.begin(), run.reductions.end());
        EXPECT_LE(largest, 40.0);
        EXPECT_GT(run.reductions.back(), ratioFactor > 1.0 ? 39.0 : 25.0);
    }
}

// Release 1 s: after a short burst the fast state is pulled toward the slow one, which has hardly
// risen, so the gain recovers quickly at first and then slowly; after a long burst the slow state
// has caught up and recovery is slow throughout.
TEST(MuCompressor, RecoversInTwoStagesAfterAShortBurst)
{
    auto trace = [](double burstSeconds)
    {
        MuCompressor mu;
        mu.prepare(fs);
        Settings s;
        s.attack = 0.001;
        const int burst = static_cast<int>(burstSeconds * fs);
        const auto tone = sine(dbToGain(0.0));
        Rendered<MuCompressor> run(mu, s, burst + static_cast<int>(1.5 * fs),
                                   [&](int i) { return i < burst ? tone(i) : 0.0f; });
        // Per 128-sample call (2/3 ms) from the end of the burst.
        return std::vector<double>(run.reductions.begin() + burst / callLength, run.reductions.end());
    };
    const auto millisecond = [](double ms) { return static_cast<size_t>(ms * fs / 1000.0 / callLength); };

    const auto shortBurst = trace(0.05);
    const auto longBurst = trace(2.0);
    ASSERT_GT(shortBurst[0], 10.0);

    // Relative fall per 50 ms just after the hold, and 500 ms later.
    auto fall = [&](const std::vector<double>& t, double fromMs)
    { return t[millisecond(fromMs)] / t[millisecond(fromMs + 50.0)]; };
    EXPECT_GT(fall(shortBurst, 25.0), 1.5 * fall(shortBurst, 525.0));
    EXPECT_GT(fall(shortBurst, 25.0), 1.5 * fall(longBurst, 25.0));

    const auto timeToHalf = [&](const std::vector<double>& t)
    {
        size_t i = millisecond(20.0);
        while (i < t.size() && t[i] > 0.5 * t[0])
            ++i;
        return i;
    };
    EXPECT_LT(2 * timeToHalf(shortBurst), timeToHalf(longBurst));
}

TEST(FetCompressor, RatioIsLiftedAroundFourToOne)
{
    EXPECT_FLOAT_EQ(FetCompressor::ratioPrimeFor(4.0f), 4.5f);
    EXPECT_NEAR(FetCompressor::ratioPrimeFor(20.0f), 20.0f, 1e-6f);
    EXPECT_NEAR(FetCompressor::ratioPrimeFor(1.5f), 1.5f * (1.0f + 0.125f * std::exp(-4.3403f)), 1e-5f);
    EXPECT_NEAR(FetCompressor::ratioPrimeFor(6.4f), 6.4f * (1.0f + 0.125f * std::exp(-4.0f)), 1e-5f);
}

// Threshold -20 dB at ratio 4: the detector works against -23 dB with the lifted ratio 4.5. The
// activity is the share of time the unscaled target exceeds 0.5 dB (the output magnitude above
// -23.57 dB), averaged over 400 ms, and scales the target between half and full; a fresh onset
// therefore counts half.
TEST(FetCompressor, SteadySinesFollowDeeperThresholdLiftedRatioAndActivity)
{
    auto knee = [](double over) {
        return 2.0 * over >= 3.0 ? over : 2.0 * over > -3.0 ? (over + 1.5) * (over + 1.5) / 6.0 : 0.0;
    };
    // Expected gain reduction for a sine output of the given peak after the given time.
    auto expected = [&](double peak, double seconds)
    {
        const double activeLevel = std::pow(10.0, (-23.0 - 1.5 + std::sqrt(6.0 * 0.5 / 3.5)) / 20.0);
        const double share = peak > activeLevel ? 1.0 - 2.0 / pi * std::asin(activeLevel / peak) : 0.0;
        const double activity = share * (1.0 - std::exp(-seconds / 0.4));
        return std::min(30.0, 3.5 * knee(gainToDb(peak) + 23.0)) * (0.5 + 0.5 * activity);
    };

    for (const double inputDb : {-30.0, -21.0, -12.0, -3.0})
    {
        SCOPED_TRACE(::testing::Message() << "input " << inputDb << " dB");
        FetCompressor fet;
        fet.prepare(fs);
        Settings s; // 4:1, lifted to 4.5
        const auto tone = sine(dbToGain(inputDb), 3000.0);

        const int onset = static_cast<int>(0.01 * fs);
        const Rendered<FetCompressor> early(fet, s, onset, tone);
        const double earlyGr = fet.currentGainReductionDb();
        const double earlyPeak = early.peakFrom(early.output.size() - 128);

        const Rendered<FetCompressor> late(fet, s, static_cast<int>(4.0 * fs), tone, onset);
        const double latePeak = late.peakFrom(late.output.size() - 19200);

        EXPECT_NEAR(fet.currentGainReductionDb(), expected(latePeak, 4.01),
                    0.03 + 0.01 * expected(latePeak, 4.01));
        EXPECT_NEAR(earlyGr, expected(earlyPeak, 0.01), 0.1 + 0.03 * expected(earlyPeak, 0.01));
        if (inputDb < -23.0)
        {
            EXPECT_EQ(late.reductions.back(), 0.0);
        }
    }
}

// The release lengthens by 4 % per dB of gain reduction: from 20 dB to 10 dB takes
// R (ln 2 + 0.4) instead of R ln 2.
TEST(FetCompressor, ReleaseLengthensWithGainReduction)
{
    FetCompressor fet;
    fet.prepare(fs);
    Settings s;
    s.ratio = 20.0;
    s.release = 0.1;
    const Rendered<FetCompressor> loud(fet, s, static_cast<int>(2.0 * fs), sine(1.0));
    ASSERT_GT(fet.currentGainReductionDb(), 20.0f);

    float buffer[2][1] = {};
    float* channels[2] = {buffer[0], buffer[1]};
    int samples = 0, at20 = -1, at10 = -1;
    while (at10 < 0 && samples < static_cast<int>(fs))
    {
        buffer[0][0] = buffer[1][0] = 0.0f;
        runCall(fet, channels, 2, 1, s);
        ++samples;
        if (at20 < 0 && fet.currentGainReductionDb() <= 20.0f)
            at20 = samples;
        if (at10 < 0 && fet.currentGainReductionDb() <= 10.0f)
            at10 = samples;
    }
    EXPECT_NEAR((at10 - at20) / fs, 0.1 * (std::log(2.0) + 0.4), 0.001);
}

// Mix 0 leaves the input untouched sample for sample; at mix 1 with makeup the output scales.
TEST(Compressors, MixAndMakeupApplyAfterTheColour)
{
    for (const bool useFet : {false, true})
    {
        SCOPED_TRACE(useFet ? "FET" : "MU");
        MuCompressor mu;
        FetCompressor fet;
        mu.prepare(fs);
        fet.prepare(fs);
        Settings dry;
        dry.mix = 0.0;
        const auto tone = sine(0.9);
        const auto run = [&](const Settings& s)
        {
            std::vector<float> out;
            if (useFet)
                out = Rendered<FetCompressor>(fet, s, 9600, tone).output;
            else
                out = Rendered<MuCompressor>(mu, s, 9600, tone).output;
            mu.reset();
            fet.reset();
            return out;
        };
        const auto passed = run(dry);
        for (int i = 0; i < 9600; ++i)
            ASSERT_EQ(passed[(size_t)i], tone(i));

        Settings plain, doubled;
        doubled.makeup = 2.0;
        const auto a = run(plain);
        const auto b = run(doubled);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(b[i], 2.0f * a[i], 1e-5f);
    }
}

TEST(Compressors, ExtremeInputStaysFiniteAndNothingAllocates)
{
    const std::function<float(int)> inputs[] = {
        [](int i) { return (i / 48) % 2 ? 4.0f : -4.0f; },
        [](int i) { return (i / 480) % 2 ? 1.0e6f : -1.0e6f; },
        [](int) { return 4.0f; },
        [](int) { return -1.0e3f; },
        [](int i) { return i % 1000 == 0 ? 3.0e38f : 0.0f; },
    };
    for (const auto& input : inputs)
    {
        MuCompressor mu;
        FetCompressor fet;
        mu.prepare(fs);
        fet.prepare(fs);
        Settings s;
        s.ratio = 20.0;
        s.threshold = -40.0;
        s.makeup = 4.0;
        s.mix = 0.5;
        const auto before = olvenmark::test::allocationsOnThisThread();
        float buffers[2][callLength];
        float* channels[2] = {buffers[0], buffers[1]};
        for (int start = 0; start < static_cast<int>(fs); start += callLength)
        {
            for (const int compressor : {0, 1})
            {
                for (int i = 0; i < callLength; ++i)
                    buffers[0][i] = buffers[1][i] = input(start + i);
                const double gr = compressor == 0 ? runCall(mu, channels, 2, callLength, s)
                                                  : runCall(fet, channels, 2, callLength, s);
                ASSERT_TRUE(std::isfinite(gr));
                for (int i = 0; i < callLength; ++i)
                    ASSERT_TRUE(std::isfinite(buffers[0][i]) && std::isfinite(buffers[1][i]));
            }
        }
        EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
    }
}

// process() (the channels side by side, with the detector's shortcuts and the fast logarithm,
// exponential and tanh) against processReference() (the arithmetic written plainly with the
// standard library, one sample at a time), and one channel alone against the same channel in a
// stereo call, through steady compression, holds, two-stage releases, quiet passages below the
// threshold, and threshold, ratio, makeup and mix glides within and across calls.
// The plainly written arithmetic each compressor is checked against.
template <typename Compressor> struct Reference;
template <> struct Reference<MuCompressor>
{
    using Type = MuReference;
};
template <> struct Reference<FetCompressor>
{
    using Type = FetReference;
};
template <typename Compressor> using ReferenceFor = typename Reference<Compressor>::Type;

template <typename Compressor> void checkAgainstReference(const char* name)
{
    struct Case
    {
        const char* name;
        double attack, release, threshold;
        double scale = 1.0; // of the signal; 6 drives its loudest bursts past the colour's +-4 clamp
    };
    for (const auto c : {Case{"steady fast", 0.001, 0.3, -24.0}, Case{"bursts slow", 0.0001, 1.0, -20.0},
                         Case{"gentle", 0.03, 0.05, -6.0}, Case{"past the clamp", 0.0002, 0.3, -20.0, 6.0}})
    {
        SCOPED_TRACE(testing::Message() << name << " " << c.name);
        Compressor fast, twin, mono;
        ReferenceFor<Compressor> plain;
        for (auto* k : {&fast, &twin, &mono})
            k->prepare(fs);
        plain.prepare(fs);
        const auto signal = [&c](int ch, int i)
        {
            // 1 kHz bursts at three levels with quiet gaps, and a little detuned noise-like tone.
            const double envelope = (i / 9600) % 4 == 3 ? 0.003 : 0.25 * (1 + (i / 9600) % 3);
            return static_cast<float>(c.scale * (envelope * std::sin(2.0 * pi * 1000.0 * i / fs + ch) +
                                                 0.02 * std::sin(0.61 * i * i * 1e-5 + ch)));
        };
        double largest = 0.0, level = 0.0;
        float a[2][callLength], b[2][callLength], tw[2][callLength], mo[callLength];
        for (int call = 0; call < 300; ++call)
        {
            const double ratio = 1.0 + 0.5 * (call % 7);
            const double nextRatio = 1.0 + 0.5 * ((call + 1) % 7);
            // MU: ratio factors 1 .. 4 (4:1 .. 16:1); FET: 2:1 .. 8:1, lifted.
            RampEnds controlRatio{4.0 * ratio, 4.0 * nextRatio};
            if constexpr (std::is_same_v<Compressor, MuCompressor>)
                plain.setRatioFactor(ratio, nextRatio);
            else
            {
                controlRatio = {2.0 * ratio, 2.0 * nextRatio};
                plain.setRatioPrime(FetCompressor::ratioPrimeFor(static_cast<float>(controlRatio.start)),
                                    FetCompressor::ratioPrimeFor(static_cast<float>(controlRatio.end)));
            }
            const bool glide = call % 5 == 2;
            const double t0 = c.threshold, t1 = glide ? c.threshold - 3.0 : c.threshold;
            const double g0 = 1.0, g1 = glide ? 1.5 : 1.0, x0 = 1.0, x1 = glide ? 0.7 : 1.0;
            for (auto* k : {&fast, &twin, &mono})
            {
                k->setSettings({c.attack, c.release});
                k->setRamps({{t0, t1}, {g0, g1}, {x0, x1}, controlRatio});
            }
            for (int i = 0; i < callLength; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    a[ch][i] = b[ch][i] = signal(ch, call * callLength + i);
            std::copy_n(a[0], callLength, mo);
            std::copy_n(a[0], callLength, tw[0]);
            std::copy_n(a[0], callLength, tw[1]);
            float* ca[2] = {a[0], a[1]};
            float* cb[2] = {b[0], b[1]};
            float* ct[2] = {tw[0], tw[1]};
            float* cm[1] = {mo};
            const double grFast = fast.process(ca, 2, callLength);
            const double grPlain =
                plain.processReference(cb, 2, callLength, c.attack, c.release, t0, t1, g0, g1, x0, x1);
            const double grTwin = twin.process(ct, 2, callLength);
            const double grMono = mono.process(cm, 1, callLength);
            ASSERT_EQ(grMono, grTwin);
            ASSERT_NEAR(grFast, grPlain, 1e-5 * std::max(1.0, grPlain));
            for (int i = 0; i < callLength; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    largest = std::max(largest, std::abs(static_cast<double>(a[ch][i]) - b[ch][i]));
                    level = std::max(level, std::abs(static_cast<double>(b[ch][i])));
                }
            }
            // One channel alone (the scalar lanes) gives the bits of the same signal on both channels
            // of a stereo call (the paired lanes).
            for (int i = 0; i < callLength; ++i)
                ASSERT_TRUE(mo[i] == tw[0][i] && mo[i] == tw[1][i]) << call << " " << i;
        }
        std::printf("%s %s: largest difference %g at level %g\n", name, c.name, largest, level);
        EXPECT_GT(level, 0.1);
        EXPECT_LE(largest, 4.0 * std::numeric_limits<float>::epsilon() * level);
    }
}

TEST(Compressors, FastPathsMatchThePlainArithmetic)
{
    checkAgainstReference<MuCompressor>("MU");
    checkAgainstReference<FetCompressor>("FET");
}
