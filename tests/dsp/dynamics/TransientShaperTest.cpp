#include "dsp/dynamics/TransientShaper.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
using testsignals::pi;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo(size_t n) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// Silence, then a tone that starts at full level and decays with a 60 ms time constant to a steady
// 0.1 floor: an onset, a decay and a settled tail.
// With a square carrier the magnitude is the envelope itself, without ripple between peaks.
std::vector<float> drumHit(size_t n, size_t onset, double frequency = 150.0, bool square = false)
{
    std::vector<float> x(n, 0.0f);
    for (size_t i = onset; i < n; ++i)
    {
        const double t = static_cast<double>(i - onset) / rate;
        const double level = 0.1 + 0.7 * std::exp(-t / 0.06);
        const double carrier = std::sin(2.0 * pi * frequency * t + 0.3);
        x[i] = static_cast<float>(level * (square ? (carrier >= 0.0 ? 1.0 : -1.0) : carrier));
    }
    return x;
}

class ShaperFixture
{
public:
    TransientShaper shaper;

    ShaperFixture(float on, float punch, float sustain)
    {
        shaper.prepare(rate);
        shaper.reset();
        shaper.setSettings({on, punch, sustain}, Transition::jump);
    }

    // Runs the signal through in chunks of 32 and returns it.
    Stereo run(Stereo signal, int chunk = 32)
    {
        for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(chunk))
        {
            const int n =
                static_cast<int>(std::min<size_t>(static_cast<size_t>(chunk), signal.size() - start));
            float* channels[2] = {signal.left.data() + start, signal.right.data() + start};
            shaper.beginChunk();
            shaper.process(channels, 2, n);
        }
        return signal;
    }
};

// Applied gain in dB at every sample where the input is clearly non-zero (NaN elsewhere).
std::vector<double> gainDb(const std::vector<float>& in, const std::vector<float>& out)
{
    std::vector<double> g(in.size(), std::nan(""));
    for (size_t i = 0; i < in.size(); ++i)
        if (std::abs(in[i]) > 1e-3f)
            g[i] = 20.0 * std::log10(static_cast<double>(out[i]) / in[i]);
    return g;
}

double maxOf(const std::vector<double>& v, size_t from, size_t to)
{
    double m = -1e9;
    for (size_t i = from; i < to; ++i)
        if (!std::isnan(v[i]))
            m = std::max(m, v[i]);
    return m;
}

double minOf(const std::vector<double>& v, size_t from, size_t to)
{
    double m = 1e9;
    for (size_t i = from; i < to; ++i)
        if (!std::isnan(v[i]))
            m = std::min(m, v[i]);
    return m;
}
} // namespace

TEST(TransientShaper, NeutralSettingsAreBitTransparentOnAnyProgramme)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Stereo in(20000);
    const auto hit = drumHit(in.size(), 500);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in.left[i] = hit[i] + 0.2f * uniform(random);
        in.right[i] = uniform(random);
    }

    for (const float on : {1.0f, 0.0f})
    {
        ShaperFixture fixture(on, 0.0f, 0.0f);
        const auto out = fixture.run(in, 17);
        EXPECT_EQ(out.left, in.left) << "on " << on;
        EXPECT_EQ(out.right, in.right) << "on " << on;
    }
}

// Punch +100 lifts the onset by 0.7 * attackDb, never past +12 dB, and the gain settles back to
// 0 dB as the 20 ms follower catches up; -100 ducks the onset, never past -24 dB.
TEST(TransientShaper, PunchLiftsOrDucksTheOnsetWithinLimitsAndReturnsToUnity)
{
    const size_t n = static_cast<size_t>(0.8 * rate), onset = 2000;
    Stereo in(n);
    // On a sine the 20 ms follower settles below the peaks and leaves a steady lift of about 2 dB;
    // a square body has a ripple-free magnitude, so the followers meet again once the hit settles.
    in.left = drumHit(n, onset, 1000.0, true);
    in.right = in.left;

    struct Case
    {
        float punch;
        double lowest, highest; // extreme gain over the first 20 ms of the hit
    };
    for (const auto c : {Case{100.0f, 6.0, 12.0 + 1e-4}, Case{-100.0f, -24.0 - 1e-4, -6.0}})
    {
        SCOPED_TRACE(c.punch);
        ShaperFixture fixture(1.0f, c.punch, 0.0f);
        const auto out = fixture.run(in);
        const auto g = gainDb(in.left, out.left);
        const size_t onsetEnd = onset + static_cast<size_t>(0.02 * rate);
        if (c.punch > 0)
        {
            EXPECT_GT(maxOf(g, onset, onsetEnd), c.lowest);
            EXPECT_LE(maxOf(g, onset, n), c.highest);
            EXPECT_GE(minOf(g, onset, n), -1e-4); // punch alone never cuts
        }
        else
        {
            EXPECT_LT(minOf(g, onset, onsetEnd), c.highest);
            EXPECT_GE(minOf(g, onset, n), c.lowest);
            EXPECT_LE(maxOf(g, onset, n), 1e-4);
        }
        // Settled tail: the followers agree again.
        const size_t tail = n - static_cast<size_t>(0.1 * rate);
        EXPECT_LT(maxOf(g, tail, n), 0.05);
        EXPECT_GT(minOf(g, tail, n), -0.05);
    }
}

TEST(TransientShaper, SustainRaisesTheDecayWithinItsLimit)
{
    const size_t n = static_cast<size_t>(0.5 * rate), onset = 1000;
    Stereo in(n);
    in.left = drumHit(n, onset);
    in.right = in.left;

    ShaperFixture fixture(1.0f, 0.0f, 100.0f);
    const auto out = fixture.run(in);
    const auto g = gainDb(in.left, out.left);
    // During the decay (60 .. 200 ms after the onset) the 400 ms follower stays above the 40 ms one.
    const size_t from = onset + static_cast<size_t>(0.06 * rate),
                 to = onset + static_cast<size_t>(0.2 * rate);
    EXPECT_GT(minOf(g, from, to), 1.0);
    EXPECT_LE(maxOf(g, onset, n), 12.0 + 1e-4);
    EXPECT_GE(minOf(g, onset, n), -1e-4);
}

// A step of constant magnitude: the instant follower jumps to it, the 20 ms one approaches it as
// 1 - r20^(k+1), and the lift is 0.7 * attackDb, limited to +12 dB.
TEST(TransientShaper, StepOnsetFollowsTheTwentyMillisecondAttack)
{
    const size_t n = 6000;
    Stereo in(n);
    for (size_t i = 0; i < n; ++i)
        in.left[i] = in.right[i] = (i / 24) % 2 == 0 ? 0.5f : -0.5f;

    ShaperFixture fixture(1.0f, 100.0f, 0.0f);
    const auto out = fixture.run(in);
    const double r20 = std::exp(-1.0 / (0.02 * rate));
    for (const size_t k : {size_t{0}, size_t{100}, size_t{480}, size_t{2000}, size_t{5000}})
    {
        const double slow = 0.5 * (1.0 - std::pow(r20, static_cast<double>(k + 1)));
        const double expected = std::min(12.0, 0.7 * 20.0 * std::log10((0.5 + 1e-4) / (slow + 1e-4)));
        EXPECT_NEAR(20.0 * std::log10(out.left[k] / in.left[k]), expected, 0.01) << k;
    }
}

// Detection is linked: a hit on the right channel alone rides the steady left channel by exactly
// the same gain.
TEST(TransientShaper, HardPannedSourceMovesBothChannelsEqually)
{
    const size_t n = 12000;
    Stereo in(n);
    in.right = drumHit(n, 3000);
    for (size_t i = 0; i < n; ++i)
        in.left[i] = 0.05f * static_cast<float>(std::sin(2.0 * pi * 440.0 * static_cast<double>(i) / rate));

    ShaperFixture fixture(1.0f, 100.0f, -60.0f);
    const auto out = fixture.run(in);
    const auto gl = gainDb(in.left, out.left);
    const auto gr = gainDb(in.right, out.right);
    int compared = 0;
    double largest = 0.0;
    for (size_t i = 3000; i < n; ++i)
        if (!std::isnan(gl[i]) && !std::isnan(gr[i]))
        {
            EXPECT_NEAR(gl[i], gr[i], 1e-3) << i;
            largest = std::max(largest, std::abs(gl[i]));
            ++compared;
        }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(largest, 3.0); // the steady left channel really was moved
}

// Far below the signal floor the offsets keep the gain at 0 dB, and silence after a hit decays the
// followers to exact zeros under the chain's flush-to-zero rather than into denormals.
TEST(TransientShaper, SilenceStaysUnityWithoutDenormals)
{
    const juce::ScopedNoDenormals noDenormals;
    const size_t n = static_cast<size_t>(50.0 * rate);
    Stereo in(n);
    const auto hit = drumHit(4000, 100);
    std::copy(hit.begin(), hit.end(), in.left.begin());
    // A whisper at -140 dBFS later on, far below the offsets.
    for (size_t i = n - 4000; i < n; ++i)
        in.right[i] = 1e-7f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));

    ShaperFixture fixture(1.0f, 100.0f, 100.0f);
    const auto out = fixture.run(in);
    for (size_t i = n - 4000; i < n; ++i)
    {
        if (in.right[i] != 0.0f)
        {
            ASSERT_NEAR(out.right[i] / in.right[i], 1.0f, 2e-3f) << i; // within 0.02 dB
        }
    }

    Stereo silence(static_cast<size_t>(40.0 * rate));
    const auto quiet = fixture.run(silence);
    EXPECT_EQ(quiet.left, silence.left);
    for (const float env :
         {fixture.shaper.fastEnvelope(), fixture.shaper.slowEnvelope(), fixture.shaper.holdEnvelope()})
        EXPECT_TRUE(env == 0.0f || std::fpclassify(env) == FP_NORMAL) << env;
}

// Switched off and faded out, the shaper leaves the audio and its followers alone, yet still moves
// the position fade so that a Pre/Post move completes.
TEST(TransientShaper, OffLeavesAudioAndFollowersButAdvancesThePositionFade)
{
    ShaperFixture fixture(1.0f, 100.0f, 0.0f);
    Stereo in(4800);
    in.left = drumHit(in.size(), 100);
    in.right = in.left;
    fixture.run(in);
    const float fastBefore = fixture.shaper.fastEnvelope();
    ASSERT_GT(fastBefore, 0.0f);

    fixture.shaper.setSettings({0.0f, 100.0f, 0.0f}, Transition::glide);
    Stereo fadeOut(static_cast<size_t>(0.02 * rate) + 32);
    for (size_t i = 0; i < fadeOut.size(); ++i)
        fadeOut.left[i] = fadeOut.right[i] = 0.3f;
    fixture.run(fadeOut);
    ASSERT_TRUE(fixture.shaper.isIdleOff());

    const float frozen[] = {fixture.shaper.fastEnvelope(), fixture.shaper.slowEnvelope(),
                            fixture.shaper.holdEnvelope()};
    // Asked to move: it changes places only once the fade at the old place has run out.
    fixture.shaper.setSettings({0.0f, 100.0f, 0.0f, TransientShaper::Place::pre}, Transition::glide);
    EXPECT_EQ(fixture.shaper.beginChunk(), TransientShaper::Place::post);
    const auto out = fixture.run(in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(fixture.shaper.fastEnvelope(), frozen[0]);
    EXPECT_EQ(fixture.shaper.slowEnvelope(), frozen[1]);
    EXPECT_EQ(fixture.shaper.holdEnvelope(), frozen[2]);
    EXPECT_EQ(fixture.shaper.beginChunk(), TransientShaper::Place::pre);

    // Back on from fully off: the followers restart from silence.
    fixture.shaper.setSettings({1.0f, 100.0f, 0.0f}, Transition::glide);
    EXPECT_EQ(fixture.shaper.fastEnvelope(), 0.0f);
    EXPECT_EQ(fixture.shaper.holdEnvelope(), 0.0f);
}

// Switching on fades the gain in dB in over 20 ms; a re-enable during the fade-out keeps the
// followers' history.
TEST(TransientShaper, OnFadeRampsTheEffectAndKeepsHistoryWhileFading)
{
    const size_t n = 4800;
    Stereo hitInput(n);
    hitInput.left = drumHit(n, 0);
    hitInput.right = hitInput.left;

    ShaperFixture fading(0.0f, 100.0f, 0.0f);
    fading.shaper.setSettings({1.0f, 100.0f, 0.0f}, Transition::glide);
    ShaperFixture full(1.0f, 100.0f, 0.0f);
    const auto faded = fading.run(hitInput);
    const auto reference = full.run(hitInput);
    const auto gFaded = gainDb(hitInput.left, faded.left);
    const auto gFull = gainDb(hitInput.left, reference.left);
    // On ramp value at sample i is (i + 1) / 960; the gain in dB scales with it.
    for (const size_t i : {size_t{40}, size_t{200}, size_t{500}})
    {
        ASSERT_FALSE(std::isnan(gFull[i]));
        ASSERT_GT(gFull[i], 0.5);
        EXPECT_NEAR(gFaded[i] / gFull[i], static_cast<double>(i + 1) / 960.0, 2e-3) << i;
    }

    full.shaper.setSettings({0.0f, 100.0f, 0.0f}, Transition::glide);
    full.run(Stereo(64));
    const float fastBefore = full.shaper.fastEnvelope();
    full.shaper.setSettings({1.0f, 100.0f, 0.0f}, Transition::glide);
    EXPECT_EQ(full.shaper.fastEnvelope(), fastBefore);
    EXPECT_GT(fastBefore, 0.0f);
}

TEST(TransientShaper, ProcessingDoesNotAllocate)
{
    ShaperFixture fixture(1.0f, 50.0f, 50.0f);
    Stereo in(4096);
    in.left = drumHit(in.size(), 10);
    float* channels[2] = {in.left.data(), in.right.data()};
    const auto before = olvenmark::test::allocationsOnThisThread();
    for (int start = 0; start + 32 <= 4096; start += 32)
    {
        float* chunk[2] = {channels[0] + start, channels[1] + start};
        fixture.shaper.beginChunk();
        fixture.shaper.process(chunk, 2, 32);
    }
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}
