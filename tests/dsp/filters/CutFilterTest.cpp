/*
 * Exercises CutFilter, a switchable low- or high-cut Butterworth section driven by settings of
 * engage, cutoff and filtersOn plus a Transition. Stereo noise goes through process in chunks of
 * at most 32 samples, as in the chain. At 48 kHz a disengaged filter passes input bit for bit, and
 * fades in or out run linearly over 960 samples. Engaging from off starts fresh at the new cutoff,
 * and a cutoff glide runs geometrically over 2880 samples with per-sample designs. The tests also
 * cover the clamped design frequency, reset, and processing without allocation. Each test calls
 * prepare, reset, then setSettings before processing.
 */
#include "dsp/filters/CutFilter.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using testsignals::pi;
// The Q of a second-order Butterworth section, 1/sqrt(2); reference designs use it so that
// coefficients can be compared exactly.
constexpr double butterworthQ = 0.7071068;

using Stereo = std::vector<std::vector<float>>;

Stereo noise(int numSamples, unsigned seed = 1)
{
    // Two channels at amplitude 0.9; equal seeds give equal noise, which the glide test's pre-roll
    // relies on.
    return testsignals::uniformNoise(2, numSamples, 0.9f, seed);
}

// Runs a signal through the filter in the chain's chunks of at most 32 samples.
void runChunks(CutFilter& filter, Stereo& signal, int numChannels = 2)
{
    const int total = static_cast<int>(signal[0].size());
    for (int start = 0; start < total; start += 32)
    {
        // Pointers move forward per chunk; the last chunk may be shorter than 32, as min(32, total
        // - start) allows.
        float* channels[2] = {signal[0].data() + start, signal[1].data() + start};
        filter.process(channels, numChannels, std::min(32, total - start));
    }
}

bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b)
{
    // Sizes are compared first so memcmp never reads past the shorter vector; a byte comparison is
    // stricter than float ==, for instance telling -0 from 0.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const CutFilter::Kind bothKinds[] = {CutFilter::Kind::lowCut, CutFilter::Kind::highCut};
} // namespace

TEST(CutFilter, OffLeavesTheSignalBitIdentical)
{
    struct Case
    {
        float engage;
        bool filtersOn;
    };
    for (auto kind : bothKinds)
        for (const auto c : {Case{0.0f, true}, Case{1.0f, false}, Case{0.0f, false}})
        {
            SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", engage " << c.engage
                                              << ", filtersOn " << c.filtersOn);
            CutFilter filter(kind);
            filter.prepare(48000);
            filter.reset();
            // Transition::jump sets the state at once, so no fade runs and the output must equal
            // the input from the first sample.
            filter.setSettings({c.engage, 300.0f, c.filtersOn}, Transition::jump);

            const auto input = noise(1000);
            auto output = input;
            runChunks(filter, output);
            EXPECT_TRUE(bitIdentical(output[0], input[0]));
            EXPECT_TRUE(bitIdentical(output[1], input[1]));
        }
}

TEST(CutFilter, FadingOutEndsBitIdenticalAfterTwentyMilliseconds)
{
    CutFilter filter(CutFilter::Kind::highCut);
    filter.prepare(48000);
    filter.reset();
    filter.setSettings({1.0f, 6000.0f, true}, Transition::jump);
    // 480 samples (10 ms) at full engagement leave non-zero section state behind before the fade
    // starts.
    auto warmUp = noise(480, 2);
    runChunks(filter, warmUp);

    // A glide to engage 0 fades out over 960 samples; the 1920-sample input covers the fade and
    // 960 samples after it.
    filter.setSettings({0.0f, 6000.0f, true}, Transition::glide);
    const auto input = noise(960 + 960, 3);
    auto output = input;
    runChunks(filter, output);

    // Still fading during the first 960 samples, untouched once the fade has ended.
    EXPECT_NE(output[0][900], input[0][900]);
    EXPECT_TRUE(filter.isIdleOff());
    EXPECT_EQ(std::memcmp(output[0].data() + 960, input[0].data() + 960, 960 * sizeof(float)), 0);
}

// Engaging from fully off: the section starts from cleared state at the new cutoff (no sweep from
// the cutoff it had before) and is mixed in linearly over 20 ms (960 samples at 48 kHz).
TEST(CutFilter, EngagingFromOffFadesInLinearlyAtTheNewCutoff)
{
    for (auto kind : bothKinds)
    {
        SCOPED_TRACE(static_cast<int>(kind));
        // Both cutoffs differ from the stale 300 Hz, so any sweep from the old cutoff would show
        // up in the output.
        const float cutoff = kind == CutFilter::Kind::lowCut ? 20.0f : 6000.0f;

        CutFilter filter(kind);
        filter.prepare(48000);
        filter.reset();
        // Leave stale state and another cutoff behind, then fade out completely.
        filter.setSettings({1.0f, 300.0f, true}, Transition::jump);
        auto history = noise(2000, 4);
        runChunks(filter, history);
        filter.setSettings({0.0f, 300.0f, true}, Transition::glide);
        history = noise(2000, 5);
        runChunks(filter, history);
        // The 2000-sample fade-out is longer than the 960-sample fade, so the filter must be fully
        // off here.
        ASSERT_TRUE(filter.isIdleOff());

        filter.setSettings({1.0f, cutoff, true}, Transition::glide);
        const auto input = noise(2000, 6);
        auto output = input;
        runChunks(filter, output);

        // One fresh section per channel, with zero state and designed at the new cutoff, models
        // what the filter must run.
        BiquadSection reference[2];
        for (auto& section : reference)
            section.c = kind == CutFilter::Kind::lowCut ? FilterDesign::highPass(cutoff, butterworthQ, 48000)
                                                        : FilterDesign::lowPass(cutoff, butterworthQ, 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < input[0].size(); ++i)
            {
                const double x = input[static_cast<size_t>(ch)][i];
                const double y = reference[ch].process(x);
                // The weight e reaches 1 at i + 1 = 960 and stays there, so x + (y - x) e is a
                // linear crossfade from dry to filtered.
                const double e = std::min(1.0, static_cast<double>(i + 1) / 960.0);
                // The float fade ramp accumulates its step, hence the margin.
                ASSERT_NEAR(output[static_cast<size_t>(ch)][i], x + (y - x) * e, 1e-5) << "sample " << i;
            }
    }
}

// The fade is what keeps a cut from clicking: a 6 kHz high cut engaged on a held level would drop it
// by 90 % in one sample without it.
TEST(CutFilter, EngagingDoesNotStep)
{
    CutFilter filter(CutFilter::Kind::highCut);
    filter.prepare(48000);
    filter.reset();
    // The filter starts fully off, with a cutoff far from the 6 kHz it is later engaged at.
    filter.setSettings({0.0f, 20000.0f, true}, Transition::jump);

    Stereo level(2, std::vector<float>(3000, 0.5f));
    runChunks(filter, level);
    filter.setSettings({1.0f, 6000.0f, true}, Transition::glide);
    // The same buffer goes through again; the first pass left it at 0.5 because the filter was
    // off, so this pass sees a held 0.5 while engaging.
    runChunks(filter, level);

    float largestJump = 0.0f;
    for (size_t i = 1; i < level[0].size(); ++i)
        largestJump = std::max(largestJump, std::abs(level[0][i] - level[0][i - 1]));
    EXPECT_LT(largestJump, 0.002f); // a linear fade of 0.45 over 960 samples moves 0.00047 per sample
    EXPECT_NEAR(level[0].back(), 0.5f, 1e-4f); // a low-pass passes the held level once settled
}

TEST(CutFilter, CutoffGlidesGeometricallyOverSixtyMillisecondsWithPerSampleDesigns)
{
    const double fs = 48000;
    const int rampLength = 2880; // 60 ms

    CutFilter filter(CutFilter::Kind::lowCut);
    filter.prepare(fs);
    filter.reset();
    filter.setSettings({1.0f, 80.0f, true}, Transition::jump);
    // 64 samples at 80 Hz give the filter the state that the reference's identical pre-roll
    // reproduces.
    auto settle = noise(64, 7);
    runChunks(filter, settle);

    filter.setSettings({1.0f, 300.0f, true}, Transition::glide);
    const auto input = noise(rampLength + 320, 8);
    auto output = input;

    // Reference: the glide's own cutoff sequence, designed afresh at every sample. Its section starts
    // from the state the filter had, which a 64-sample identical pre-roll reproduces.
    BiquadSection reference;
    reference.c = FilterDesign::highPass(80.0, butterworthQ, fs);
    const auto preRoll = noise(64, 7);
    // Only the left channel is compared later, so only its pre-roll is replayed.
    for (float x : preRoll[0])
        reference.process(x);

    const int total = static_cast<int>(input[0].size());
    for (int start = 0; start < total; start += 32)
    {
        float* channels[2] = {output[0].data() + start, output[1].data() + start};
        // 3200 samples is exactly 100 chunks of 32, so the cutoff can be checked at each chunk
        // boundary.
        filter.process(channels, 2, 32);

        const int done = start + 32;
        // After done samples the cutoff is 80 (300/80)^(done/2880); after 1440 samples that is 80
        // * sqrt(3.75), about 155 Hz, capped at 300 once done reaches 2880.
        const double expected =
            80.0 * std::pow(300.0 / 80.0, std::min(1.0, done / static_cast<double>(rampLength)));
        ASSERT_NEAR(filter.currentCutoff(), expected, expected * 1e-3) << "after " << done << " samples";
    }
    // Exact equality: at the end of the glide the cutoff must be the target itself, not an
    // accumulated approximation.
    EXPECT_EQ(filter.currentCutoff(), 300.0f);
    EXPECT_EQ(filter.coefficients().b0, FilterDesign::highPass(300.0, butterworthQ, fs).b0);

    const double step = std::pow(300.0 / 80.0, 1.0 / rampLength);
    double cutoff = 80.0;
    double largestError = 0.0;
    for (int i = 0; i < total; ++i)
    {
        // The reference multiplies by a fixed per-sample ratio and sets exactly 300 at i + 1 =
        // 2880, then designs afresh each sample.
        cutoff = i + 1 >= rampLength ? 300.0 : cutoff * step;
        reference.c = FilterDesign::highPass(cutoff, butterworthQ, fs);
        const double y = reference.process(input[0][static_cast<size_t>(i)]);
        largestError = std::max(largestError, std::abs(output[0][static_cast<size_t>(i)] - y));
    }
    EXPECT_LT(largestError, 1e-4);
}

TEST(CutFilter, DesignFrequencyIsLimitedToTenHertzAndPointFourFiveFs)
{
    struct Case
    {
        double fs;
        CutFilter::Kind kind;
        float cutoff;
        double designed;
    };
    // 20 kHz exceeds 0.45 fs at 22.05 kHz (9922.5 Hz) and at 44.1 kHz (19845 Hz) and is clamped,
    // but is kept at 48 kHz; a 5 Hz low cut rises to 10 Hz while 20 Hz stays.
    const Case cases[] = {
        {22050, CutFilter::Kind::highCut, 20000.0f, 0.45 * 22050},
        {44100, CutFilter::Kind::highCut, 20000.0f, 0.45 * 44100},
        {48000, CutFilter::Kind::highCut, 20000.0f, 20000.0},
        {48000, CutFilter::Kind::lowCut, 5.0f, 10.0},
        {48000, CutFilter::Kind::lowCut, 20.0f, 20.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.cutoff << " Hz at " << c.fs);
        CutFilter filter(c.kind);
        filter.prepare(c.fs);
        filter.reset();
        filter.setSettings({1.0f, c.cutoff, true}, Transition::jump);
        // One 32-sample chunk is processed before the coefficients are read.
        auto signal = noise(32);
        runChunks(filter, signal);

        const auto expected = c.kind == CutFilter::Kind::lowCut
                                  ? FilterDesign::highPass(c.designed, butterworthQ, c.fs)
                                  : FilterDesign::lowPass(c.designed, butterworthQ, c.fs);
        const auto& actual = filter.coefficients();
        EXPECT_EQ(actual.b0, expected.b0);
        EXPECT_EQ(actual.b1, expected.b1);
        EXPECT_EQ(actual.a1, expected.a1);
        EXPECT_EQ(actual.a2, expected.a2);

        // Butterworth: -3 dB at the designed frequency.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * c.designed / c.fs);
        const auto h =
            (actual.b0 + actual.b1 * z1 + actual.b2 * z1 * z1) / (1.0 + actual.a1 * z1 + actual.a2 * z1 * z1);
        EXPECT_NEAR(std::abs(h), std::sqrt(0.5), 1e-6);
    }
}

TEST(CutFilter, ResetRestartsFromSilence)
{
    CutFilter filter(CutFilter::Kind::lowCut);
    filter.prepare(44100);
    filter.reset();
    filter.setSettings({1.0f, 150.0f, true}, Transition::jump);
    auto first = noise(500, 9);
    runChunks(filter, first);
    // Reset after processing with state; the filter must then behave like a freshly prepared one
    // with the same settings.
    filter.reset();

    CutFilter fresh(CutFilter::Kind::lowCut);
    fresh.prepare(44100);
    fresh.reset();
    fresh.setSettings({1.0f, 150.0f, true}, Transition::jump);

    auto a = noise(500, 10);
    auto b = a;
    runChunks(filter, a);
    runChunks(fresh, b);
    EXPECT_TRUE(bitIdentical(a[0], b[0]));
    EXPECT_TRUE(bitIdentical(a[1], b[1]));
}

TEST(CutFilter, ProcessingDoesNotAllocate)
{
    CutFilter filter(CutFilter::Kind::lowCut);
    filter.prepare(48000);
    filter.reset();
    filter.setSettings({1.0f, 80.0f, true}, Transition::jump);
    auto signal = noise(4096);

    // Only allocations on this thread are counted, and prepare, reset and the first setSettings
    // happen before the count starts.
    const auto before = olvenmark::test::allocationsOnThisThread();
    filter.setSettings({1.0f, 300.0f, true}, Transition::glide); // glide with per-sample designs
    runChunks(filter, signal);
    filter.setSettings({0.0f, 300.0f, false}, Transition::glide); // fade out
    runChunks(filter, signal);
    filter.setSettings({1.0f, 20.0f, true}, Transition::glide); // engage from off
    // Only one channel is processed here.
    runChunks(filter, signal, 1);
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}
