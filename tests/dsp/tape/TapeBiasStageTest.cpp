#include "dsp/tape/TapeBiasStage.h"
#include "common/LowPass40Hz.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 192000.0;
using testsignals::pi;

std::vector<float> tone(double frequency, size_t n, double amplitude = 0.5)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * static_cast<double>(i) / fs));
    return x;
}

std::vector<float> run(std::vector<float> x, double bias, float onStart = 1.0f, float onEnd = 1.0f)
{
    TapeBiasStage stage;
    stage.prepare(fs / 4.0, 4);
    stage.setSettings({bias}, Transition::jump);
    std::vector<float> right(x);
    for (size_t start = 0; start < x.size(); start += 128)
    {
        float* channels[2] = {x.data() + start, right.data() + start};
        stage.process(channels, 2, 128, onStart, onEnd);
    }
    return x;
}

// Amplitude of one frequency over the last `length` samples (a whole number of its cycles).
double amplitudeAt(const std::vector<float>& x, double frequency, size_t length)
{
    double re = 0.0, im = 0.0;
    for (size_t i = x.size() - length; i < x.size(); ++i)
    {
        const double phase = 2.0 * pi * frequency * static_cast<double>(i) / fs;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(length);
}
} // namespace

TEST(TapeBiasStage, SkippedAtZeroBiasOrWithTheTapeOff)
{
    const auto in = tone(1000.0, 4096);
    EXPECT_EQ(run(in, 0.0), in);
    EXPECT_EQ(run(in, 0.00009), in);
    EXPECT_EQ(run(in, -1.0, 0.0f, 0.0f), in);
    EXPECT_NE(run(in, 0.001), in);
}

// Under-bias adds a second harmonic, over-bias does not; both darken the top while leaving the low
// end alone.
TEST(TapeBiasStage, UnderBiasAddsEvenHarmonicsAndBothDarken)
{
    const size_t n = 192000, length = 96000; // 0.5 s: whole cycles of every tone below
    const auto low = tone(200.0, n);
    const double secondUnder = amplitudeAt(run(low, -1.0), 400.0, length);
    const double secondOver = amplitudeAt(run(low, 1.0), 400.0, length);
    EXPECT_GT(secondUnder, 1e-3);
    EXPECT_LT(secondOver, 1e-6);
    EXPECT_NEAR(amplitudeAt(run(low, 1.0), 200.0, length), 0.5, 0.005);

    const auto high = tone(16000.0, n, 0.1);
    const double overHigh = amplitudeAt(run(high, 1.0), 16000.0, length);
    const double underHigh = amplitudeAt(run(high, -1.0), 16000.0, length);
    EXPECT_LT(overHigh, 0.1 * 0.9);
    EXPECT_LT(underHigh, overHigh); // darker when under-biased
}

// The tapeOn ramp blends the stage in sample by sample over the call.
TEST(TapeBiasStage, FollowsTheTapeOnRamp)
{
    const auto in = tone(16000.0, 128, 0.3);
    const auto full = run(in, 1.0);
    const auto half = run(in, 1.0, 0.5f, 0.5f);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(half[i] - in[i], 0.5f * (full[i] - in[i]), 1e-6f) << i;
}

namespace
{
// The stage's steady tone written plainly, without the high-pass on the even part: the even
// harmonics around the running mean square, then the blend toward the 7 kHz low-pass, at a fixed
// bias with the tape fully on. The steady partials the stage adds must stay those of this.
std::vector<float> runWithoutEvenHighPass(std::vector<float> x, double bias)
{
    const double kMs = 1.0 - std::exp(-2.0 * pi * 8.0 / fs);
    const double kLp = 1.0 - std::exp(-2.0 * pi * 7000.0 / fs);
    const double under = std::max(-bias, 0.0), over = std::max(bias, 0.0);
    const double evenAmount = 0.14 * under, darkAmount = 0.2 * over + 0.32 * under;
    double ms = 0.0, lp = 0.0;
    for (auto& sample : x)
    {
        const double in = sample;
        ms += (in * in - ms) * kMs;
        const double e = in + (in * in - ms) * evenAmount;
        lp += (e - lp) * kLp;
        sample = static_cast<float>(e + (lp - e) * darkAmount);
    }
    return x;
}

// A tone with a little third harmonic, so that the square holds several even partials.
std::vector<float> toneWithThird(double frequency, size_t n, double amplitude)
{
    auto x = tone(frequency, n, amplitude);
    const auto third = tone(3.0 * frequency, n, 0.1 * amplitude);
    for (size_t i = 0; i < n; ++i)
        x[i] += third[i];
    return x;
}
} // namespace

// What the stage adds on a steady tone, the fundamental and its partials, is the same as without the
// high-pass on the even part: the high-pass removes only what lies below the added harmonics.
TEST(TapeBiasStage, SteadyPartialsAreThoseOfThePlainEvenPart)
{
    const size_t n = 192000, length = 96000; // the last 0.5 s: whole cycles of every partial
    double largestDeviationDb = 0.0;
    for (const double frequency : {100.0, 1000.0})
        for (const double bias : {-1.0, -0.5})
        {
            SCOPED_TRACE(testing::Message() << frequency << " Hz, bias " << bias);
            const auto in = toneWithThird(frequency, n, 0.8);
            const auto stage = run(in, bias);
            const auto plain = runWithoutEvenHighPass(in, bias);
            for (const int partial : {1, 2, 3, 4, 6}) // those the tone and its square hold
            {
                const double plainAmplitude = amplitudeAt(plain, partial * frequency, length);
                const double stageAmplitude = amplitudeAt(stage, partial * frequency, length);
                SCOPED_TRACE(testing::Message() << "partial " << partial << " at "
                                                << 20.0 * std::log10(plainAmplitude) << " dBFS");
                ASSERT_GT(plainAmplitude, 1e-5); // every partial is there to compare (-100 dBFS)
                const double deviationDb = 20.0 * std::log10(stageAmplitude / plainAmplitude);
                largestDeviationDb = std::max(largestDeviationDb, std::abs(deviationDb));
                EXPECT_NEAR(deviationDb, 0.0, 0.05);
            }
        }
    RecordProperty("largestDeviationDb", std::to_string(largestDeviationDb));
}

// Under-bias takes its even harmonics around the signal's running mean square, which lags a change
// of level by some 20 ms. A change of level (a note's onset, a louder or softer signal) must not come
// out as a low-frequency step. Measured as in the chain: the output less the output of the same
// stage given the signal without the change, through a steep 40 Hz low-pass, peak in dBFS.
TEST(TapeBiasStage, ChangesOfLevelLeaveNoLowFrequencyStep)
{
    const size_t n = 96000; // 0.5 s before and after the change
    const double full = std::pow(10.0, -1.0 / 20.0);
    const auto fadedTone = [&](double from, double to)
    {
        // A 1 kHz tone from one level to another at the middle, over 5 ms with a raised cosine, so
        // that the tone itself carries nothing below 40 Hz.
        auto x = tone(1000.0, 2 * n, 1.0);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = std::clamp((static_cast<double>(i) - n) / (0.005 * fs), 0.0, 1.0);
            x[i] = static_cast<float>(x[i] * (from + (to - from) * (0.5 - 0.5 * std::cos(pi * t))));
        }
        return x;
    };
    struct Case
    {
        const char* name;
        double from, to;
    };
    const Case changes[] = {{"onset", 0.0, full},
                            {"louder by 6 dB", 0.5 * full, full},
                            {"softer by 6 dB", full, 0.5 * full},
                            {"louder by 20 dB", 0.1 * full, full}};
    for (const double bias : {-1.0, -0.5, -0.1})
        for (const auto& change : changes)
        {
            SCOPED_TRACE(testing::Message() << change.name << ", bias " << bias);
            const auto changed = run(fadedTone(change.from, change.to), bias);
            const auto held = run(fadedTone(change.from, change.from), bias);
            LowPass40Hz lowPass(fs);
            double thump = 0.0;
            for (size_t i = n; i < changed.size(); ++i)
                thump = std::max(thump, std::abs(lowPass.process(static_cast<double>(changed[i]) - held[i])));
            const double thumpDb = 20.0 * std::log10(thump + 1e-30);
            RecordProperty(std::string(change.name) + " bias " + std::to_string(bias),
                           std::to_string(thumpDb));
            EXPECT_LT(thumpDb, -70.0);
        }
}
