#pragma once

#include "dsp/simd/FloatPair.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Tape speed variation as a modulated delay line, run at the oversampled rate. The read position
// moves around a fixed centre delay with one slow wow and two flutter oscillators plus a slowly
// wandering random drift; reading at exactly centreDelay() gives the unmodulated, time-aligned
// signal. Per sample: nextDelay, then write and read for every channel, then advance.
class WowFlutter
{
public:
    // 48-bit linear congruential generator with the recurrence of drand48, so the drift is the
    // same on every platform and after every reset.
    class DriftGenerator
    {
    public:
        static constexpr std::uint64_t defaultSeed = 31390;

        explicit DriftGenerator(std::uint64_t seed = defaultSeed) : generatorState(seed) {}

        // Advances once and returns the top 32 state bits mapped to -1 .. 1.
        double nextBipolar();
        // Advances `steps` times at once (the recurrence composed with itself by squaring).
        void skip(std::uint64_t steps);

        std::uint64_t state() const { return generatorState; }

    private:
        std::uint64_t generatorState;
    };

    static constexpr int maxChannels = 2;

    // oversampledRate: four times the host rate; hostDelaySamples (D): the tape stage's fixed delay
    // in host samples, so the centre delay is 4 * D oversampled samples, plus alignmentSamples (the
    // oversampled section's make-up to a whole host sample, 0 .. 3).
    void prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples = 0);
    void reset();
    // Puts the oscillators and the drift where `samples` calls of nextDelay() after a reset would
    // have left them at a constant speedFactor (the lines stay as they are). A host that starts its
    // transport at a timeline position calls this with that position, so the modulation follows the
    // timeline: a render from a given position is the same whatever ran before it. A position before
    // the timeline's start (a pre-roll or count-in) puts the oscillators that far before their phase
    // at 0, and holds the drift in its state after a reset until the timeline reaches 0, so the
    // modulation from 0 on is the same whatever the pre-roll.
    void seek(std::int64_t samples, double speedFactor);

    // Delay in oversampled samples for this sample; advances the oscillators and the drift.
    // tapeOnRamp scales the depth (the tape section's fade), speedFactor scales the rates, wowDepth
    // is the depth g0 of the current tape type and wow-and-flutter setting.
    float nextDelay(double tapeOnRamp, double speedFactor, double wowDepth);

    // nextDelay() for count consecutive samples, the ramp value of each in tapeOnRamp, with the same
    // results bit for bit. While the depth holds still over the chunk, the oscillators' phases are
    // stepped first and their sines and the soft limit then run over the whole chunk, two or more
    // samples side by side.
    void nextDelays(const double* tapeOnRamp, int count, double speedFactor, double wowDepth, float* delays);

    // nextDelays() while the speed and the depth move (a tape type glide): each sample's own speed
    // factor and depth, with the same results bit for bit. The factors follow sample by sample; the
    // sines and the soft limit still run over the whole chunk.
    void nextDelays(const double* tapeOnRamp, const double* speedFactors, const double* wowDepths, int count,
                    float* delays);

    void write(int channel, float x) { frames[static_cast<std::size_t>(2 * writeIndex + channel)] = x; }

    // The sample written delay samples ago (3 <= delay <= lineLength() - 4); whole delays are read
    // exactly, fractional ones with a Catmull-Rom cubic.
    float read(int channel, float delay) const;

    // read() of both channels at one delay, with the same results bit for bit: the position and the
    // interpolation weights are found once for both.
    void readPair(float delay, float& left, float& right) const;

    // For count consecutive stereo samples: writes left[i] and right[i], reads both channels at
    // delays[i] into modulated and at the centre delay into centred (each as left, right per
    // sample), then advances; the results of write, readPair and advance sample by sample.
    void writeAndReadPairs(const float* left, const float* right, const float* delays, int count,
                           double* modulated, double* centred);

    void advance()
    {
        if (++writeIndex == lineLength())
            writeIndex = 0;
    }

    float centreDelay() const { return centre; }
    float maxDeviation() const { return deviation; }
    int lineLength() const { return length; }

private:
    static constexpr int chunkLength = 128;

    void updateFactors(double depth, double speed);

    // One sample's step of the drift along its segments (none while it holds before the timeline's
    // start).
    void stepDrift()
    {
        if (driftHold > 0)
        {
            --driftHold;
            return;
        }
        driftPhase += driftStep;
        if (driftPhase >= 1.0)
        {
            driftPrevious = driftNext;
            driftPhase -= 1.0;
            driftNext = generator.nextBipolar();
        }
    }

    // Keeps sample i's sine arguments and drift segment in the chunk buffers, then steps the
    // oscillators and the drift as nextDelay() does.
    void keepAndStep(int i);

    // The delays of a chunk from the kept arguments: the sines, the sum of nextDelay() in the same
    // order with the amplitudes of the whole chunk (perSample false) or those kept per sample, and
    // the soft limit.
    template <bool perSample> void delaysOfChunk(int count, float* delays);

    // The Catmull-Rom cubic through four samples, oldest first, at t from y0 toward y1: for one
    // channel (float) or both side by side (FloatPair), the same operations in the same order.
    template <typename T> static T catmullRom(T yMinus1, T y0, T y1, T y2, T t)
    {
        return y0 + t * (0.5f * (y1 - yMinus1) + t * ((yMinus1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                                      t * (0.5f * (y2 - yMinus1) + 1.5f * (y0 - y1))));
    }

    float sampleAgo(int channel, int samplesAgo) const
    {
        int index = writeIndex - samplesAgo;
        if (index < 0)
            index += length;
        return frames[static_cast<std::size_t>(2 * index + channel)];
    }

    double sampleRate = 176400.0;
    // Both channels' lines interleaved, left and right of each sample side by side, so that one load
    // fetches a sample of both.
    std::vector<float> frames;
    int length = 0;
    int writeIndex = 0;
    float centre = 0.0f;
    float deviation = 0.0f;
    double phase[3] = {0.0, 0.0, 0.0};
    double driftPhase = 0.0;
    double driftPrevious = 0.0;
    double driftNext = 0.0;
    // Samples before the timeline's start, during which the drift holds still.
    std::int64_t driftHold = 0;
    DriftGenerator generator;

    // Per-sample factors for the last speed factor and depth (NaN: none yet).
    double cachedSpeed = std::numeric_limits<double>::quiet_NaN();
    double cachedDepth = -1.0;
    double phaseStep[3] = {};
    double amplitude[3] = {}; // delay in samples per unit sine
    double driftStep = 0.0;
    double driftAmplitude = 0.0;

    // Work space of nextDelays(): the oscillators' and the drift's sine arguments (replaced by their
    // sines), the drift segment per sample, then the soft limiter's input.
    struct ChunkBuffers
    {
        double phases[3][chunkLength];
        double driftArgument[chunkLength];
        double driftFrom[chunkLength];
        double driftSpan[chunkLength];
        double limiterInput[chunkLength];
        double amplitudes[4][chunkLength]; // per sample while the factors move: the oscillators', the drift's
        bool modulated[chunkLength];
    };
    ChunkBuffers chunk;
};

// Defined here so that the chunked reads inline it into their loop.
inline void WowFlutter::readPair(float delay, float& left, float& right) const
{
    const int b = static_cast<int>(delay);
    if (static_cast<float>(b) == delay)
    {
        left = sampleAgo(0, b);
        right = sampleAgo(1, b);
        return;
    }

    // The four samples from b + 2 down to b - 1 samples ago, oldest first; one wrap at most, and
    // only when the oldest lies before the start of the line and the newest does not.
    int index[4];
    const int oldest = writeIndex - (b + 2);
    if (oldest >= 0 || oldest + 3 < 0)
    {
        const int first = oldest >= 0 ? oldest : oldest + length;
        for (int k = 0; k < 4; ++k)
            index[k] = first + k;
    }
    else
    {
        for (int k = 0; k < 4; ++k)
        {
            index[k] = oldest + k;
            if (index[k] < 0)
                index[k] += length;
        }
    }
    const FloatPair y = catmullRom(FloatPair::load(&frames[static_cast<std::size_t>(2 * index[0])]),
                                   FloatPair::load(&frames[static_cast<std::size_t>(2 * index[1])]),
                                   FloatPair::load(&frames[static_cast<std::size_t>(2 * index[2])]),
                                   FloatPair::load(&frames[static_cast<std::size_t>(2 * index[3])]),
                                   FloatPair(static_cast<float>(b + 1) - delay));
    left = y.left();
    right = y.right();
}
