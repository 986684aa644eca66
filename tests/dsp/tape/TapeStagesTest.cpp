/*
 * Tests the tape machine's stages one at a time, each run over a signal in blocks of 128 samples
 * at 192 kHz with the values designed at the default settings. The checks cover several things:
 * two channels processed side by side give the same bits as each channel alone, the saturation
 * stages pass silence exactly and small signals at unity gain, and the low band is compressed more
 * than the highs. They also check that emphasis playback undoes record, that the hysteresis stays
 * bounded and shows remanence, that the head response is its sections in order, and that the DC
 * blocker removes an offset.
 */
#include "dsp/tape/TapeStages.h"

#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using testsignals::pi;

// The same rate is used for every design and every test signal, so a sample count n spans n /
// 192000 seconds; for example, 96000 samples are half a second.
constexpr double fs = 192000.0;
constexpr int blockLength = 128;

// The same values for every sample of a block.
struct ConstantValues
{
    // Stages read their values through at(sample index), so one fixed set stands in for a whole
    // block.
    TapeValues values;
    const TapeValues& at(int) const { return values; }
};

// The designed values at the default settings (15 IPS, saturation 20 %, wow 25 %).
TapeValues designedValues()
{
    TapeDesign design;
    // prepare() must come before values(), so that the designs are computed for this rate.
    design.prepare(fs);
    return design.values();
}

std::vector<double> sine(double frequency, double amplitude, int n)
{
    // Each sine starts at zero phase: sample i holds amplitude * sin(2 pi f i / fs), so at 5000 Hz
    // one cycle spans 38.4 samples.
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(2.0 * pi * frequency * i / fs);
    return x;
}

// Runs one channel through a stage in blocks; run(block, count) processes one block in place.
template <typename Run> std::vector<double> throughBlocks(std::vector<double> x, Run run)
{
    // The last block is cut to whatever remains, so a signal of any length passes through in
    // order, and the stage's state carries from one block to the next.
    for (size_t start = 0; start < x.size(); start += blockLength)
        run(x.data() + start, static_cast<int>(std::min<size_t>(blockLength, x.size() - start)));
    return x;
}

double peakOfLastHalf(const std::vector<double>& x)
{
    double peak = 0.0;
    // Only the second half is measured, so that the filters' settling at the start does not count;
    // an empty signal gives 0.
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// run(stage, block, count, lane) processes a block with lane's type as T.
// A stage's process() on one channel at a time and on both channels side by side: the same bits.
template <typename Stage, typename Run> void expectPairedEqualsSingle(Run run)
{
    // Four blocks of noise on two channels, so that state carried across block edges is covered.
    const auto noise = testsignals::uniformNoise(2, 4 * blockLength, 0.8f, 7);
    Stage paired, left, right;
    // All three copies are prepared and reset alike, so any difference can only come from the lane
    // type.
    for (Stage* s : {&paired, &left, &right})
    {
        s->prepare(fs);
        s->reset();
    }
    for (int start = 0; start < 4 * blockLength; start += blockLength)
    {
        // The paired run gets the samples interleaved as L, R, L, R; the single runs get each
        // channel contiguous.
        double interleaved[2 * blockLength], l[blockLength], r[blockLength];
        for (int i = 0; i < blockLength; ++i)
        {
            interleaved[2 * i] = l[i] = noise[0][static_cast<size_t>(start + i)];
            interleaved[2 * i + 1] = r[i] = noise[1][static_cast<size_t>(start + i)];
        }
        // DoublePair processes both interleaved channels together, while 0.0 selects the plain
        // double lane.
        run(paired, interleaved, blockLength, DoublePair());
        run(left, l, blockLength, 0.0);
        run(right, r, blockLength, 0.0);
        for (int i = 0; i < blockLength; ++i)
        {
            // memcmp compares the bit patterns rather than the values, so even a sign of zero that
            // differs fails; the first mismatch stops the test and reports its sample index.
            ASSERT_EQ(std::memcmp(&interleaved[2 * i], &l[i], sizeof(double)), 0) << start + i;
            ASSERT_EQ(std::memcmp(&interleaved[2 * i + 1], &r[i], sizeof(double)), 0) << start + i;
        }
    }
}
} // namespace

TEST(TapeStages, EachStageGivesTheSameBitsForTwoChannelsSideBySideAsForEachAlone)
{
    const ConstantValues v{designedValues()};
    // Scratch buffers are sized for two interleaved channels, the larger of the two layouts.
    double work1[2 * blockLength], work2[2 * blockLength];

    expectPairedEqualsSingle<TapeInputStage>([&](TapeInputStage& s, double* x, int n, auto lane)
                                             { s.template process<decltype(lane)>(x, work1, work2, n, v); });
    expectPairedEqualsSingle<TapeEmphasis>(
        [&](TapeEmphasis& s, double* x, int n, auto lane)
        {
            // Record and playback run on the same block, one after the other, so the pair is
            // checked as a chain.
            s.template processRecord<decltype(lane)>(x, n, v);
            s.template processPlayback<decltype(lane)>(x, n, v);
        });
    expectPairedEqualsSingle<TapeHysteresisStage>(
        [&](TapeHysteresisStage& s, double* x, int n, auto lane)
        { s.template process<decltype(lane)>(x, work1, work2, n, v); });
    expectPairedEqualsSingle<TapeHeadResponse>([&](TapeHeadResponse& s, double* x, int n, auto lane)
                                               { s.template process<decltype(lane)>(x, n, v); });
    expectPairedEqualsSingle<TapePlaybackStage>([&](TapePlaybackStage& s, double* x, int n, auto lane)
                                                { s.template process<decltype(lane)>(x, work1, work2, n); });
    expectPairedEqualsSingle<TapeDcBlocker>([&](TapeDcBlocker& s, double* x, int n, auto lane)
                                            { s.template process<decltype(lane)>(x, n); });
}

TEST(TapeStages, SaturationStagesPassSilenceExactlyAndSmallSignalsAtUnityGain)
{
    const ConstantValues v{designedValues()};
    double work1[blockLength], work2[blockLength];
    TapeInputStage input;
    TapePlaybackStage playback;
    TapeHysteresisStage hysteresis;
    input.prepare(fs);
    playback.prepare(fs);
    hysteresis.prepare(fs);

    // The silence check uses ASSERT_EQ against 0.0, so any offset the curves leave at rest would
    // fail.
    const std::vector<double> silence(4 * blockLength, 0.0);
    for (const double x :
         throughBlocks(silence, [&](double*b, int n) { input.process<double>(b, work1, work2, n, v); }))
        ASSERT_EQ(x, 0.0);
    for (const double x :
         throughBlocks(silence, [&](double*b, int n) { playback.process<double>(b, work1, work2, n); }))
        ASSERT_EQ(x, 0.0);
    for (const double x :
         throughBlocks(silence, [&](double*b, int n) { hysteresis.process<double>(b, work1, work2, n, v); }))
        ASSERT_EQ(x, 0.0);

    // 60 dB down, low and high: both curves are normalised to unity slope at rest.
    for (const double frequency : {60.0, 5000.0})
    {
        // Each stage is reset for each frequency, so no state carries over from the previous tone.
        input.reset();
        playback.reset();
        // An amplitude of 1e-3 is 60 dB down; the peak measured over the last 48000 samples must
        // match the input to within 0.2 %.
        const auto in = sine(frequency, 1e-3, 96000);
        const auto throughInput =
            throughBlocks(in, [&](double* b, int n) { input.process<double>(b, work1, work2, n, v); });
        const auto throughPlayback =
            throughBlocks(in, [&](double* b, int n) { playback.process<double>(b, work1, work2, n); });
        EXPECT_NEAR(peakOfLastHalf(throughInput) / 1e-3, 1.0, 2e-3) << frequency;
        EXPECT_NEAR(peakOfLastHalf(throughPlayback) / 1e-3, 1.0, 2e-3) << frequency;
    }
}

TEST(TapeStages, SaturationStagesCompressTheLowBandMoreThanTheHighBand)
{
    const ConstantValues v{designedValues()};
    double work1[blockLength], work2[blockLength];
    for (const bool inputStage : {true, false})
    {
        SCOPED_TRACE(inputStage ? "input" : "playback");
        double gain[2];
        int k = 0;
        for (const double frequency : {50.0, 8000.0})
        {
            // The stages are built fresh for each frequency; gain[0] holds 50 Hz and gain[1] holds
            // 8000 Hz, each driven at an amplitude of 2.
            TapeInputStage input;
            TapePlaybackStage playback;
            input.prepare(fs);
            playback.prepare(fs);
            const auto out = throughBlocks(sine(frequency, 2.0, 96000),
                                           [&](double* b, int n)
                                           {
                                               if (inputStage)
                                                   input.process<double>(b, work1, work2, n, v);
                                               else
                                                   playback.process<double>(b, work1, work2, n);
                                           });
            gain[k++] = peakOfLastHalf(out) / 2.0;
        }
        EXPECT_LT(gain[0], 0.9);            // the low band is held down
        EXPECT_GT(gain[1], gain[0] + 0.05); // the highs much less
    }
}

TEST(TapeStages, EmphasisPlaybackUndoesRecordAndRecordLiftsTheHighs)
{
    const ConstantValues v{designedValues()};
    TapeEmphasis emphasis;
    emphasis.prepare(fs);
    // This noise block is 8192 samples, or 64 blocks, and record followed by playback must return
    // each sample to within 1e-9.
    const auto noise = testsignals::uniformNoise(1, 8192, 0.5f, 3)[0];
    const std::vector<double> in(noise.begin(), noise.end());
    const auto roundTrip = throughBlocks(in,
                                         [&](double* b, int n)
                                         {
                                             emphasis.processRecord<double>(b, n, v);
                                             emphasis.processPlayback<double>(b, n, v);
                                         });
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(roundTrip[i], in[i], 1e-9) << i;

    emphasis.reset();
    const auto low = throughBlocks(sine(50.0, 0.1, 96000),
                                   [&](double* b, int n) { emphasis.processRecord<double>(b, n, v); });
    emphasis.reset();
    const auto high = throughBlocks(sine(20000.0, 0.1, 96000),
                                    [&](double* b, int n) { emphasis.processRecord<double>(b, n, v); });
    EXPECT_NEAR(peakOfLastHalf(low) / 0.1, 1.0, 0.05);
    // A lift above 6 dB means the peak ratio at 20 kHz exceeds about 2, while 50 Hz stays within 5
    // % of unity.
    EXPECT_GT(20.0 * std::log10(peakOfLastHalf(high) / 0.1), 6.0);
}

TEST(TapeStages, HysteresisIsBoundedAndRemembersWhereTheFieldCameFrom)
{
    const ConstantValues v{designedValues()};
    double work1[blockLength], work2[blockLength];
    TapeHysteresisStage stage;
    stage.prepare(fs);

    // A slow, very loud triangle: the output stays within the saturation's level, and on the way
    // down through zero field it is still positive (remanence); on the way up, negative.
    const int period = 19200;
    std::vector<double> in(4 * period);
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double phase = static_cast<double>(i % period) / period;
        in[i] = 50.0 * (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
    }
    const auto out =
        throughBlocks(in, [&](double* b, int n) { stage.process<double>(b, work1, work2, n, v); });
    // The slack of 1e-7 allows for rounding at the output gain.
    const double bound = v.values.outputGain * 1.0000001;
    for (const double x : out)
        ASSERT_LE(std::abs(x), bound);
    // The checks fall in the fourth cycle, after the loop has settled: the field rises through
    // zero at sample 62400 and falls through zero at 64800.
    const size_t rising = 3 * period + period / 4, falling = 3 * period + 3 * period / 4; // zero field
    EXPECT_NEAR(in[rising], 0.0, 1e-9);
    EXPECT_LT(out[rising], -0.05 * bound);
    EXPECT_GT(out[falling], 0.05 * bound);
    // Channel 0's stored magnetisation, divided by the saturation level, must match the last
    // output divided by the output gain, tying the output to the stage's internal state.
    EXPECT_NEAR(stage.magnetisation(0) / TapeHysteresis::saturation, out.back() / v.values.outputGain, 1e-6);
}

TEST(TapeStages, HeadResponseRunsItsFiveSectionsInOrder)
{
    const TapeValues values = designedValues();
    const ConstantValues v{values};
    TapeHeadResponse head;
    head.prepare(fs);
    const auto noise = testsignals::uniformNoise(1, 2048, 0.5f, 9)[0];
    const std::vector<double> in(noise.begin(), noise.end());
    const auto out = throughBlocks(in, [&](double* b, int n) { head.process<double>(b, n, v); });

    // Each section starts from a zeroed state ({}), as the freshly prepared stage does.
    BiquadSection lowCut{values.lowCut, {}}, bump{values.bump, {}}, dip{values.dip, {}},
        highCut{values.highCut, {}};
    FirstOrderSection air{values.airShelf, {}};
    // The comparison is exact equality, so both the order lowCut, bump, dip, highCut, air and each
    // section's arithmetic must match.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], air.process(highCut.process(dip.process(bump.process(lowCut.process(in[i]))))))
            << i;
}

TEST(TapeStages, DcBlockerRemovesAnOffsetAndPassesTheBand)
{
    TapeDcBlocker blocker;
    blocker.prepare(fs);
    // The input is one second of a constant 1.0, or 1500 blocks.
    const auto step = throughBlocks(std::vector<double>(static_cast<size_t>(fs), 1.0),
                                    [&](double* b, int n) { blocker.process<double>(b, n); });
    // A high-pass filter passes the step's edge almost whole, then decays it away.
    EXPECT_GT(step.front(), 0.99);
    EXPECT_LT(std::abs(step.back()), 1e-3); // 5 Hz: e^(-2 pi 5) after one second

    blocker.reset();
    // A 1000 Hz tone over 19200 samples (0.1 s) must keep its level to within 0.1 % once the
    // filter has settled.
    const auto tone =
        throughBlocks(sine(1000.0, 0.5, 19200), [&](double* b, int n) { blocker.process<double>(b, n); });
    EXPECT_NEAR(peakOfLastHalf(tone) / 0.5, 1.0, 1e-3);
}
