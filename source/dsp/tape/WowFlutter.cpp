#include "dsp/tape/WowFlutter.h"

#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// One slow wow and two flutter rates; a weight is the oscillator's speed deviation per unit depth.
constexpr double oscillatorRates[3] = {0.55, 4.3, 9.7};
constexpr double oscillatorWeights[3] = {0.45, 0.3, 0.15};

// Seconds between two random drift targets at speed factor 1.
constexpr double driftSegment = 1.3;
} // namespace

double WowFlutter::DriftGenerator::nextBipolar()
{
    constexpr std::uint64_t mask48 = (std::uint64_t{1} << 48) - 1;
    generatorState = (generatorState * 25214903917ull + 11ull) & mask48;
    const auto top32 = static_cast<double>((generatorState >> 16) & 0xffffffffull);
    return 2.0 * top32 / 4294967296.0 - 1.0;
}

void WowFlutter::DriftGenerator::skip(std::uint64_t steps)
{
    // x -> a x + c applied n times is x -> A x + C; the pair (A, C) is built from the binary digits
    // of n, all modulo 2^48 (unsigned arithmetic wraps modulo 2^64, a multiple of it).
    constexpr std::uint64_t mask48 = (std::uint64_t{1} << 48) - 1;
    std::uint64_t multiplier = 1, increment = 0;
    std::uint64_t stepMultiplier = 25214903917ull, stepIncrement = 11ull;
    for (; steps > 0; steps >>= 1)
    {
        if ((steps & 1) != 0)
        {
            multiplier = (multiplier * stepMultiplier) & mask48;
            increment = (increment * stepMultiplier + stepIncrement) & mask48;
        }
        stepIncrement = ((stepMultiplier + 1) * stepIncrement) & mask48;
        stepMultiplier = (stepMultiplier * stepMultiplier) & mask48;
    }
    generatorState = (multiplier * generatorState + increment) & mask48;
}

void WowFlutter::prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples)
{
    sampleRate = oversampledRate;
    cachedSpeed = std::numeric_limits<double>::quiet_NaN();
    centre = static_cast<float>(4 * hostDelaySamples + alignmentSamples);
    deviation = static_cast<float>(0.0055 * oversampledRate);
    length = static_cast<int>(std::ceil(deviation + centre)) + 8;

    frames.assign(static_cast<size_t>(2 * length), 0.0f);

    reset();
}

void WowFlutter::reset()
{
    std::fill(frames.begin(), frames.end(), 0.0f);

    writeIndex = 0;
    std::fill(std::begin(phase), std::end(phase), 0.0);
    driftPhase = 0.0;
    driftPrevious = 0.0;
    driftNext = 0.0;
    driftHold = 0;
    generator = DriftGenerator();
}

void WowFlutter::seek(std::int64_t samples, double speedFactor)
{
    updateFactors(cachedDepth < 0.0 ? 0.0 : cachedDepth, speedFactor);
    // The oscillators run through the timeline's start: before it they are that many steps short
    // of phase 0.
    for (int i = 0; i < 3; ++i)
    {
        phase[i] = std::fmod(static_cast<double>(samples) * phaseStep[i], twoPi);
        if (phase[i] < 0.0)
            phase[i] += twoPi;
    }

    // The drift starts its first segment at the timeline's start and holds its reset state before.
    driftHold = samples < 0 ? -std::max(samples, -std::numeric_limits<std::int64_t>::max()) : 0;
    const auto n = static_cast<double>(std::max<std::int64_t>(samples, 0));

    // Segment k of the drift runs from the (k-1)th random target to the kth; before the first
    // target (and after a reset) both ends are 0.
    const double position = n * driftStep;
    const auto segment = static_cast<std::uint64_t>(position);
    driftPhase = position - static_cast<double>(segment);
    generator = DriftGenerator();
    driftPrevious = 0.0;
    driftNext = 0.0;
    if (segment >= 2)
    {
        generator.skip(segment - 2);
        driftPrevious = generator.nextBipolar();
    }
    if (segment >= 1)
        driftNext = generator.nextBipolar();
}

void WowFlutter::updateFactors(double g, double s)
{
    // The per-sample factors follow the speed and the depth, which settle after every glide or fade.
    if (s != cachedSpeed)
    {
        cachedSpeed = s;
        for (int i = 0; i < 3; ++i)
            phaseStep[i] = twoPi * oscillatorRates[i] * s / sampleRate;
        driftStep = s / (driftSegment * sampleRate);
        cachedDepth = -1.0;
    }
    if (g != cachedDepth)
    {
        cachedDepth = g;
        for (int i = 0; i < 3; ++i)
            amplitude[i] = g * oscillatorWeights[i] / (twoPi * s * oscillatorRates[i]) * sampleRate;
        driftAmplitude = driftSegment * 0.35 * g / (pi * s) * sampleRate;
    }
}

float WowFlutter::nextDelay(double tapeOnRamp, double speedFactor, double wowDepth)
{
    const double g = tapeOnRamp * wowDepth;
    updateFactors(g, speedFactor);

    // The oscillators and the drift describe speed deviations; the delay (in samples) is their
    // integral.
    double m = 0.0;
    if (g > 0.0)
    {
        for (int i = 0; i < 3; ++i)
            m += fastmath::sin(phase[i]) * amplitude[i];

        // Raised-cosine interpolation: 0.5 - 0.5 cos(pi p) = 0.5 - 0.5 sin(pi (0.5 - p)).
        const double drift = driftPrevious + (driftNext - driftPrevious) *
                                                 (0.5 - 0.5 * fastmath::sin(pi * (0.5 - driftPhase)));
        m += drift * driftAmplitude;
    }

    // The oscillators keep running without modulation so their rates follow the tape speed.
    for (int i = 0; i < 3; ++i)
    {
        phase[i] += phaseStep[i];
        if (phase[i] >= twoPi)
            phase[i] -= twoPi;
    }

    stepDrift();

    // Soft limit of the deviation, then keep the read inside the line.
    const double maxDev = deviation;
    const double d = fastmath::tanh(m / maxDev) * maxDev + centre;
    return static_cast<float>(std::clamp(d, 3.0, static_cast<double>(length - 4)));
}

void WowFlutter::nextDelays(const double* tapeOnRamp, int count, double speedFactor, double wowDepth,
                            float* delays)
{
    // The chunked path needs one depth for the whole chunk (the tape section is not fading) and a
    // modulation to compute; otherwise sample by sample.
    const double g = count > 0 ? tapeOnRamp[0] * wowDepth : 0.0;
    bool steady = g > 0.0 && count <= chunkLength;
    for (int i = 1; i < count && steady; ++i)
        steady = tapeOnRamp[i] * wowDepth == g;
    if (!steady)
    {
        for (int i = 0; i < count; ++i)
            delays[i] = nextDelay(tapeOnRamp[i], speedFactor, wowDepth);
        return;
    }

    updateFactors(g, speedFactor);
    for (int i = 0; i < count; ++i)
        keepAndStep(i);
    delaysOfChunk<false>(count, delays);
}

void WowFlutter::nextDelays(const double* tapeOnRamp, const double* speedFactors, const double* wowDepths,
                            int count, float* delays)
{
    if (count > chunkLength)
    {
        for (int i = 0; i < count; ++i)
            delays[i] = nextDelay(tapeOnRamp[i], speedFactors[i], wowDepths[i]);
        return;
    }

    // The factors as nextDelay() finds them before each sample; a sample without depth has no
    // modulation.
    for (int i = 0; i < count; ++i)
    {
        const double g = tapeOnRamp[i] * wowDepths[i];
        updateFactors(g, speedFactors[i]);
        for (int k = 0; k < 3; ++k)
            chunk.amplitudes[k][i] = amplitude[k];
        chunk.amplitudes[3][i] = driftAmplitude;
        chunk.modulated[i] = g > 0.0;
        keepAndStep(i);
    }
    delaysOfChunk<true>(count, delays);
}

void WowFlutter::keepAndStep(int i)
{
    for (int k = 0; k < 3; ++k)
    {
        chunk.phases[k][i] = phase[k];
        phase[k] += phaseStep[k];
        if (phase[k] >= twoPi)
            phase[k] -= twoPi;
    }
    chunk.driftArgument[i] = pi * (0.5 - driftPhase);
    chunk.driftFrom[i] = driftPrevious;
    chunk.driftSpan[i] = driftNext - driftPrevious;

    stepDrift();
}

template <bool perSample> void WowFlutter::delaysOfChunk(int count, float* delays)
{
    // The sines over the chunk, then the sum of nextDelay() in the same order.
    for (auto* arguments : {chunk.phases[0], chunk.phases[1], chunk.phases[2], chunk.driftArgument})
        fastmath::sin(arguments, arguments, count);
    const double maxDev = deviation;
    const auto modulation = [maxDev](auto s0, auto s1, auto s2, auto driftSine, auto from, auto span, auto a0,
                                     auto a1, auto a2, auto driftAmount)
    {
        auto m = 0.0 + s0 * a0;
        m = m + s1 * a1;
        m = m + s2 * a2;
        const auto drift = from + span * (0.5 - 0.5 * driftSine);
        m = m + drift * driftAmount;
        return m / maxDev;
    };
    const auto amplitudeAt = [this](int k, int i)
    {
        if constexpr (perSample)
            return DoublePair::load(chunk.amplitudes[k] + i);
        else
            return DoublePair(k < 3 ? amplitude[k] : driftAmplitude);
    };
    int i = 0;
    for (; i + 2 <= count; i += 2)
        modulation(DoublePair::load(chunk.phases[0] + i), DoublePair::load(chunk.phases[1] + i),
                   DoublePair::load(chunk.phases[2] + i), DoublePair::load(chunk.driftArgument + i),
                   DoublePair::load(chunk.driftFrom + i), DoublePair::load(chunk.driftSpan + i),
                   amplitudeAt(0, i), amplitudeAt(1, i), amplitudeAt(2, i), amplitudeAt(3, i))
            .store(chunk.limiterInput + i);
    for (; i < count; ++i)
        chunk.limiterInput[i] =
            modulation(chunk.phases[0][i], chunk.phases[1][i], chunk.phases[2][i], chunk.driftArgument[i],
                       chunk.driftFrom[i], chunk.driftSpan[i], amplitudeAt(0, i).left(),
                       amplitudeAt(1, i).left(), amplitudeAt(2, i).left(), amplitudeAt(3, i).left());
    if constexpr (perSample)
        for (i = 0; i < count; ++i)
            if (!chunk.modulated[i])
                chunk.limiterInput[i] = 0.0;

    // Soft limit of the deviation, then keep the read inside the line.
    fastmath::tanh(chunk.limiterInput, chunk.limiterInput, count);
    const double highest = static_cast<double>(length - 4);
    for (i = 0; i < count; ++i)
        delays[i] = static_cast<float>(std::clamp(chunk.limiterInput[i] * maxDev + centre, 3.0, highest));
}

float WowFlutter::read(int channel, float delay) const
{
    const int b = static_cast<int>(delay);
    if (static_cast<float>(b) == delay)
        return sampleAgo(channel, b);

    const float yMinus1 = sampleAgo(channel, b + 2);
    const float y0 = sampleAgo(channel, b + 1);
    const float y1 = sampleAgo(channel, b);
    const float y2 = sampleAgo(channel, b - 1);
    return catmullRom(yMinus1, y0, y1, y2, static_cast<float>(b + 1) - delay);
}

void WowFlutter::writeAndReadPairs(const float* left, const float* right, const float* delays, int count,
                                   double* modulated, double* centred)
{
    // The centre is a whole number of samples, which read() takes exactly from the line.
    const int centreSamples = static_cast<int>(centre);
    for (int i = 0; i < count; ++i)
    {
        write(0, left[i]);
        write(1, right[i]);
        float leftValue, rightValue;
        readPair(delays[i], leftValue, rightValue);
        modulated[2 * i] = leftValue;
        modulated[2 * i + 1] = rightValue;
        centred[2 * i] = sampleAgo(0, centreSamples);
        centred[2 * i + 1] = sampleAgo(1, centreSamples);
        advance();
    }
}
