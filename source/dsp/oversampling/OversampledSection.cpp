#include "dsp/oversampling/OversampledSection.h"
#include "dsp/DecibelsAndRounding.h"

#include <algorithm>
#include <cmath>

namespace
{
// Automatic makeup ceiling (dB) per 3 dB of threshold from 0 to -36 dB.
constexpr float makeupCapDb[13] = {0.0f, 0.0f,  0.1f,  0.55f,  2.05f,  4.0f, 6.2f,
                                   8.5f, 10.8f, 13.2f, 15.55f, 17.95f, 20.4f};

} // namespace

void OversampledSection::prepare(double newHostRate, int numChannels, int tapeDelaySamples)
{
    hostRate = newHostRate;
    const double oversampledRate = factor * hostRate;

    oversampler.prepare(numChannels, maxChunk, firstStage, secondStage);
    const auto roundTrip = oversampler.roundTripDelayOversampled();
    alignment = (factor - roundTrip % factor) % factor;
    latency = (roundTrip + alignment) / factor + tapeDelaySamples;

    compressorOn.reset(hostRate, 0.020);
    mode.reset(hostRate, 0.020);
    threshold.reset(hostRate, 0.030);
    makeup.reset(hostRate, 0.030);
    mix.reset(hostRate, 0.030);
    tapeBias.reset(hostRate, 0.020);

    // 0.35 of the way per 512 samples at 48 kHz, expressed per second so every host rate and
    // block size glides alike.
    ratioLogPerSample = std::log(0.65) * 48000.0 / (512.0 * hostRate);
    ratioCoefficientLength = -1;
    averageCoefficient = static_cast<float>(1.0 - std::exp(-maxChunk / hostRate));

    mu.prepare(oversampledRate);
    fet.prepare(oversampledRate);
    tape.prepare(oversampledRate, tapeDelaySamples, alignment);
    biasStage.prepare(oversampledRate);
    reset();
}

void OversampledSection::reset()
{
    oversampler.reset();
    mu.clearState();
    fet.clearState();
    tape.reset();
    biasStage.reset();
    lastGainReductionDb = 0.0f;
    averageGainReductionDb = 0.0f;
    autoMakeupGain = 1.0f;
    periodPosition = 0;
    periodReductionDb = 0.0f;
}

void OversampledSection::setCompressorParameters(const CompressorParameters& p, bool snap)
{
    const bool wasIdleOff = !compressorOn.isSmoothing() && compressorOn.getTargetValue() <= 0.0f;
    if (p.on && (wasIdleOff || snap))
    {
        mu.clearState();
        fet.clearState();
    }

    auto to = [snap](juce::SmoothedValue<float>& smoother, float target)
    {
        if (snap)
            smoother.setCurrentAndTargetValue(target);
        else
            smoother.setTargetValue(target);
    };
    to(compressorOn, p.on ? 1.0f : 0.0f);
    to(mode, p.fet ? 1.0f : 0.0f);
    to(threshold, p.thresholdDb);
    to(makeup, p.makeupGain);
    to(mix, p.mix);

    ratioTarget = std::clamp(p.ratio, 1.5f, 20.0f);
    if (snap)
        ratio = ratioStart = ratioTarget;

    attackSeconds = p.attackSeconds;
    releaseSeconds = p.releaseSeconds;
}

void OversampledSection::setTapeParameters(const TapeParameters& p, bool snap)
{
    // The machine restarts from cleared states; the bias stage's trackers have kept following the
    // signal while the tape was off, so they hold no stale history and carry on.
    if (p.restart && !snap)
        tape.resetFilters();
    tape.setParameters(p.type, p.saturation, TapeMachine::driveScale(p.bias), p.wowFlutter, p.mix, snap);
    if (snap)
        tapeBias.setCurrentAndTargetValue(p.bias);
    else
        tapeBias.setTargetValue(p.bias);
}

void OversampledSection::advanceRatio(int n)
{
    if (n != ratioCoefficientLength)
    {
        ratioCoefficientLength = n;
        ratioCoefficient = static_cast<float>(1.0 - std::exp(ratioLogPerSample * n));
    }
    ratioStart = ratio;
    ratio += (ratioTarget - ratio) * ratioCoefficient;
}

float OversampledSection::automaticMakeupFor(float thresholdDb, float averageDb)
{
    const float v = dsprules::decibelsToGain(0.5f * averageDb, -100.0f);
    const float x = std::clamp(-thresholdDb / 3.0f, 0.0f, 12.0f);
    const int i = std::min(static_cast<int>(std::floor(x)), 11);
    const float capDb = makeupCapDb[i] + (makeupCapDb[i + 1] - makeupCapDb[i]) * (x - static_cast<float>(i));
    return std::min(v, dsprules::decibelsToGain(0.5f * capDb));
}

float OversampledSection::process(float* const* channels, int numChannels, int n, float tapeOnStart,
                                  float tapeOnEnd)
{
    jassert(n <= maxChunk && numChannels <= 2);

    // Cut the call at the boundaries of the fixed grid of makeup periods; a call that is a whole
    // period, as every chunk of a block that is a multiple of 32 samples is, runs as one piece.
    float reduction = 0.0f;
    for (int done = 0; done < n;)
    {
        const int piece = std::min(n - done, maxChunk - periodPosition);
        auto rampAt = [&](int i)
        {
            return i == 0   ? tapeOnStart
                   : i == n ? tapeOnEnd
                            : tapeOnStart +
                                  (tapeOnEnd - tapeOnStart) * static_cast<float>(i) / static_cast<float>(n);
        };
        float* pieceChannels[2] = {channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr};
        reduction = std::max(
            reduction, processPiece(pieceChannels, numChannels, piece, rampAt(done), rampAt(done + piece)));
        done += piece;
    }
    return reduction;
}

float OversampledSection::processPiece(float* const* channels, int numChannels, int n, float tapeOnStart,
                                       float tapeOnEnd)
{
    const float onStart = compressorOn.getCurrentValue();
    const float onEnd = compressorOn.skip(n);
    const float wetStart = mix.getCurrentValue();
    const float wetEnd = mix.skip(n);
    thresholdStart = threshold.getCurrentValue();
    float thresholdAtPeriodEnd = thresholdStart;
    if (periodPosition == 0)
    {
        auto ahead = threshold;
        thresholdAtPeriodEnd = ahead.skip(maxChunk);
    }
    thresholdEnd = threshold.skip(n);
    const float makeupBefore = makeup.getCurrentValue();
    const float makeupAfter = makeup.skip(n);
    advanceRatio(n);

    mixStart = onStart * wetStart;
    mixEnd = onEnd * wetEnd;

    // The automatic makeup moves on a fixed grid of 32 host samples counted from the last reset,
    // whatever the host's block size: at the start of each period the one-second average takes in
    // the previous period's largest reduction, and the makeup ramps linearly over the period to the
    // value the average then calls for. Were it updated per call instead, shorter blocks would feed
    // the average more often and the makeup, with it the output, would depend on the block size.
    if (periodPosition == 0)
    {
        if (mixStart > 0.0f || mixEnd > 0.0f)
            averageGainReductionDb += averageCoefficient * (lastGainReductionDb - averageGainReductionDb);
        periodMakeupStart = autoMakeupGain;
        periodMakeupEnd = automaticMakeupFor(thresholdAtPeriodEnd, averageGainReductionDb);
        periodReductionDb = 0.0f;
    }
    auto autoMakeupAt = [this](int position)
    {
        return position == 0          ? periodMakeupStart
               : position == maxChunk ? periodMakeupEnd
                                      : periodMakeupStart + (periodMakeupEnd - periodMakeupStart) *
                                                                static_cast<float>(position) / maxChunk;
    };
    makeupStart = makeupBefore * autoMakeupAt(periodPosition);
    const float autoEnd = autoMakeupAt(periodPosition + n);
    makeupEnd = makeupAfter * autoEnd;
    autoMakeupGain = autoEnd;

    modeStart = mode.getCurrentValue();
    modeEnd = mode.skip(n);

    float* upChannels[2] = {work[0], work[1]};
    oversampler.processUp(channels, numChannels, n, upChannels);
    const int m = factor * n;

    const float gainReduction = runCompressor(upChannels, numChannels, m);

    tape.process(upChannels, numChannels, m, tapeOnStart, tapeOnEnd);
    const double biasStart = tapeBias.getCurrentValue();
    const double biasEnd = tapeBias.skip(n);
    biasStage.process(upChannels, numChannels, m, biasStart, biasEnd, tapeOnStart, tapeOnEnd);

    oversampler.processDown(upChannels, numChannels, n, channels);

    periodReductionDb = std::max(periodReductionDb, gainReduction);
    periodPosition += n;
    if (periodPosition == maxChunk)
    {
        lastGainReductionDb = periodReductionDb;
        periodPosition = 0;
    }
    return gainReduction;
}

float OversampledSection::runCompressor(float* const* up, int numChannels, int m)
{
    if (mixStart <= 0.0f && mixEnd <= 0.0f)
    {
        mu.clearState();
        fet.clearState();
        return 0.0f;
    }

    mu.setRatioFactor(0.25 * ratioStart, 0.25 * ratio);
    fet.setRatioPrime(FetCompressor::ratioPrimeFor(ratioStart), FetCompressor::ratioPrimeFor(ratio));

    auto run = [&](auto& compressor, float* const* target)
    {
        return static_cast<float>(compressor.process(target, numChannels, m, attackSeconds, releaseSeconds,
                                                     thresholdStart, thresholdEnd, makeupStart, makeupEnd,
                                                     mixStart, mixEnd));
    };

    const float q = modeStart, s = modeEnd;
    if (q >= 1.0f && s >= 1.0f)
    {
        mu.clearState();
        return run(fet, up);
    }
    if (q <= 0.0f && s <= 0.0f)
    {
        fet.clearState();
        return run(mu, up);
    }

    float* copies[2] = {crossfadeBuffers[0].data(), crossfadeBuffers[1].data()};
    for (int c = 0; c < numChannels; ++c)
        std::copy(up[c], up[c] + m, copies[c]);

    const float gMu = run(mu, up);
    const float gFet = run(fet, copies);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < m; ++i)
        {
            const float w = q + (s - q) * static_cast<float>(i + 1) / static_cast<float>(m);
            up[c][i] += (copies[c][i] - up[c][i]) * w;
        }
    return gMu + (gFet - gMu) * s;
}
