#include "dsp/tape/TapeBiasStage.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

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
    stage.prepare(fs);
    std::vector<float> right(x);
    for (size_t start = 0; start < x.size(); start += 128)
    {
        float* channels[2] = {x.data() + start, right.data() + start};
        stage.process(channels, 2, 128, bias, bias, onStart, onEnd);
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
