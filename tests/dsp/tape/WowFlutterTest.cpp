#include "dsp/tape/WowFlutter.h"
#include "common/AllocationCounter.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
constexpr double cassetteSpeed = 0.8;
constexpr double cassetteDepthAtFull = 0.015 * 1.0 * 2.0; // 0.015 * w^2 * wowScale
constexpr double fastSpeed = 2.0;                         // 30 IPS
constexpr double fastDepthAtFull = 0.015 * 1.0 * 0.8;

WowFlutter prepared(double hostRate)
{
    WowFlutter line;
    line.prepare(4.0 * hostRate, static_cast<int>(std::nearbyint(0.006 * hostRate)));
    return line;
}

std::vector<float> delaySequence(WowFlutter& line, int numSamples, double speed, double depth)
{
    std::vector<float> delays(static_cast<size_t>(numSamples));
    for (auto& d : delays)
    {
        d = line.nextDelay(1.0, speed, depth);
        line.advance();
    }
    return delays;
}
} // namespace

TEST(WowFlutter, SizesFollowTheHostRate)
{
    struct Case
    {
        double hostRate;
        int d;
        float centre;
        float maxDeviation;
        int length;
    };
    const Case cases[] = {{44100, 265, 1060.0f, 970.2f, 2039},
                          {48000, 288, 1152.0f, 1056.0f, 2216},
                          {96000, 576, 2304.0f, 2112.0f, 4424}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hostRate);
        WowFlutter line;
        line.prepare(4.0 * c.hostRate, c.d);
        EXPECT_EQ(line.centreDelay(), c.centre);
        EXPECT_FLOAT_EQ(line.maxDeviation(), c.maxDeviation);
        EXPECT_EQ(line.lineLength(), c.length);
    }
}

// Without modulation (wow and flutter at 0, or the tape section faded out) the read position is the
// whole centre delay, so both channels come out as sample-exact delayed copies.
TEST(WowFlutter, UnmodulatedDelayIsAnExactWholeSampleDelay)
{
    struct Case
    {
        double ramp, depth;
    };
    for (const auto c : {Case{1.0, 0.0}, Case{0.0, cassetteDepthAtFull}})
    {
        SCOPED_TRACE(::testing::Message() << "ramp " << c.ramp << ", depth " << c.depth);
        auto line = prepared(44100);
        const int centre = 1060;
        std::vector<float> input[2];
        for (auto& channel : input)
            for (int i = 0; i < 5000; ++i)
                channel.push_back(static_cast<float>(std::rand()) / RAND_MAX - 0.5f);

        for (int i = 0; i < 5000; ++i)
        {
            const float d = line.nextDelay(c.ramp, cassetteSpeed, c.depth);
            ASSERT_EQ(d, 1060.0f);
            for (int ch = 0; ch < 2; ++ch)
            {
                line.write(ch, input[ch][static_cast<size_t>(i)]);
                const float expected = i >= centre ? input[ch][static_cast<size_t>(i - centre)] : 0.0f;
                ASSERT_EQ(line.read(ch, d), expected) << "sample " << i;
                ASSERT_EQ(line.read(ch, line.centreDelay()), expected);
            }
            line.advance();
        }
    }
}

// Catmull-Rom interpolation reproduces quadratics exactly, so any fractional read of a quadratic
// signal must land on the signal's value that long ago.
TEST(WowFlutter, FractionalReadsAreExactOnQuadraticSignals)
{
    auto line = prepared(44100);
    const int length = line.lineLength();
    const auto signal = [](double n) { return 0.5 * std::pow((n - 3000.0) / 2000.0, 2.0) - 0.25; };

    for (int i = 0; i < 4000; ++i)
    {
        line.write(0, static_cast<float>(signal(i)));
        if (i > length)
        {
            for (float delay :
                 {3.25f, 3.5f, 10.75f, 1060.4f, 1500.9f, static_cast<float>(length - 4) - 0.01f})
                ASSERT_NEAR(line.read(0, delay), signal(i - static_cast<double>(delay)), 2e-6)
                    << "delay " << delay << " at " << i;
        }
        line.advance();
    }
}

// Cassette at 100 %: the wow alone swings about +-4.9 ms, the soft limit keeps the total inside
// +-5.5 ms. Every read lands on the right sample of the line: writing a time stamp per sample and
// reading it back gives the stamp of the moment read, which is exact for linear data.
TEST(WowFlutter, CassetteAtFullDepthStaysWithinTheLimitAndInsideTheLine)
{
    struct Case
    {
        const char* name;
        double speed, depth, minimumPeakMs, maximumPeakMs;
    };
    const Case cases[] = {{"Cassette", cassetteSpeed, cassetteDepthAtFull, 4.5, 5.5},
                          {"30 IPS", fastSpeed, fastDepthAtFull, 0.6, 2.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto line = prepared(44100);
        const double fs = 4.0 * 44100;
        const float centre = line.centreDelay();
        const int length = line.lineLength();
        double peak = 0.0;
        int crossings = 0;
        float previousDeviation = 0.0f;

        const int numSamples = static_cast<int>(12.0 * fs);
        for (int i = 0; i < numSamples; ++i)
        {
            const float d = line.nextDelay(1.0, c.speed, c.depth);
            ASSERT_GE(d, 3.0f);
            ASSERT_LE(d, static_cast<float>(length - 4));
            ASSERT_LT(std::abs(d - centre), line.maxDeviation());

            const float stamp = static_cast<float>(i % 4000000);
            line.write(0, stamp);
            if (i > length)
            {
                ASSERT_NEAR(line.read(0, d), stamp - d, 0.5f) << "sample " << i;
            }
            line.advance();

            const float deviation = d - centre;
            peak = std::max(peak, std::abs(static_cast<double>(deviation)));
            crossings += (deviation > 0.0f) != (previousDeviation > 0.0f) ? 1 : 0;
            previousDeviation = deviation;
        }

        const double peakMs = 1000.0 * peak / fs;
        EXPECT_GT(peakMs, c.minimumPeakMs);
        EXPECT_LT(peakMs, c.maximumPeakMs);
        RecordProperty(std::string(c.name) + "PeakMs", std::to_string(peakMs));
        RecordProperty(std::string(c.name) + "Crossings", std::to_string(crossings));
    }
}

TEST(WowFlutter, FasterTapeModulatesLessAndFaster)
{
    auto slow = prepared(44100);
    auto fast = prepared(44100);
    const int numSamples = 4 * 44100 * 8;
    const auto slowDelays = delaySequence(slow, numSamples, cassetteSpeed, cassetteDepthAtFull);
    const auto fastDelays = delaySequence(fast, numSamples, fastSpeed, fastDepthAtFull);

    const auto stats = [](const std::vector<float>& delays, float centre)
    {
        double peak = 0.0;
        int crossings = 0;
        for (size_t i = 1; i < delays.size(); ++i)
        {
            peak = std::max(peak, std::abs(static_cast<double>(delays[i] - centre)));
            crossings += (delays[i] > centre) != (delays[i - 1] > centre) ? 1 : 0;
        }
        return std::make_pair(peak, crossings);
    };
    const auto [slowPeak, slowCrossings] = stats(slowDelays, slow.centreDelay());
    const auto [fastPeak, fastCrossings] = stats(fastDelays, fast.centreDelay());
    EXPECT_LT(fastPeak, 0.4 * slowPeak);
    EXPECT_GT(fastCrossings, slowCrossings);
}

TEST(WowFlutter, RunsAfterResetAreIdentical)
{
    auto line = prepared(48000);
    const int numSamples = 4 * 48000 * 6; // several drift segments
    const auto first = delaySequence(line, numSamples, cassetteSpeed, cassetteDepthAtFull);
    line.reset();
    const auto second = delaySequence(line, numSamples, cassetteSpeed, cassetteDepthAtFull);
    EXPECT_EQ(first, second);

    auto other = prepared(48000);
    EXPECT_EQ(delaySequence(other, numSamples, cassetteSpeed, cassetteDepthAtFull), first);
}

// The modulated delay written plainly with the library's sine, cosine and tanh, recomputing every
// factor each sample.
class PlainModulation
{
public:
    PlainModulation(double fs, float centre, float deviation, int length)
        : fs(fs), centre(centre), deviation(deviation), length(length)
    {
    }

    float next(double ramp, double s, double depth)
    {
        using testsignals::pi;
        constexpr double rates[3] = {0.55, 4.3, 9.7};
        constexpr double weights[3] = {0.45, 0.3, 0.15};
        const double g = ramp * depth;
        double m = 0.0;
        if (g > 0.0)
        {
            for (int i = 0; i < 3; ++i)
                m += std::sin(phase[i]) * g * weights[i] / (2.0 * pi * s * rates[i]);
            const double drift = previous + (next_ - previous) * (0.5 - 0.5 * std::cos(pi * driftPhase));
            m += drift * 1.3 * 0.35 * g / (pi * s);
            m *= fs;
        }
        for (int i = 0; i < 3; ++i)
        {
            phase[i] += 2.0 * pi * rates[i] * s / fs;
            if (phase[i] >= 2.0 * pi)
                phase[i] -= 2.0 * pi;
        }
        driftPhase += s / (1.3 * fs);
        if (driftPhase >= 1.0)
        {
            previous = next_;
            driftPhase -= 1.0;
            next_ = generator.nextBipolar();
        }
        const double d = std::tanh(m / deviation) * deviation + centre;
        return static_cast<float>(std::clamp(d, 3.0, static_cast<double>(length - 4)));
    }

private:
    double fs;
    float centre, deviation;
    int length;
    double phase[3] = {0.0, 0.0, 0.0};
    double driftPhase = 0.0, previous = 0.0, next_ = 0.0;
    WowFlutter::DriftGenerator generator;
};

// The oscillators run on a fast sine and the per-sample factors are kept while the speed and depth
// hold; the delay stays within a float ulp or two of the plain formula through depth fades, speed
// glides and many drift segments.
TEST(WowFlutter, DelayFollowsThePlainFormula)
{
    auto line = prepared(44100);
    PlainModulation plain(4.0 * 44100, line.centreDelay(), line.maxDeviation(), line.lineLength());
    double largest = 0.0;
    for (int i = 0; i < 4 * 44100 * 12; ++i)
    {
        const double ramp = std::min(1.0, i / 20000.0);
        // Full depth on Cassette, gliding to 30 IPS and back for a while in the middle.
        const double glide = i > 1000000 && i < 1400000 ? 0.5 - 0.5 * std::cos(i * 1e-5) : 0.0;
        const double speed = cassetteSpeed + (fastSpeed - cassetteSpeed) * glide;
        const double depth = cassetteDepthAtFull + (fastDepthAtFull - cassetteDepthAtFull) * glide;
        const float want = plain.next(ramp, speed, depth);
        const float got = line.nextDelay(ramp, speed, depth);
        line.advance();
        largest = std::max(largest, std::abs(static_cast<double>(got) - want) / want);
    }
    std::printf("largest relative difference of the delay %g\n", largest);
    EXPECT_LE(largest, 2.0 * std::numeric_limits<float>::epsilon());
}

// The chunked delays (phases stepped first, then the sines and the soft limit over the chunk) are
// the per-sample ones bit for bit: chunks of every length up to beyond the work space, odd and even,
// at a steady depth, through a fade of the tape section, with the depth at zero and across many drift
// segments and a speed change.
TEST(WowFlutter, ChunkedDelaysMatchThePerSampleOnesBitForBit)
{
    auto single = prepared(48000);
    auto chunked = prepared(48000);
    const int lengths[] = {128, 1, 2, 3, 7, 64, 127, 200, 128, 96};
    std::vector<double> ramp(256);
    std::vector<float> want(256), got(256);
    int position = 0, chunks = 0, compared = 0;
    while (position < 4 * 48000 * 5)
    {
        const int count = lengths[chunks % 10];
        ++chunks;
        const int part = (position / 40000) % 4; // steady, fading, off, steady at a faster speed
        const double speed = part == 3 ? fastSpeed : cassetteSpeed;
        const double depth = part == 2 ? 0.0 : cassetteDepthAtFull;
        for (int i = 0; i < count; ++i)
            ramp[static_cast<size_t>(i)] = part == 1 ? 0.5 + 0.5 * std::sin((position + i) * 1e-4) : 1.0;

        for (int i = 0; i < count; ++i)
            want[static_cast<size_t>(i)] = single.nextDelay(ramp[static_cast<size_t>(i)], speed, depth);
        chunked.nextDelays(ramp.data(), count, speed, depth, got.data());
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)]) << "sample " << position + i;
            single.advance();
            chunked.advance();
            ++compared;
        }
        position += count;
    }
    EXPECT_EQ(compared, position);
    // Both are still in step afterwards.
    EXPECT_EQ(chunked.nextDelay(1.0, cassetteSpeed, cassetteDepthAtFull),
              single.nextDelay(1.0, cassetteSpeed, cassetteDepthAtFull));
}

// The chunked delays with a speed and a depth of their own per sample (a tape type glide) are the
// per-sample ones bit for bit: while both move, while only the depth moves, through a fade of the
// tape section, with the depth at and through zero, and in chunks of every length up to beyond the
// work space.
TEST(WowFlutter, ChunkedDelaysWithMovingFactorsMatchThePerSampleOnesBitForBit)
{
    auto single = prepared(48000);
    auto chunked = prepared(48000);
    const int lengths[] = {128, 1, 2, 3, 7, 64, 127, 200, 128, 96};
    std::vector<double> ramp(256), speed(256), depth(256);
    std::vector<float> want(256), got(256);
    int position = 0, chunks = 0, compared = 0, modulated = 0;
    while (position < 4 * 48000 * 5)
    {
        const int count = lengths[chunks % 10];
        ++chunks;
        // gliding speed and depth, gliding depth, a fade, a depth swinging through zero
        const int part = (position / 40000) % 4;
        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<size_t>(i);
            const double t = (position + i) * 2e-5;
            const double glide = 0.5 - 0.5 * std::cos(t);
            speed[k] = part == 0 ? cassetteSpeed + (fastSpeed - cassetteSpeed) * glide : cassetteSpeed;
            depth[k] = part == 3 ? std::max(0.0, cassetteDepthAtFull * std::sin(20.0 * t))
                                 : cassetteDepthAtFull + (fastDepthAtFull - cassetteDepthAtFull) * glide;
            ramp[k] = part == 2 ? 0.5 + 0.5 * std::sin((position + i) * 1e-4) : 1.0;
        }

        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<size_t>(i);
            want[k] = single.nextDelay(ramp[k], speed[k], depth[k]);
            modulated += want[k] != single.centreDelay() ? 1 : 0;
        }
        chunked.nextDelays(ramp.data(), speed.data(), depth.data(), count, got.data());
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)]) << "sample " << position + i;
            single.advance();
            chunked.advance();
            ++compared;
        }
        position += count;
    }
    EXPECT_EQ(compared, position);
    EXPECT_GT(modulated, position / 2);
    EXPECT_LT(modulated, position);
    // Both are still in step afterwards, with the factors the last sample left.
    EXPECT_EQ(chunked.nextDelay(1.0, cassetteSpeed, cassetteDepthAtFull),
              single.nextDelay(1.0, cassetteSpeed, cassetteDepthAtFull));
}

// Both channels read together give each channel's own read bit for bit, at whole and fractional
// delays over the whole allowed range and at every write position, so also where the four samples
// of the cubic straddle the end of the line.
TEST(WowFlutter, PairedReadsMatchTheSingleReadsBitForBit)
{
    auto line = prepared(44100);
    const int length = line.lineLength();
    int checked = 0;
    for (int n = 0; n < 2 * length + 5; ++n)
    {
        line.write(0, static_cast<float>(std::sin(n * 0.013) + 0.25 * std::sin(n * 0.77)));
        line.write(1, static_cast<float>(std::cos(n * 0.021) - 0.5 * std::sin(n * 1.3)));
        for (const float delay : {3.0f, 3.25f, 4.5f, line.centreDelay(), line.centreDelay() + 0.375f,
                                  static_cast<float>(length - 4), static_cast<float>(length - 4) - 0.001f,
                                  3.0f + static_cast<float>(n % (length - 7)) + 0.6180339f})
        {
            float left = 0.0f, right = 0.0f;
            line.readPair(delay, left, right);
            ASSERT_EQ(left, line.read(0, delay)) << "delay " << delay << " at " << n;
            ASSERT_EQ(right, line.read(1, delay)) << "delay " << delay << " at " << n;
            ++checked;
        }
        line.advance();
    }
    EXPECT_EQ(checked, 8 * (2 * length + 5));
}

// The drift generator is drand48's recurrence; the C library's jrand48 returns the top 32 bits of the
// same 48-bit state as a signed number.
TEST(WowFlutter, DriftGeneratorFollowsTheDrand48Recurrence)
{
    WowFlutter::DriftGenerator generator;
    EXPECT_EQ(generator.state(), 31390u);

    unsigned short xsubi[3] = {31390 & 0xffff, 0, 0};
    for (int i = 0; i < 10000; ++i)
    {
        const auto top32 = static_cast<std::uint32_t>(jrand48(xsubi));
        const double value = generator.nextBipolar();
        const std::uint64_t libraryState = (static_cast<std::uint64_t>(xsubi[2]) << 32) |
                                           (static_cast<std::uint64_t>(xsubi[1]) << 16) | xsubi[0];
        ASSERT_EQ(generator.state(), libraryState) << "step " << i;
        ASSERT_EQ(value, 2.0 * top32 / 4294967296.0 - 1.0);
        ASSERT_GE(value, -1.0);
        ASSERT_LT(value, 1.0);
    }
}

// Skipping ahead composes the recurrence: the same state as stepping, for counts with every bit
// pattern up to a few segments' worth of a long render.
TEST(WowFlutter, DriftGeneratorSkipsAheadToTheSteppedState)
{
    for (const std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 255ull, 256ull, 1000ull, 4097ull})
    {
        WowFlutter::DriftGenerator stepped, skipped;
        for (std::uint64_t i = 0; i < steps; ++i)
            stepped.nextBipolar();
        skipped.skip(steps);
        EXPECT_EQ(skipped.state(), stepped.state()) << steps << " steps";
    }
}

// A seek puts the modulation where running from a reset would have it, drift segments included:
// the delays that follow agree with those of a line that ran all the way, at every depth and speed.
TEST(WowFlutter, SeekLandsWhereRunningFromAResetArrives)
{
    constexpr double hostRate = 48000.0;
    for (const auto& [speed, depth] :
         {std::pair{cassetteSpeed, cassetteDepthAtFull}, std::pair{fastSpeed, fastDepthAtFull}})
        for (const int samples : {0, 1, 777, 3 * 4 * 48000 + 123}) // the last crosses several drift targets
        {
            SCOPED_TRACE(testing::Message() << "speed " << speed << ", " << samples << " samples");
            auto ran = prepared(hostRate);
            delaySequence(ran, samples, speed, depth);
            auto sought = prepared(hostRate);
            delaySequence(sought, 5000, 1.0, 0.001); // elsewhere first: the seek must not depend on it
            sought.seek(samples, speed);

            const auto expected = delaySequence(ran, 20000, speed, depth);
            const auto actual = delaySequence(sought, 20000, speed, depth);
            double largest = 0.0;
            for (size_t i = 0; i < expected.size(); ++i)
                largest = std::max(largest, std::abs(static_cast<double>(actual[i]) - expected[i]));
            EXPECT_LT(largest, 1e-3) << "oversampled samples of delay";
            if (samples == 0)
            {
                EXPECT_EQ(actual, expected);
            }
        }
}

// During a pre-roll or count-in the host's timeline position is negative. A seek there lets the
// oscillators run through the timeline's start and holds the drift until it, so that from position
// 0 on the delays are those of a line sought to 0, however long the pre-roll (a line that clamped
// the position to 0 would arrive at 0 a pre-roll's worth of modulation late).
TEST(WowFlutter, SeekBeforeTheTimelinesStartArrivesAtZeroAsASeekToZero)
{
    constexpr double hostRate = 48000.0;
    constexpr double fs = 4.0 * hostRate;
    for (const auto& [speed, depth] :
         {std::pair{cassetteSpeed, cassetteDepthAtFull}, std::pair{fastSpeed, fastDepthAtFull}})
        for (const double preRollSeconds : {0.1, 1.0})
        {
            const auto preRoll = static_cast<std::int64_t>(preRollSeconds * fs) + 3;
            SCOPED_TRACE(testing::Message() << "speed " << speed << ", pre-roll " << preRoll << " samples");
            auto fromZero = prepared(hostRate);
            fromZero.seek(0, speed);
            auto fromBefore = prepared(hostRate);
            delaySequence(fromBefore, 5000, 1.0, 0.001); // elsewhere first: the seek must not depend on it
            fromBefore.seek(-preRoll, speed);
            delaySequence(fromBefore, static_cast<int>(preRoll), speed, depth);

            // Two drift segments at the faster speed (1.3 s / 2 each), more than one at Cassette.
            const int length = static_cast<int>(1.5 * fs);
            const auto expected = delaySequence(fromZero, length, speed, depth);
            const auto actual = delaySequence(fromBefore, length, speed, depth);
            double largest = 0.0;
            for (size_t i = 0; i < expected.size(); ++i)
                largest = std::max(largest, std::abs(static_cast<double>(actual[i]) - expected[i]));
            EXPECT_LT(largest, 1e-3) << "oversampled samples of delay";
        }
}

TEST(WowFlutter, ProcessingDoesNotAllocate)
{
    auto line = prepared(44100);
    const auto before = olvenmark::test::allocationsOnThisThread();
    float sum = 0.0f;
    for (int i = 0; i < 10000; ++i)
    {
        const float d = line.nextDelay(0.5, cassetteSpeed, cassetteDepthAtFull);
        for (int ch = 0; ch < 2; ++ch)
        {
            line.write(ch, 0.25f);
            sum += line.read(ch, d) + line.read(ch, line.centreDelay());
        }
        line.advance();
    }
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
    EXPECT_TRUE(std::isfinite(sum));
}
