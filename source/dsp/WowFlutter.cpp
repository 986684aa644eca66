#include "WowFlutter.h"

#include "FastMath.h"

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

void WowFlutter::prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples)
{
    sampleRate = oversampledRate;
    cachedSpeed = std::numeric_limits<double>::quiet_NaN();
    centre = static_cast<float>(4 * hostDelaySamples + alignmentSamples);
    deviation = static_cast<float>(0.0055 * oversampledRate);
    length = static_cast<int>(std::ceil(deviation + centre)) + 8;

    for (auto& line : lines)
        line.assign(static_cast<size_t>(length), 0.0f);

    reset();
}

void WowFlutter::reset()
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);

    writeIndex = 0;
    std::fill(std::begin(phase), std::end(phase), 0.0);
    driftPhase = 0.0;
    driftPrevious = 0.0;
    driftNext = 0.0;
    generator = DriftGenerator();
}

float WowFlutter::nextDelay(double tapeOnRamp, double speedFactor, double wowDepth)
{
    const double g = tapeOnRamp * wowDepth;
    const double s = speedFactor;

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

    driftPhase += driftStep;
    if (driftPhase >= 1.0)
    {
        driftPrevious = driftNext;
        driftPhase -= 1.0;
        driftNext = generator.nextBipolar();
    }

    // Soft limit of the deviation, then keep the read inside the line.
    const double maxDev = deviation;
    const double d = fastmath::tanh(m / maxDev) * maxDev + centre;
    return static_cast<float>(std::clamp(d, 3.0, static_cast<double>(length - 4)));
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
    const float t = static_cast<float>(b + 1) - delay; // from the older sample y0 toward y1

    return y0 + t * (0.5f * (y1 - yMinus1) + t * ((yMinus1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                                  t * (0.5f * (y2 - yMinus1) + 1.5f * (y0 - y1))));
}
