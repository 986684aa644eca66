/*
 * Runs the strip's compressor one call at a time: process() advances every control ramp by n host
 * samples, takes each ramp's two ends for the call, adds the ratio glide and the automatic makeup,
 * and hands them to runCharacters(), which runs the MU character, the FET character or both
 * crossfaded on the oversampled audio. The automatic makeup keeps its own 32-sample grid
 * (periodPosition), which only process() and reset() move, so callers split their blocks with
 * samplesToMakeupStep(). prepare() sets the ramps' rates and the characters' filters, so it comes
 * before setSettings() and process().
 */
#include "dsp/dynamics/Compressor.h"
#include "dsp/DecibelsAndRounding.h"

#include <algorithm>
#include <cmath>

namespace
{
// Automatic makeup ceiling (dB) per 3 dB of threshold from 0 to -36 dB.
constexpr float makeupCapDb[13] = {0.0f, 0.0f,  0.1f,  0.55f,  2.05f,  4.0f, 6.2f,
                                   8.5f, 10.8f, 13.2f, 15.55f, 17.95f, 20.4f};

} // namespace

void Compressor::prepare(double hostRate, int oversamplingFactor)
{
    // A call covers at most makeupPeriod host samples, so a crossfade can need factor *
    // makeupPeriod oversampled samples per channel, which the crossfade buffers must hold: with 32
    // samples and a factor of 4 that is all 128.
    jassert(oversamplingFactor * makeupPeriod <= maxOversampledSamples);
    factor = oversamplingFactor;
    const double oversampledRate = factor * hostRate;

    compressorOn.reset(hostRate, 0.020);
    mode.reset(hostRate, 0.020);
    threshold.reset(hostRate, 0.030);
    makeup.reset(hostRate, 0.030);
    mix.reset(hostRate, 0.030);

    // 0.35 of the way per 512 samples at 48 kHz, expressed per second so every host rate and
    // block size glides alike.
    ratioLogPerSample = std::log(0.65) * 48000.0 / (512.0 * hostRate);
    // -1 matches no call length, so the next advanceRatio() recomputes its coefficient for the new
    // rate.
    ratioCoefficientLength = -1;
    // A one-pole step per makeup period with a one-second time constant: at 48 kHz, 1 - exp(-32 /
    // 48000) ≈ 0.00067.
    averageCoefficient = static_cast<float>(1.0 - std::exp(-makeupPeriod / hostRate));

    mu.prepare(oversampledRate);
    fet.prepare(oversampledRate);
    reset();
}

void Compressor::reset()
{
    mu.reset();
    fet.reset();
    lastGainReductionDb = 0.0f;
    averageGainReductionDb = 0.0f;
    autoMakeupGain = 1.0f;
    periodPosition = 0;
    periodReductionDb = 0.0f;
}

void Compressor::setSettings(const Settings& p, Transition transition)
{
    const bool jump = transition == Transition::jump;
    // True only while the on switch rests fully off; switching on from there, or any jump, clears
    // both characters so they do not resume from envelopes and filter states left over from
    // before.
    const bool wasIdleOff = !compressorOn.isSmoothing() && compressorOn.getTargetValue() <= 0.0f;
    if (p.on && (wasIdleOff || jump))
    {
        mu.reset();
        fet.reset();
    }

    moveRamp(compressorOn, p.on ? 1.0f : 0.0f, transition);
    moveRamp(mode, p.fet ? 1.0f : 0.0f, transition);
    moveRamp(threshold, p.thresholdDb, transition);
    moveRamp(makeup, p.makeupGain, transition);
    moveRamp(mix, p.mix, transition);

    ratioTarget = std::clamp(p.ratio, 1.5f, 20.0f);
    if (jump)
        ratio = ratioStart = ratioTarget;

    mu.setSettings({p.attackSeconds, p.releaseSeconds});
    fet.setSettings({p.attackSeconds, p.releaseSeconds});
}

// The coefficient depends only on n, so it is recomputed only when the call length changes. At 48
// kHz with n = 32 it is 1 - 0.65^(1/16) ≈ 0.0266, so a glide from 4 toward 8 ends the call near
// 4.106, and ratioStart keeps 4 so the characters ramp between the two.
void Compressor::advanceRatio(int n)
{
    if (n != ratioCoefficientLength)
    {
        ratioCoefficientLength = n;
        ratioCoefficient = static_cast<float>(1.0 - std::exp(ratioLogPerSample * n));
    }
    ratioStart = ratio;
    ratio += (ratioTarget - ratio) * ratioCoefficient;
}

float Compressor::automaticMakeupFor(float thresholdDb, float averageDb)
{
    // Half the averaged reduction as a linear gain, capped by half the table value interpolated at
    // the threshold: at -20 dB, x = 6.67 gives 6.2 + 2.3 * 0.67 ≈ 7.73 dB, so the makeup stops
    // near 3.87 dB. Capping i at 11 keeps i + 1 inside the 13 entries when x reaches 12.
    const float v = dsprules::decibelsToGain(0.5f * averageDb, -100.0f);
    const float x = std::clamp(-thresholdDb / 3.0f, 0.0f, 12.0f);
    const int i = std::min(static_cast<int>(std::floor(x)), 11);
    const float capDb = makeupCapDb[i] + (makeupCapDb[i + 1] - makeupCapDb[i]) * (x - static_cast<float>(i));
    return std::min(v, dsprules::decibelsToGain(0.5f * capDb));
}

float Compressor::process(float* const* oversampled, int numChannels, int n)
{
    jassert(n <= samplesToMakeupStep() && numChannels <= 2);

    const float onStart = compressorOn.getCurrentValue();
    const float onEnd = compressorOn.skip(n);
    const float wetStart = mix.getCurrentValue();
    const float wetEnd = mix.skip(n);
    const float thresholdStart = threshold.getCurrentValue();
    float thresholdAtPeriodEnd = thresholdStart;
    if (periodPosition == 0)
    {
        // A copy of the threshold ramp looks one period ahead without moving the real one, so the
        // period's makeup target follows the threshold the period ends on.
        auto ahead = threshold;
        thresholdAtPeriodEnd = ahead.skip(makeupPeriod);
    }
    const float thresholdEnd = threshold.skip(n);
    const float makeupBefore = makeup.getCurrentValue();
    const float makeupAfter = makeup.skip(n);
    advanceRatio(n);

    const float mixStart = onStart * wetStart;
    const float mixEnd = onEnd * wetEnd;

    // The automatic makeup moves on a fixed grid of 32 host samples counted from the last reset,
    // whatever the host's block size: at the start of each period the one-second average takes in
    // the previous period's largest reduction, and the makeup ramps linearly over the period to the
    // value the average then calls for. Were it updated per call instead, shorter blocks would feed
    // the average more often and the makeup, with it the output, would depend on the block size.
    if (periodPosition == 0)
    {
        // The average takes in reductions only while the compressor is audible at either end of
        // the call, so it holds while the compressor is off or fully dry.
        if (mixStart > 0.0f || mixEnd > 0.0f)
            averageGainReductionDb += averageCoefficient * (lastGainReductionDb - averageGainReductionDb);
        periodMakeupStart = autoMakeupGain;
        periodMakeupEnd = automaticMakeupFor(thresholdAtPeriodEnd, averageGainReductionDb);
        periodReductionDb = 0.0f;
    }
    auto autoMakeupAt = [this](int position)
    {
        // The ends are returned exactly, so one period's end and the next period's start are the
        // same value; e.g. from 1.0 to 1.32, position 8 gives 1.08.
        return position == 0 ? periodMakeupStart
               : position == makeupPeriod
                   ? periodMakeupEnd
                   : periodMakeupStart +
                         (periodMakeupEnd - periodMakeupStart) * static_cast<float>(position) / makeupPeriod;
    };
    const float makeupStart = makeupBefore * autoMakeupAt(periodPosition);
    const float autoEnd = autoMakeupAt(periodPosition + n);
    const float makeupEnd = makeupAfter * autoEnd;
    autoMakeupGain = autoEnd;

    const float modeStart = mode.getCurrentValue();
    const float modeEnd = mode.skip(n);

    const CompressorRamps ramps{
        {thresholdStart, thresholdEnd}, {makeupStart, makeupEnd}, {mixStart, mixEnd}, {ratioStart, ratio}};
    const float gainReduction =
        runCharacters(oversampled, numChannels, factor * n, ramps, modeStart, modeEnd);

    periodReductionDb = std::max(periodReductionDb, gainReduction);
    // periodPosition lands exactly on makeupPeriod because n never exceeds samplesToMakeupStep().
    periodPosition += n;
    if (periodPosition == makeupPeriod)
    {
        lastGainReductionDb = periodReductionDb;
        periodPosition = 0;
    }
    return gainReduction;
}

float Compressor::runCharacters(float* const* up, int numChannels, int m, const CompressorRamps& ramps,
                                float modeStart, float modeEnd)
{
    // Silent at both ends: the audio stays dry and both characters are cleared, so either one
    // starts from rest when the mix returns.
    if (ramps.mix.start <= 0.0 && ramps.mix.end <= 0.0)
    {
        mu.reset();
        fet.reset();
        return 0.0f;
    }

    mu.setRamps(ramps);
    fet.setRamps(ramps);

    auto run = [&](auto& character, float* const* target)
    { return static_cast<float>(character.process(target, numChannels, m)); };

    const float q = modeStart, s = modeEnd;
    // Settled on one character: the other is cleared so that a later crossfade starts it from
    // rest.
    if (q >= 1.0f && s >= 1.0f)
    {
        mu.reset();
        return run(fet, up);
    }
    if (q <= 0.0f && s <= 0.0f)
    {
        fet.reset();
        return run(mu, up);
    }

    // Mid-crossfade both run on the same input, MU in place and FET on copies; the weight reaches
    // modeEnd on the last sample, e.g. 0.25 to 0.5 over 4 samples gives 0.3125, 0.375, 0.4375,
    // 0.5.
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
