/*
 * Checks the stereo width stage by feeding it seeded noise, impulses or sines and comparing its
 * output with exact expectations: a bit-identical pass at full width, a mono fold at zero width, a
 * linear width glide within a chunk, widening side transfers modelled from analog filter
 * prototypes, and the sample where widening starts. The run helper sets the width with a jump
 * before processing in 32-sample chunks, so every pass measures steady behaviour.
 * measuredSideTransfer turns the in-place output into a complex gain by correlating mid or side
 * against one frequency.
 */
#include "dsp/output/WidthStage.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;
using testsignals::pi;
// Every expected delay count below (309, 132 and the allpass lengths) is tied to this rate.
constexpr double fs = 44100.0;

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo(int n) : left(static_cast<size_t>(n)), right(static_cast<size_t>(n)) {}
};

// Left and right are drawn independently, so the signal carries both mid and side; a fixed seed
// makes each call repeatable.
Stereo noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    Stereo s(n);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = dist(rng);
        s.right[i] = dist(rng);
    }
    return s;
}

using Mode = WidthStage::Mode;

const char* nameOf(Mode mode)
{
    return mode == Mode::allpass ? "allpass" : "normal";
}

// Runs the stage over the signal in 32-sample chunks at a steady width.
void run(WidthStage& stage, Stereo& s, float width, Mode mode, int numChannels = 2)
{
    // A jump puts the width at its target from the first sample, so no glide is mixed into the
    // result.
    stage.setSettings({width, mode}, Transition::jump);
    const int total = static_cast<int>(s.left.size());
    for (int start = 0; start < total; start += 32)
    {
        float* channels[2] = {s.left.data() + start, s.right.data() + start};
        // The last chunk is shorter when the length is not a multiple of 32: 2000 samples give 62
        // full chunks and one of 16.
        stage.process(channels, numChannels, std::min(32, total - start));
    }
}

WidthStage prepared()
{
    WidthStage stage;
    stage.prepare(fs);
    return stage;
}

// Responses of the stage's filters, from their analog prototypes through the bilinear transform:
// Butterworth sections prewarped to their corner, first-order sections without prewarping.
Complex butterworthHighPass(double w, double corner)
{
    // Prewarping divides by tan(pi corner / fs), which puts the corner exactly at s = j; 0.7071068
    // is the Butterworth damping term.
    const Complex s(0.0, std::tan(w / 2.0) / std::tan(pi * corner / fs));
    return s * s / (s * s + s / 0.7071068 + 1.0);
}

Complex firstOrderHighPass(double w, double corner)
{
    // Without prewarping, the analog frequency 2 fs tan(w/2) is divided by the corner in rad/s, so
    // the digital corner lands slightly off.
    const Complex s(0.0, 2.0 * fs * std::tan(w / 2.0) / (2.0 * pi * corner));
    return s / (s + 1.0);
}

Complex delay(double w, int samples)
{
    // The unit-magnitude phasor e^(-j w n) is the response of an n-sample delay.
    return std::polar(1.0, -w * samples);
}

Complex schroederAllpass(double w, int length)
{
    const Complex zm = delay(w, length);
    // With coefficient 0.5 the numerator and denominator have equal magnitude, so only the phase
    // changes.
    return (zm - 0.5) / (1.0 - 0.5 * zm);
}

// Low-cut mid with its presence lift, as mixed into the side for widening.
Complex decorrelatedMid(double w)
{
    // Squaring cascades two identical sections, giving a fourth-order low cut.
    const Complex m = std::pow(butterworthHighPass(w, 150.0), 2.0);
    // The 800 Hz high-passed share (0.6) plus the flat share (0.4) lifts the upper range relative
    // to the lows.
    return 0.6 * firstOrderHighPass(w, 800.0) * m + 0.4 * m;
}

Complex enhancedSide(double w)
{
    const Complex b = std::pow(butterworthHighPass(w, 130.0), 2.0);
    // The plain low-cut side plus a scaled mix of 0.7 high-passed at 1500 Hz and 0.3 flat.
    return b + 2.1622777 * (0.7 * firstOrderHighPass(w, 1500.0) * b + 0.3 * b);
}

enum class Input
{
    mono,
    side
};

// Steady-state transfer from the input's mid (mono input) or side (side-only input) to the output
// side, measured over exactly f periods of a sine at f Hz.
Complex measuredSideTransfer(Input input, double f, float width, Mode mode)
{
    auto stage = prepared();
    // Half a second lets filters and delays settle; a one-second window holds a whole number of
    // periods for any whole-hertz f, so no other frequency leaks in.
    const int settle = 22050;
    const int window = 44100;
    Stereo s(settle + window);
    const double w = 2.0 * pi * f / fs;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        const auto x = static_cast<float>(0.5 * std::sin(w * static_cast<double>(i)));
        s.left[i] = x;
        // Equal channels give pure mid with zero side; opposite channels give pure side with zero
        // mid.
        s.right[i] = input == Input::mono ? x : -x;
    }
    const Stereo original = s;
    run(stage, s, width, mode);

    Complex in, out;
    for (int i = settle; i < settle + window; ++i)
    {
        const auto k = static_cast<size_t>(i);
        // Both sums use the same basis, so their ratio keeps the relative gain and phase while the
        // absolute phase cancels.
        const Complex basis = std::polar(1.0, -w * i);
        const double inValue = input == Input::mono ? 0.5 * (original.left[k] + original.right[k])
                                                    : 0.5 * (original.left[k] - original.right[k]);
        in += inValue * basis;
        out += 0.5 * (static_cast<double>(s.left[k]) - s.right[k]) * basis;
    }
    return out / in;
}
} // namespace

TEST(WidthStage, DelaysFollowTheHostRate)
{
    auto stage = prepared();
    // 7 ms is 308.7 samples and 3 ms is 132.3, so both counts are the nearest whole sample.
    EXPECT_EQ(stage.haasDelaySamples(), 309);  // 7 ms
    EXPECT_EQ(stage.allpassTapSamples(), 132); // 3 ms
}

TEST(WidthStage, SteadyFullWidthIsBitIdentical)
{
    for (Mode mode : {Mode::normal, Mode::allpass})
    {
        SCOPED_TRACE(nameOf(mode));
        auto stage = prepared();
        auto widened = noise(2000, 1);
        // The earlier widening leaves nonzero state behind; full width must ignore it completely.
        run(stage, widened, 1.5f, mode); // leaves filter and delay state behind

        const auto input = noise(3000, 2);
        auto output = input;
        run(stage, output, 1.0f, mode);
        // memcmp compares raw bytes, so even a sign change on zero would fail this check.
        EXPECT_EQ(std::memcmp(output.left.data(), input.left.data(), input.left.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(output.right.data(), input.right.data(), input.right.size() * sizeof(float)),
                  0);
    }
}

TEST(WidthStage, ZeroWidthGivesMono)
{
    auto stage = prepared();
    const auto input = noise(1000, 3);
    auto output = input;
    run(stage, output, 0.0f, Mode::normal);
    for (size_t i = 0; i < input.left.size(); ++i)
    {
        // The exact comparison pins the fold to (left + right) * 0.5 evaluated in float.
        ASSERT_EQ(output.left[i], (input.left[i] + input.right[i]) * 0.5f);
        ASSERT_EQ(output.right[i], output.left[i]);
    }
}

TEST(WidthStage, WidthRampsAcrossTheChunkAndReachesItsEnd)
{
    auto stage = prepared();
    Stereo s(32);
    std::fill(s.left.begin(), s.left.end(), 1.0f);
    std::fill(s.right.begin(), s.right.end(), -1.0f); // side only
    float* channels[2] = {s.left.data(), s.right.data()};
    // Jumping to 0 first makes the glide to 1 start from zero width in this chunk.
    stage.setSettings({0.0f, Mode::normal}, Transition::jump);
    stage.setSettings({1.0f, Mode::normal}, Transition::glide);
    stage.process(channels, 2, 32);
    // 30 ms at 44.1 kHz is 1323 steps of the glide, 32 of which this chunk takes.
    const float end = 32.0f / 1323.0f;
    EXPECT_NEAR(stage.currentWidth(), end, 1e-6f);
    for (int i = 0; i < 32; ++i)
    {
        // The side-only input of +1 and -1 comes out scaled by the width after each step: sample 0
        // gets 1/1323, about 0.000756, and sample 31 reaches end.
        EXPECT_FLOAT_EQ(s.left[static_cast<size_t>(i)], end * static_cast<float>(i + 1) / 32.0f);
        EXPECT_FLOAT_EQ(s.right[static_cast<size_t>(i)], -end * static_cast<float>(i + 1) / 32.0f);
    }
}

// Above 100 % the side is crossfaded to its enhanced form, fully reached at 150 %: the low-cut side
// with a lifted upper range plus 0.56 of the low-cut mid, delayed 7 ms (normal mode) or taken 3 ms
// late through three allpasses (allpass mode). A mono input therefore comes out with a side signal
// of exactly 0.56 x decor.
TEST(WidthStage, WideningFollowsItsFilters)
{
    struct Case
    {
        Input input;
        float width;
        Mode mode;
        double f;
    };
    const Case cases[] = {
        {Input::mono, 1.5f, Mode::normal, 100},   {Input::mono, 1.5f, Mode::normal, 1000},
        {Input::mono, 1.5f, Mode::normal, 6000},  {Input::mono, 1.25f, Mode::normal, 1000},
        {Input::mono, 1.5f, Mode::allpass, 300},  {Input::mono, 1.5f, Mode::allpass, 3000},
        {Input::side, 1.5f, Mode::normal, 60},    {Input::side, 1.5f, Mode::normal, 2000},
        {Input::side, 1.25f, Mode::allpass, 500}, {Input::side, 1.1f, Mode::normal, 8000},
    };
    const int allpassLengths[] = {129, 191, 297}; // ceil(t fs) + 1 for 2.9, 4.3 and 6.7 ms

    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.input == Input::mono ? "mono" : "side") << " at " << c.width
                                          << ", mode " << nameOf(c.mode) << ", " << c.f << " Hz");
        const double w = 2.0 * pi * c.f / fs;
        // k is the crossfade to the enhanced side: 1.1 gives 0.2, 1.25 gives 0.5, and 1.5 or more
        // gives 1.
        const double k = std::min(2.0 * (c.width - 1.0), 1.0);

        Complex expected;
        if (c.input == Input::mono)
        {
            Complex decorrelation = delay(w, 309);
            if (c.mode == Mode::allpass)
            {
                decorrelation = delay(w, 132);
                for (int length : allpassLengths)
                    decorrelation *= schroederAllpass(w, length);
            }
            // A mono input has no side of its own, so only the delayed, decorrelated mid reaches
            // the output side.
            expected = k * 0.56 * decorrelation * decorrelatedMid(w);
        }
        else
        {
            // At 1.1, for example, 0.8 of the dry side remains and 0.2 of the enhanced side is
            // added.
            expected = k * enhancedSide(w) + (1.0 - k);
        }

        const Complex measured = measuredSideTransfer(c.input, c.f, c.width, c.mode);
        // The tolerance is 1e-4 absolute for gains up to 1 and 1e-4 relative above that.
        EXPECT_LT(std::abs(measured - expected), 1e-4 * std::max(1.0, std::abs(expected)))
            << "measured " << measured << ", expected " << expected;
    }
}

TEST(WidthStage, MonoInputWidensFromTheDelayedMid)
{
    struct Case
    {
        Mode mode;
        int onset;
    };
    for (const auto c : {Case{Mode::normal, 309}, Case{Mode::allpass, 132}})
    {
        SCOPED_TRACE(nameOf(c.mode));
        auto stage = prepared();
        Stereo s(640);
        // An impulse in both channels is pure mid, so any side that appears is the widening path's
        // output.
        s.left[0] = s.right[0] = 1.0f;
        run(stage, s, 1.5f, c.mode);
        for (size_t i = 0; i < s.left.size(); ++i)
        {
            const float side = 0.5f * (s.left[i] - s.right[i]);
            // The side stays exactly zero until the decorrelated mid arrives: after the 309-sample
            // delay in normal mode, or at the 132-sample tap in allpass mode.
            if (static_cast<int>(i) < c.onset)
            {
                ASSERT_EQ(side, 0.0f) << "sample " << i;
            }
            else if (static_cast<int>(i) == c.onset)
            {
                ASSERT_NE(side, 0.0f);
            }
        }
    }
}

TEST(WidthStage, OneChannelIsLeftAlone)
{
    auto stage = prepared();
    const auto input = noise(500, 4);
    auto output = input;
    // With one channel neither widening nor folding touches either buffer, even though the right
    // pointer is still passed.
    run(stage, output, 1.5f, Mode::normal, 1);
    run(stage, output, 0.0f, Mode::normal, 1);
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, input.right);
}

TEST(WidthStage, ResetRestartsFromSilence)
{
    for (Mode mode : {Mode::normal, Mode::allpass})
    {
        SCOPED_TRACE(nameOf(mode));
        auto used = prepared();
        auto history = noise(3000, 5);
        run(used, history, 1.5f, mode);
        used.reset();

        auto fresh = prepared();
        auto a = noise(2000, 6);
        auto b = a;
        // Exact vector equality shows that reset leaves no trace of the earlier widening in either
        // mode.
        run(used, a, 1.5f, mode);
        run(fresh, b, 1.5f, mode);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(WidthStage, ProcessingDoesNotAllocate)
{
    auto stage = prepared();
    auto signal = noise(2048, 7);
    // Only this thread's allocations are counted; the passes switch mode and go above, below and
    // back to full width.
    const auto before = olvenmark::test::allocationsOnThisThread();
    run(stage, signal, 1.5f, Mode::normal);
    run(stage, signal, 1.2f, Mode::allpass);
    run(stage, signal, 0.5f, Mode::normal);
    run(stage, signal, 1.0f, Mode::normal);
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}
