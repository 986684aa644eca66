#include "common/AllocationCounter.h"
#include "common/TestSignals.h"
#include "dsp/dynamics/Compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int factor = 4;
constexpr double oversampledRate = factor * hostRate;
using testsignals::pi;

Compressor::Settings compressing(bool fet, float thresholdDb)
{
    Compressor::Settings s;
    s.fet = fet;
    s.thresholdDb = thresholdDb;
    s.attackSeconds = 0.001;
    s.releaseSeconds = 0.1;
    return s;
}

// A compressor at 48 kHz on a stereo signal given at the oversampled rate, in host blocks of
// blockSize cut at the makeup grid as the oversampled section cuts them. The settings are handed
// over at the start of each block; each call's reduction is kept.
struct Rig
{
    Compressor compressor;
    std::vector<float> reductions;
    int hostSample = 0;

    explicit Rig(const Compressor::Settings& settings)
    {
        compressor.prepare(hostRate, factor);
        compressor.setSettings(settings, Transition::jump);
    }

    void run(int hostSamples, const std::function<float(int)>& oversampledSignal,
             const std::function<Compressor::Settings(int)>& settingsAt = nullptr, int blockSize = 512)
    {
        float buffers[2][Compressor::maxOversampledSamples];
        float* channels[2] = {buffers[0], buffers[1]};
        const int end = hostSample + hostSamples;
        while (hostSample < end)
        {
            if (settingsAt)
                compressor.setSettings(settingsAt(hostSample), Transition::glide);
            const int blockEnd = std::min(end, hostSample + blockSize);
            while (hostSample < blockEnd)
            {
                const int n = std::min(blockEnd - hostSample, compressor.samplesToMakeupStep());
                for (int i = 0; i < factor * n; ++i)
                    buffers[0][i] = buffers[1][i] = oversampledSignal(factor * hostSample + i);
                reductions.push_back(compressor.process(channels, 2, n));
                hostSample += n;
            }
        }
    }
};

std::function<float(int)> sine(double amplitude, double frequency = 997.0)
{
    return [=](int i)
    { return static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / oversampledRate)); };
}
} // namespace

// Half the one-second average gain reduction, capped by the threshold's table value.
TEST(Compressor, AutomaticMakeupIsCappedByThreshold)
{
    struct Case
    {
        float thresholdDb;
        double capDb;
    };
    for (const auto c : {Case{0.0f, 0.0}, Case{-24.0f, 5.4}, Case{-40.0f, 10.2}})
    {
        SCOPED_TRACE(c.thresholdDb);
        auto s = compressing(true, c.thresholdDb);
        s.ratio = 20.0f;
        Rig rig(s);
        rig.run(4 * 48000, [](int i) { return (i / 96) % 2 ? 3.9f : -3.9f; });
        ASSERT_GT(rig.reductions.back(), 2.0 * c.capDb + 1.0);
        EXPECT_NEAR(20.0 * std::log10(rig.compressor.automaticMakeupGain()), c.capDb, 0.01);
    }

    // Below the cap the makeup is half the averaged reduction.
    auto s = compressing(true, -40.0f);
    s.ratio = 1.5f;
    Rig gentle(s);
    gentle.run(6 * 48000, sine(0.1));
    const double reduction = gentle.reductions.back();
    ASSERT_GT(reduction, 2.0);
    ASSERT_LT(reduction, 19.0);
    EXPECT_NEAR(20.0 * std::log10(gentle.compressor.automaticMakeupGain()), 0.5 * reduction, 0.1);
}

// The ratio glides with one time constant at every block size: 35 % per 512 samples at 48 kHz,
// 90 % of a step after about 57 ms.
TEST(Compressor, RatioGlideDoesNotDependOnBlockSize)
{
    for (const int blockSize : {32, 512, 4096})
    {
        SCOPED_TRACE(blockSize);
        auto s = compressing(false, -30.0f);
        s.ratio = 2.0f;
        Rig rig(s);
        s.ratio = 20.0f;
        auto glide = [&](int samples)
        {
            rig.run(
                samples, sine(0.1), [&](int) { return s; }, blockSize);
            return (rig.compressor.smoothedRatio() - 2.0f) / 18.0f;
        };
        EXPECT_NEAR(glide(4096), 1.0f - std::pow(0.65f, 8.0f), 1e-4f);
        EXPECT_NEAR(glide(4096), 1.0f - std::pow(0.65f, 16.0f), 1e-4f);
    }
}

// Calls shorter than a makeup period stop at its steps; switching off, changing character and
// crossfading allocate nothing.
TEST(Compressor, ShortCallsKeepToTheMakeupGridAndAllocateNothing)
{
    Rig rig(compressing(false, -30.0f));
    rig.run(4805, sine(0.5), nullptr, 7);
    EXPECT_EQ(rig.compressor.samplesToMakeupStep(),
              Compressor::makeupPeriod - 4805 % Compressor::makeupPeriod);

    rig.reductions.reserve(rig.reductions.size() + 9600);
    const auto before = olvenmark::test::allocationsOnThisThread();
    rig.run(
        9600, sine(0.5),
        [](int sample)
        {
            auto s = compressing((sample / 960) % 2 == 1, -30.0f);
            s.on = (sample / 2880) % 3 != 2;
            return s;
        },
        37);
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
    for (const auto r : rig.reductions)
        ASSERT_TRUE(std::isfinite(r) && r >= 0.0f && r <= 40.0f);
}
