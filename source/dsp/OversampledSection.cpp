/*
 * Runs each chunk of up to 32 host samples at four times the rate. It smooths the compressor
 * controls per chunk and keeps a one-second average of gain reduction that drives the automatic
 * makeup. It upsamples, runs the compressor, the tape machine and the bias stage, then
 * downsamples. Start and end values of each ramp are computed in process and shared with
 * runCompressor through members, so process must set them first. Switching between MU and FET
 * crossfades the two compressors' outputs sample by sample.
 */
#include "OversampledSection.h"

#include <algorithm>
#include <cmath>

namespace
{
// Automatic makeup ceiling (dB) per 3 dB of threshold from 0 to -36 dB.
constexpr float makeupCapDb[13] = {0.0f, 0.0f,  0.1f,  0.55f,  2.05f,  4.0f, 6.2f,
                                   8.5f, 10.8f, 13.2f, 15.55f, 17.95f, 20.4f};

float gainFromDb(float db)
{
    // Everything at or below -100 dB counts as silence.
    return db > -100.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
}
} // namespace

void OversampledSection::prepare(double newHostRate, int numChannels, int tapeDelaySamples)
{
    hostRate = newHostRate;
    const double oversampledRate = factor * hostRate;

    oversampler.prepare(numChannels, maxChunk, firstStage, secondStage);
    const auto roundTrip = oversampler.roundTripDelayOversampled();
    // Pads the oversampler's round trip to a whole number of host samples. A round trip of 13
    // gives alignment 3 and latency 16 / 4 = 4 plus the tape delay; a round trip of 12 gives
    // alignment 0.
    alignment = (factor - roundTrip % factor) % factor;
    latency = (roundTrip + alignment) / factor + tapeDelaySamples;

    compressorOn.reset(hostRate, 0.020);
    mode.reset(hostRate, 0.020);
    threshold.reset(hostRate, 0.030);
    makeup.reset(hostRate, 0.030);
    mix.reset(hostRate, 0.030);

    // 0.35 of the way per 512 samples at 48 kHz, expressed per second so every host rate and
    // block size glides alike.
    ratioLogPerSample = std::log(0.65) * 48000.0 / (512.0 * hostRate);
    // -1 never matches a chunk length, so the first advanceRatio call computes the coefficient.
    ratioCoefficientLength = -1;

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
}

void OversampledSection::setCompressorParameters(const CompressorParameters& p, bool snap)
{
    // Idle off means the on ramp has settled at off.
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

    // The ratio is kept within 1.5 .. 20 whatever the intake sends.
    ratioTarget = std::clamp(p.ratio, 1.5f, 20.0f);
    if (snap)
        ratio = ratioStart = ratioTarget;

    attackSeconds = p.attackSeconds;
    releaseSeconds = p.releaseSeconds;
}

void OversampledSection::setTapeParameters(const TapeParameters& p, bool snap)
{
    // A restart while gliding clears the tape filters and the bias stage.
    if (p.restart && !snap)
    {
        tape.resetFilters();
        biasStage.reset();
    }
    tape.setParameters(p.type, p.drive, p.wowFlutter, p.mix, snap);
    tapeBias = p.bias;
}

void OversampledSection::advanceRatio(int n)
{
    if (n != ratioCoefficientLength)
    {
        ratioCoefficientLength = n;
        // exp(ratioLogPerSample * n) is the fraction left after n samples. At 48 kHz with n = 512
        // that is 0.65, a 0.35 step. The coefficient is recomputed only when the chunk length
        // changes.
        ratioCoefficient = static_cast<float>(1.0 - std::exp(ratioLogPerSample * n));
    }
    // ratioStart keeps the value before the step, so the compressors glide from ratioStart to
    // ratio across the chunk.
    ratioStart = ratio;
    ratio += (ratioTarget - ratio) * ratioCoefficient;
}

float OversampledSection::automaticMakeupFor(float thresholdDb, float averageDb)
{
    // Half the average reduction in dB: an average of 6 dB gives 3 dB, a gain of about 1.41.
    const float v = gainFromDb(0.5f * averageDb);
    const float x = std::clamp(-thresholdDb / 3.0f, 0.0f, 12.0f);
    // A threshold of -10 dB gives x = 3.33 and i = 3, interpolating a third of the way from entry
    // 3 to entry 4. The cap at 11 keeps i + 1 inside the table when x is 12.
    const int i = std::min(static_cast<int>(std::floor(x)), 11);
    const float capDb = makeupCapDb[i] + (makeupCapDb[i + 1] - makeupCapDb[i]) * (x - static_cast<float>(i));
    // The ceiling is halved in dB the same way, and the smaller of the two wins.
    return std::min(v, std::pow(10.0f, 0.5f * capDb / 20.0f));
}

float OversampledSection::process(float* const* channels, int numChannels, int n, float tapeOnStart,
                                  float tapeOnEnd)
{
    jassert(n <= maxChunk && numChannels <= 2);

    // Reading each ramp's current value before skipping gives its values at both ends of the
    // chunk.
    const float onStart = compressorOn.getCurrentValue();
    const float onEnd = compressorOn.skip(n);
    const float wetStart = mix.getCurrentValue();
    const float wetEnd = mix.skip(n);
    thresholdStart = threshold.getCurrentValue();
    thresholdEnd = threshold.skip(n);
    const float makeupBefore = makeup.getCurrentValue();
    const float makeupAfter = makeup.skip(n);
    advanceRatio(n);

    // The on ramp and the mix multiply, so switching off fades the compressor out through its wet
    // amount.
    mixStart = onStart * wetStart;
    mixEnd = onEnd * wetEnd;

    // One-pole average with a 1 s time constant, fed the previous chunk's reduction, and updated
    // only while the compressor is audible.
    if (mixStart > 0.0f || mixEnd > 0.0f)
        averageGainReductionDb += static_cast<float>(1.0 - std::exp(-n / hostRate)) *
                                  (lastGainReductionDb - averageGainReductionDb);

    const float newAuto = automaticMakeupFor(thresholdEnd, averageGainReductionDb);
    // The start uses the previous chunk's automatic gain, so makeup moves continuously from chunk
    // to chunk.
    makeupStart = makeupBefore * autoMakeupGain;
    makeupEnd = makeupAfter * newAuto;
    autoMakeupGain = newAuto;

    modeStart = mode.getCurrentValue();
    modeEnd = mode.skip(n);

    float* upChannels[2] = {work[0], work[1]};
    oversampler.processUp(channels, numChannels, n, upChannels);
    const int m = factor * n;

    const float gainReduction = runCompressor(upChannels, numChannels, m);

    tape.process(upChannels, numChannels, m, tapeOnStart, tapeOnEnd);
    biasStage.process(upChannels, numChannels, m, tapeBias, tapeOnStart, tapeOnEnd);

    oversampler.processDown(upChannels, numChannels, n, channels);
    // Stored for the next chunk's average.
    lastGainReductionDb = gainReduction;
    return gainReduction;
}

float OversampledSection::runCompressor(float* const* up, int numChannels, int m)
{
    // Fully dry: both compressors are cleared so they start fresh when wet again.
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

    // mode 0 is MU, 1 is FET; a settled mode clears the idle compressor.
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

    // During a change MU runs in place and FET on a copy. The weight then ramps from q to s, with
    // the last sample taking s.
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
    // The reported reduction uses the mode at the chunk's end.
    return gMu + (gFet - gMu) * s;
}
