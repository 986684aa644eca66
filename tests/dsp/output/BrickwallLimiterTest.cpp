#include "dsp/output/BrickwallLimiter.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"
#include "dsp/output/RunningMinimum.h"
#include "support/PlainScanLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using testsignals::pi;
constexpr double fs = 44100.0;
constexpr int lookahead = 66; // 1.5 ms at 44.1 kHz

using Signal = std::vector<std::vector<float>>;

// Prepared and settled at one limit, as the processor's prepare leaves it.
BrickwallLimiter prepared(float limitDb, double rate = fs)
{
    BrickwallLimiter limiter;
    limiter.prepare(rate);
    limiter.setSettings({limitDb}, Transition::jump);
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
        maxReduction =
            std::max(maxReduction, limiter.process(channels, numChannels, std::min(32, total - start)));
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
    return testsignals::uniformNoise(2, n, amplitude, seed);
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

// Switching off glides the ceiling to the off value, lifts it and lets the gain recover; once the
// whole window is back at unity the limiter is a pure delay with the same timing again. Switching
// back on with a signal under the new ceiling then changes nothing from the first sample.
TEST(BrickwallLimiter, SwitchingOffRecoversToThePureDelayAndKeepsTheTiming)
{
    auto limiter = prepared(-6.0f);
    auto loud = sine(4410, 1000, 1.0f);
    EXPECT_GT(run(limiter, loud, 2), 5.0f);

    limiter.setSettings({0.0f}, Transition::glide);
    auto recovering = noise(44100, 0.3f, 2); // the 60 ms release reaches exactly unity within a second
    run(limiter, recovering, 2);
    EXPECT_FALSE(limiter.isEngaged());

    const auto overs = noise(2000, 1.5f, 5); // off means no ceiling at all
    auto passed = overs;
    EXPECT_EQ(run(limiter, passed, 2), 0.0f);
    for (size_t i = lookahead; i < overs[0].size(); ++i)
        ASSERT_EQ(passed[0][i], overs[0][i - lookahead]) << "sample " << i;

    limiter.setSettings({-6.0f}, Transition::glide);
    const auto input = noise(2000, 0.3f, 3);
    auto output = input;
    EXPECT_EQ(run(limiter, output, 2), 0.0f);
    EXPECT_TRUE(limiter.isEngaged());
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
    limiter.setSettings({0.0f}, Transition::glide);
    run(limiter, signal, 1);
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}

// The running minimum against a plain scan of the same window, over random values with resets
// in between, for windows from one sample to the lookahead at 192 kHz.
TEST(RunningMinimum, EqualsAPlainScanOfTheWindow)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    std::uniform_int_distribution<int> runLength(0, 6);
    for (const int window : {1, 2, 3, 5, 67, 289})
    {
        SCOPED_TRACE(window);
        RunningMinimum minimum;
        minimum.prepare(window, 1.0f);
        std::vector<float> ring(static_cast<size_t>(window), 1.0f);
        size_t at = 0;
        for (int i = 0; i < 20000; ++i)
        {
            if (i % 5000 == 4999)
            {
                const float fill = value(rng);
                minimum.reset(fill);
                std::fill(ring.begin(), ring.end(), fill);
            }
            // Runs of equal values and long rising or falling stretches are the deque's hard cases.
            float x = value(rng);
            if (runLength(rng) == 0)
                x = ring[(at + ring.size() - 1) % ring.size()];
            if (i % 3000 < 400)
                x = static_cast<float>(i % 3000) * 0.001f;

            ring[at] = x;
            at = (at + 1) % ring.size();
            const float expected = *std::min_element(ring.begin(), ring.end());
            ASSERT_EQ(minimum.push(x), expected) << "push " << i;
        }
    }
}

// With the ceiling steady, the limiter is the plain-scan limiter sample for sample: output and
// reported reduction, on bursts over and pauses under the ceiling at several rates and limits.
TEST(BrickwallLimiter, MatchesThePlainScanExactly)
{
    struct Case
    {
        double rate;
        float limitDb;
        int numChannels;
    };
    for (const auto c :
         {Case{44100, -6.0f, 2}, Case{44100, -0.1f, 2}, Case{44100, -12.0f, 1}, Case{192000, -3.0f, 2},
          Case{384000, -9.0f, 2}, Case{8000, -6.0f, 2}, Case{44100, -100.0f, 2}})
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.limitDb << " dB, " << c.numChannels);
        auto limiter = prepared(c.limitDb, c.rate);
        olvenmark::test::PlainScanLimiter reference(c.rate, c.limitDb);
        ASSERT_EQ(limiter.lookahead(), reference.lookahead);

        auto signal = noise(30000, 1.0f, 6);
        for (size_t i = 0; i < signal[0].size(); ++i)
        {
            const float envelope = (i / 3000) % 2 == 0 ? 2.0f : 0.2f; // alternately over and under
            signal[0][i] *=
                envelope * static_cast<float>(1.0 + 0.5 * std::sin(0.001 * static_cast<double>(i)));
            signal[1][i] *= 0.7f * envelope;
        }
        auto expected = signal;
        for (size_t start = 0; start < signal[0].size(); start += 32)
        {
            const int n = std::min<int>(32, static_cast<int>(signal[0].size() - start));
            float* actualChannels[2] = {signal[0].data() + start, signal[1].data() + start};
            float* expectedChannels[2] = {expected[0].data() + start, expected[1].data() + start};
            const float actualReduction = limiter.process(actualChannels, c.numChannels, n);
            const float expectedReduction = reference.process(expectedChannels, c.numChannels, n);
            ASSERT_EQ(actualReduction, expectedReduction) << "chunk at " << start;
            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(actualChannels[ch][i], expectedChannels[ch][i]) << "sample " << start + i;
        }
    }
}

namespace
{
float largestStep(const std::vector<float>& x)
{
    float step = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// Runs in 32-sample chunks, asking limitAt(first sample of the chunk) for the limit before each
// chunk as the processor does once per block.
template <typename LimitAt> void runAutomated(BrickwallLimiter& limiter, Signal& s, LimitAt limitAt)
{
    float reduction = 0.0f;
    for (size_t start = 0; start < s[0].size(); start += 32)
    {
        const float limitDb = limitAt(static_cast<int>(start));
        limiter.setSettings({limitDb}, Transition::glide);
        float* channels[2] = {s[0].data() + start, s[1].data() + start};
        reduction =
            std::max(reduction,
                     limiter.process(channels, 2, std::min<int>(32, static_cast<int>(s[0].size() - start))));
    }
}

float gainOf(float limitDb)
{
    return std::pow(10.0f, limitDb / 20.0f);
}
} // namespace

// Automating the limit on a loud sine: the ceiling in force for a sample is the one set when the
// sample entered, gliding geometrically over 20 ms from its old value (0 dB when switching on) to
// the new one; none while off. No output sample exceeds it, and no sample-to-sample step is larger
// than the input's own.
TEST(BrickwallLimiter, AutomatingTheLimitNeitherClicksNorOvershoots)
{
    struct Case
    {
        const char* name;
        float fromDb, toDb;
        double frequency;
        float amplitude;
    };
    const Case cases[] = {
        {"-6 dB to off", -6.0f, 0.0f, 100, 1.0f},        {"-6 dB to off", -6.0f, 0.0f, 1000, 1.0f},
        {"-6 dB to off, overs", -6.0f, 0.0f, 100, 1.5f}, {"off to -6 dB", 0.0f, -6.0f, 100, 1.0f},
        {"off to -6 dB", 0.0f, -6.0f, 1000, 1.0f},       {"off to -6 dB, overs", 0.0f, -6.0f, 100, 1.5f},
        {"lowering while on", -3.0f, -9.0f, 100, 1.0f},  {"lowering while on", -3.0f, -9.0f, 1000, 1.0f},
        {"raising while on", -9.0f, -3.0f, 100, 1.0f}};
    const int change = 32 * 300;
    const int glide = static_cast<int>(std::floor(BrickwallLimiter::glideSeconds * fs));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", " << c.frequency << " Hz, amplitude " << c.amplitude);
        auto limiter = prepared(c.fromDb);
        const auto input = sine(3 * 44100, c.frequency, c.amplitude, 0.5f);
        auto output = input;
        runAutomated(limiter, output, [&](int start) { return start < change ? c.fromDb : c.toDb; });

        const bool fromOn = c.fromDb < -0.05f, toOn = c.toDb < -0.05f;
        const float glideStart = gainOf(c.fromDb), glideEnd = gainOf(c.toDb);

        // The ceiling in force for the sample that entered at k; none while off.
        auto inForce = [&](int k)
        {
            if (k < change)
                return fromOn ? glideStart : std::numeric_limits<float>::infinity();
            if (k < change + glide)
                return glideStart *
                       std::pow(glideEnd / glideStart, static_cast<float>(k - change + 1) / glide);
            // Switched off, the ceiling is lifted soon after the glide; the output then only
            // recovers towards the input, which this bound covers for a sine within 0 dB.
            return toOn || c.amplitude <= 1.0f ? glideEnd : std::numeric_limits<float>::infinity();
        };
        for (size_t i = lookahead; i < output[0].size(); ++i)
        {
            const float bound = inForce(static_cast<int>(i) - lookahead) * 1.0001f;
            ASSERT_LE(std::abs(output[0][i]), bound) << "sample " << i;
            // Both channels carry one gain throughout: the final clamp never flattens the louder
            // channel on its own, which is how a ceiling that moved under stored samples shows.
            ASSERT_NEAR(output[1][i], 0.5f * output[0][i], 1e-6f) << "sample " << i;
        }

        EXPECT_LE(largestStep(output[0]), largestStep(input[0]));
        EXPECT_LE(largestStep(output[1]), largestStep(input[1]));

        // Settled: on, limited to the new ceiling rather than below it; off, the pure delay.
        const auto tail = output[0].size() - 4410;
        float tailPeak = 0.0f;
        for (size_t i = tail; i < output[0].size(); ++i)
            tailPeak = std::max(tailPeak, std::abs(output[0][i]));
        if (toOn)
        {
            EXPECT_GT(tailPeak, 0.97f * glideEnd);
        }
        else
        {
            EXPECT_FALSE(limiter.isEngaged());
            for (size_t i = tail; i < output[0].size(); ++i)
                ASSERT_EQ(output[0][i], input[0][i - lookahead]) << "sample " << i;
        }
    }
}

// Toggling the limiter faster than it can glide and recover stays click-free and within 0 dB.
TEST(BrickwallLimiter, RapidTogglingStaysSmooth)
{
    for (const int period : {32, 320, 1000, 5000})
    {
        SCOPED_TRACE(period);
        auto limiter = prepared(0.0f);
        const auto input = sine(44100, 100, 1.0f);
        auto output = input;
        runAutomated(limiter, output, [&](int start) { return (start / period) % 2 == 0 ? 0.0f : -6.0f; });
        EXPECT_LE(largestStep(output[0]), largestStep(input[0]));
        for (const float x : output[0])
            ASSERT_LE(std::abs(x), 1.0f);
    }
}
