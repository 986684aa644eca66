// The processor test executable's one replacement of the global operator new (see the header).
#define OLVENMARK_DEFINE_ALLOCATION_COUNTER
#include "processor/BrickwallLimiter.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 44100.0;
constexpr int lookahead = 66; // 1.5 ms at 44.1 kHz

using Signal = std::vector<std::vector<float>>;

BrickwallLimiter prepared(float limitDb)
{
    BrickwallLimiter limiter;
    limiter.prepare(fs);
    limiter.setLimitDb(limitDb);
    limiter.setActive(limitDb < -0.05f); // as the processor decides it
    return limiter;
}

// Runs the limiter in 32-sample chunks; returns the largest gain reduction it reported.
float run(BrickwallLimiter& limiter, Signal& s, int numChannels)
{
    float maxReduction = 0.0f;
    const int total = static_cast<int>(s[0].size());
    for (int start = 0; start < total; start += 32)
    {
        float* channels[2] = {s[0].data() + start, s[1].data() + start};
        limiter.process(channels, numChannels, std::min(32, total - start), maxReduction);
    }
    return maxReduction;
}

Signal sine(int n, double frequency, float amplitude, float rightScale = 1.0f)
{
    Signal s(2, std::vector<float>(static_cast<size_t>(n)));
    for (size_t i = 0; i < s[0].size(); ++i)
    {
        s[0][i] =
            amplitude * static_cast<float>(std::sin(2.0 * pi * frequency * static_cast<double>(i) / fs));
        s[1][i] = rightScale * s[0][i];
    }
    return s;
}

Signal noise(int n, float amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Signal s(2, std::vector<float>(static_cast<size_t>(n)));
    for (auto& channel : s)
        for (auto& x : channel)
            x = dist(rng);
    return s;
}

void expectExactDelay(const Signal& output, const Signal& input, int numChannels, int delay)
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (size_t i = 0; i < output[0].size(); ++i)
        {
            const float expected = static_cast<int>(i) >= delay
                                       ? input[static_cast<size_t>(ch)][i - static_cast<size_t>(delay)]
                                       : 0.0f;
            ASSERT_EQ(output[static_cast<size_t>(ch)][i], expected) << "channel " << ch << ", sample " << i;
        }
}
} // namespace

TEST(BrickwallLimiter, LookaheadIsOnePointFiveMilliseconds)
{
    struct Case
    {
        double rate;
        int samples;
    };
    // Halves round to even; at least one sample.
    for (const auto c : {Case{44100, 66}, Case{48000, 72}, Case{96000, 144}, Case{192000, 288}, Case{1000, 2},
                         Case{3000, 4}, Case{5000, 8}, Case{100, 1}})
    {
        BrickwallLimiter limiter;
        limiter.prepare(c.rate);
        EXPECT_EQ(limiter.lookahead(), c.samples) << c.rate;
    }
}

// Whenever nothing needs limiting the output is the input delayed by exactly the lookahead, sample
// for sample, with no gain reduction: switched off at 0 dB with a full-scale signal, or on with a
// signal below its ceiling.
TEST(BrickwallLimiter, BelowTheCeilingOrOffItOnlyDelays)
{
    struct Case
    {
        float limitDb;
        float amplitude;
        int numChannels;
    };
    for (const auto c :
         {Case{0.0f, 1.0f, 2}, Case{0.0f, 1.0f, 1}, Case{-3.0f, 0.6f, 2}, Case{-3.0f, 0.6f, 1}})
    {
        SCOPED_TRACE(::testing::Message() << c.limitDb << " dB, amplitude " << c.amplitude << ", "
                                          << c.numChannels << " channels");
        auto limiter = prepared(c.limitDb);
        const auto input = noise(3000, c.amplitude, 1);
        auto output = input;
        EXPECT_EQ(run(limiter, output, c.numChannels), 0.0f);
        expectExactDelay(output, input, c.numChannels, lookahead);
    }
}

TEST(BrickwallLimiter, FullScaleSineAtMinusSixStaysUnderTheCeiling)
{
    struct Case
    {
        double frequency;
        int numChannels;
    };
    for (const auto c : {Case{50, 2}, Case{1000, 2}, Case{10000, 2}, Case{1000, 1}})
    {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, " << c.numChannels << " channels");
        auto limiter = prepared(-6.0f);
        const float ceiling = limiter.ceiling();
        EXPECT_NEAR(ceiling, 0.501187f, 1e-6f);

        const auto input = sine(44100, c.frequency, 1.0f, 0.25f);
        auto output = input;
        const float reduction = run(limiter, output, c.numChannels);

        float peak = 0.0f;
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (float x : output[static_cast<size_t>(ch)])
                peak = std::max(peak, std::abs(x));
        EXPECT_LE(peak, ceiling);
        EXPECT_GT(peak, 0.49f); // limited to the ceiling, not below it
        EXPECT_NEAR(reduction, 6.0f, 0.05f);

        // Both channels share one gain: the quieter right channel keeps its level relative to the left.
        if (c.numChannels == 2)
        {
            for (size_t i = lookahead; i < output[0].size(); ++i)
                ASSERT_NEAR(output[1][i], 0.25f * output[0][i], 1e-6f) << "sample " << i;
        }
    }
}

// A single full-scale click on a quiet level at -12 dB: the gain needed by the click is taken at once
// and averaged over the window, so the quiet level is turned down in a straight line over the
// lookahead before the click and the click leaves at the ceiling.
TEST(BrickwallLimiter, ClickIsAnticipatedByALinearGainRamp)
{
    auto limiter = prepared(-12.0f);
    const float ceiling = limiter.ceiling();
    const double required = ceiling / 1.0;

    const int click = 1000;
    Signal input(2, std::vector<float>(30000, 0.01f)); // long enough for the 60 ms recovery
    input[0][click] = input[1][click] = 1.0f;
    auto output = input;
    const float reduction = run(limiter, output, 2);

    EXPECT_NEAR(reduction, 12.0f, 0.05f);
    for (size_t i = 0; i < output[0].size(); ++i)
        ASSERT_LE(std::abs(output[0][i]), ceiling);

    const int window = lookahead + 1;
    for (int k = 0; k < window; ++k)
    {
        const double applied = 1.0 - (k + 1) * (1.0 - required) / window;
        const auto at = static_cast<size_t>(click + k);
        const double delayedInput = input[0][at - lookahead];
        ASSERT_NEAR(output[0][at], applied * delayedInput, 1e-6) << "k = " << k;
    }
    EXPECT_NEAR(output[0][static_cast<size_t>(click + lookahead)], 0.2512f, 1e-4f);

    // Then the gain recovers to unity.
    EXPECT_GT(output[0][static_cast<size_t>(click + lookahead + 200)],
              output[0][static_cast<size_t>(click + lookahead + 1)]);
    EXPECT_NEAR(output[0].back(), 0.01f, 1e-4f);
}

TEST(BrickwallLimiter, SwitchingOffRestoresUnityAndKeepsTheTiming)
{
    auto limiter = prepared(-6.0f);
    auto loud = sine(4410, 1000, 1.0f);
    EXPECT_GT(run(limiter, loud, 2), 5.0f);

    limiter.setActive(false);
    auto quietOff = noise(200, 0.3f, 2);
    run(limiter, quietOff, 2);

    // Back on with a signal under the ceiling: unity gain from the first sample, same delay.
    limiter.setActive(true);
    const auto input = noise(2000, 0.3f, 3);
    auto output = input;
    EXPECT_EQ(run(limiter, output, 2), 0.0f);
    for (size_t i = lookahead; i < input[0].size(); ++i)
        ASSERT_EQ(output[0][i], input[0][i - lookahead]) << "sample " << i;
}

TEST(BrickwallLimiter, ResetClearsTheWindowAndTheGain)
{
    auto limiter = prepared(-6.0f);
    auto loud = sine(2000, 1000, 1.0f);
    run(limiter, loud, 2);
    limiter.reset();

    const auto input = noise(2000, 0.3f, 4);
    auto output = input;
    EXPECT_EQ(run(limiter, output, 2), 0.0f);
    expectExactDelay(output, input, 2, lookahead);
}

TEST(BrickwallLimiter, LimitAtTheFloorSilences)
{
    auto limiter = prepared(-100.0f);
    EXPECT_EQ(limiter.ceiling(), 0.0f);
    auto signal = sine(2000, 440, 1.0f);
    const float reduction = run(limiter, signal, 2);
    for (const auto& channel : signal)
        for (float x : channel)
            ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(reduction, 60.0f);
}

TEST(BrickwallLimiter, ProcessingDoesNotAllocate)
{
    auto limiter = prepared(-6.0f);
    auto signal = sine(4096, 1000, 1.0f);
    const auto before = olvenmark::test::allocationsOnThisThread();
    run(limiter, signal, 2);
    limiter.setActive(false);
    run(limiter, signal, 1);
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}
