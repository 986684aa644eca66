#include "dsp/oversampling/OversampledSection.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
using testsignals::pi;
constexpr int tapeDelay = 288;

using Parameters = Compressor::Settings;

// A section prepared as the processor prepares it.
struct Section
{
    OversampledSection section;

    explicit Section(const Parameters& p, int channels = 2)
    {
        section.prepare(rate, channels, tapeDelay);
        section.setCompressorSettings(p, Transition::jump);
    }

    // Processes numSamples of a stereo signal in host blocks of blockSize (32-sample chunks),
    // handing over the parameters of each block first. Returns channel 0 and keeps the chunk
    // reductions.
    std::vector<float> run(int numSamples, const std::function<float(int)>& signal,
                           const std::function<Parameters(int)>& parametersAt = nullptr, int blockSize = 512)
    {
        std::vector<float> out;
        float buffers[2][32];
        float* channels[2] = {buffers[0], buffers[1]};
        for (int block = 0; block < numSamples; block += blockSize)
        {
            if (parametersAt)
                section.setCompressorSettings(parametersAt(block), Transition::glide);
            for (int start = block; start < std::min(numSamples, block + blockSize); start += 32)
            {
                const int n = std::min({32, numSamples - start, block + blockSize - start});
                for (int i = 0; i < n; ++i)
                    buffers[0][i] = buffers[1][i] = signal(sample + i);
                reductions.push_back(section.process(channels, 2, n, 0.0f, 0.0f));
                out.insert(out.end(), buffers[0], buffers[0] + n);
                sample += n;
            }
        }
        return out;
    }

    int sample = 0;
    std::vector<float> reductions;
};

std::function<float(int)> sine(double amplitude, double frequency = 997.0)
{
    return [=](int i) { return static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / rate)); };
}

Parameters compressing(bool fet, float thresholdDb = -30.0f)
{
    Parameters p;
    p.fet = fet;
    p.thresholdDb = thresholdDb;
    p.attackSeconds = 0.001;
    p.releaseSeconds = 0.1;
    return p;
}

float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}
} // namespace

// Mix 0 with the compressor on: the compressors stay cleared, the signal only passes the
// oversampler and the tape line, exactly as with the compressor switched off, and the reading is 0.
TEST(OversampledSection, MixZeroPassesThroughUntouchedAndReadsZero)
{
    for (const bool fet : {false, true})
    {
        auto p = compressing(fet);
        p.mix = 0.0f;
        Section wet(p);
        p.on = false;
        Section off(p);
        const auto loud = sine(0.9);
        const auto a = wet.run(24000, loud);
        const auto b = off.run(24000, loud);
        ASSERT_EQ(a, b);
        for (const auto reduction : wet.reductions)
            ASSERT_EQ(reduction, 0.0f);

        // The same settings at full mix do compress.
        Section full(compressing(fet));
        full.run(24000, loud);
        EXPECT_GT(full.reductions.back(), 10.0f);
    }
}

// Largest sample step relative to the signal's peak within about a cycle around it: a sine of
// any slowly changing level keeps this near 2 sin(w/2); a click or step raises it.
float largestRelativeStep(const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from; i < to; ++i)
    {
        float peak = 1e-9f;
        for (size_t j = i - 48; j < i + 48; ++j)
            peak = std::max(peak, std::abs(x[j]));
        largest = std::max(largest, std::abs(x[i] - x[i - 1]) / peak);
    }
    return largest;
}

// Switching MU <-> FET while compressing blends both over 20 ms: no step beyond the steady
// signal's, and the reading moves from one reduction to the other. The incoming character starts
// from cleared state, so the blended reading may dip while it catches up, but never overshoots.
TEST(OversampledSection, ModeSwitchCrossfadesWithoutAClick)
{
    for (const bool toFet : {true, false})
    {
        SCOPED_TRACE(toFet ? "MU to FET" : "FET to MU");
        const int switchAt = 48000;
        auto at = [&](bool fet)
        {
            auto p = compressing(fet);
            p.ratio = 2.0f;
            return p;
        };
        Section section(at(!toFet));
        const auto out = section.run(96000, sine(0.7),
                                     [&](int sample) { return at(sample >= switchAt ? toFet : !toFet); });
        const auto steady =
            std::max(largestRelativeStep(out, 24000, 47000), largestRelativeStep(out, 72000, 95000));
        const auto crossing = largestRelativeStep(out, switchAt - 100, switchAt + 2400);
        EXPECT_LE(crossing, 1.05f * steady);

        const float before = section.reductions[switchAt / 32 - 1];
        const float after = section.reductions.back();
        EXPECT_GT(std::abs(after - before), 1.0f);
        for (size_t chunk = switchAt / 32; chunk < (switchAt + 960) / 32; ++chunk)
        {
            EXPECT_GT(section.reductions[chunk], 0.0f);
            EXPECT_LT(section.reductions[chunk], std::max(before, after) + 1.0f);
        }
    }
}

// The automatic makeup follows a fixed grid, not the calls: material that makes the makeup work
// (bursts that move the one-second average) comes out the same whether the host hands the section
// whole 32-sample chunks or shorter ones, to within rounding.
TEST(OversampledSection, AutomaticMakeupDoesNotDependOnTheChunks)
{
    const auto bursts = [](int i)
    {
        const double envelope = (i / 4800) % 2 ? 0.9 : 0.05;
        return static_cast<float>(envelope * std::sin(2.0 * pi * 997.0 * i / rate));
    };
    for (const bool fet : {false, true})
        for (const int blockSize : {1, 7, 37})
        {
            SCOPED_TRACE(::testing::Message() << (fet ? "FET" : "MU") << " blocks of " << blockSize);
            auto run = [&](int size)
            {
                Section section(compressing(fet, -24.0f));
                return section.run(48000, bursts, nullptr, size);
            };
            const auto reference = run(512);
            const auto other = run(blockSize);
            double worst = 0.0, squares = 0.0;
            for (size_t i = 0; i < reference.size(); ++i)
            {
                worst = std::max(worst, (double)std::abs(other[i] - reference[i]));
                squares += (double)reference[i] * reference[i];
            }
            const double differenceDb =
                20.0 * std::log10(worst / std::sqrt(squares / (double)reference.size()) + 1e-30);
            std::cout << (fet ? "FET" : "MU") << ", blocks of " << blockSize
                      << " against 512: " << differenceDb << " dB\n";
            EXPECT_LT(differenceDb, -100.0);
        }
}

// Ratio and threshold automation glide: the largest sample-to-sample step is no larger than with
// either setting held.
TEST(OversampledSection, RatioAndThresholdAutomationAreClickFree)
{
    struct Case
    {
        const char* name;
        std::function<void(Parameters&)> change;
    };
    const Case cases[] = {{"ratio 2 to 20", [](Parameters& p) { p.ratio = 20.0f; }},
                          {"threshold -10 to -40", [](Parameters& p) { p.thresholdDb = -40.0f; }}};
    for (const bool fet : {false, true})
        for (const int blockSize : {32, 4096})
            for (const auto& c : cases)
            {
                SCOPED_TRACE(::testing::Message()
                             << c.name << (fet ? " FET" : " MU") << " block " << blockSize);
                auto from = compressing(fet, -10.0f);
                from.ratio = 2.0f;
                auto to = from;
                c.change(to);
                const auto tone = sine(0.8, 211.0);
                const int changeAt = 8192 * 3;
                auto largest = [&](const std::function<Parameters(int)>& at, const Parameters& first)
                {
                    Section section(first);
                    const auto out = section.run(changeAt * 2, tone, at, blockSize);
                    return largestStep(out, changeAt / 2, out.size());
                };
                const float automated =
                    largest([&](int sample) { return sample >= changeAt ? to : from; }, from);
                const float still =
                    std::max(largest([&](int) { return from; }, from), largest([&](int) { return to; }, to));
                EXPECT_LE(automated, 1.01f * still);
            }
}

TEST(OversampledSection, ExtremeInputStaysFinite)
{
    const std::function<float(int)> inputs[] = {
        [](int i) { return (i / 24) % 2 ? 4.0f : -4.0f; },
        [](int i) { return (i / 100) % 2 ? 50.0f : -50.0f; },
        [](int) { return 4.0f; },
        [](int) { return -20.0f; },
    };
    for (const bool fet : {false, true})
        for (const auto& input : inputs)
        {
            auto p = compressing(fet, -40.0f);
            p.ratio = 20.0f;
            p.makeupGain = 4.0f;
            Section section(p);
            const auto out = section.run(24000, input,
                                         [&](int sample)
                                         {
                                             auto q = p;
                                             q.fet = (sample / 2048) % 2 ? fet : !fet;
                                             return q;
                                         });
            for (const auto x : out)
                ASSERT_TRUE(std::isfinite(x));
            for (const auto r : section.reductions)
                ASSERT_TRUE(std::isfinite(r) && r >= 0.0f && r <= 40.0f);
        }
}

TEST(OversampledSection, ProcessingAndCrossfadingAllocateNothing)
{
    Section section(compressing(false));
    section.run(4800, sine(0.5));
    float buffers[2][32] = {};
    float* channels[2] = {buffers[0], buffers[1]};
    const auto before = olvenmark::test::allocationsOnThisThread();
    section.section.setCompressorSettings(compressing(true), Transition::glide);
    for (int chunk = 0; chunk < 100; ++chunk)
    {
        for (int i = 0; i < 32; ++i)
            buffers[0][i] = buffers[1][i] = 0.5f * std::sin(0.1f * (chunk * 32 + i));
        section.section.process(channels, 2, 32, 1.0f, 1.0f);
    }
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}
