/*
 * Runs the tape chain at the oversampled rate. prepare() sets every part's rate and clears it, and
 * process() picks one of two paths: the line alone while the tapeOn ramp is off at both ends, or
 * blocks of up to blockLength samples. For each block, the ramp is filled first. Then either
 * glide() steps the parameters sample by sample into kept, or one settled set of values is used.
 * readLine() feeds the wow line into block.signal and block.dry, and runStages() runs the stages
 * and the mix. block and kept are scratch space that these methods share within one block.
 */
#include "dsp/tape/TapeMachine.h"

#include <algorithm>

void TapeMachine::prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples)
{
    parameters.prepare(oversampledRate);
    wow.prepare(oversampledRate, hostDelaySamples, alignmentSamples);
    input.prepare(oversampledRate);
    emphasis.prepare(oversampledRate);
    hysteresis.prepare(oversampledRate);
    head.prepare(oversampledRate);
    playback.prepare(oversampledRate);
    dcBlocker.prepare(oversampledRate);
    // Clears every state, so nothing left over from the old rate runs through the new
    // coefficients.
    reset();
}

void TapeMachine::reset()
{
    wow.reset();
    resetFilters();
}

void TapeMachine::resetFilters()
{
    input.reset();
    emphasis.reset();
    hysteresis.reset();
    head.reset();
    playback.reset();
    dcBlocker.reset();
}

// The values of a settled block, copied so that the stages' loops keep them in registers.
struct TapeMachine::SettledValues
{
    TapeValues settled;
    const TapeValues& at(int) const { return settled; }
};

// The values of a gliding block, one set per sample as glide() kept them.
struct TapeMachine::GlidingValues
{
    const TapeValues* kept;
    const TapeValues& at(int i) const { return kept[i]; }
};

void TapeMachine::process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd)
{
    // Negated so that only a ramp above zero at either end runs the tape; both ends at 0, or NaN,
    // run the line alone, which keeps the delay.
    if (!(tapeOnStart > 0.0f || tapeOnEnd > 0.0f))
        processLineOnly(channels, numChannels, m, tapeOnStart, tapeOnEnd);
    else if (numChannels >= 2)
        processBlocks<DoublePair>(channels, m, tapeOnStart, tapeOnEnd);
    else if (numChannels == 1)
        processBlocks<double>(channels, m, tapeOnStart, tapeOnEnd);
}

void TapeMachine::processLineOnly(float* const* channels, int numChannels, int m, float tapeOnStart,
                                  float tapeOnEnd)
{
    const int channelCount = std::min(numChannels, maxChannels);
    for (int i = 0; i < m; ++i)
    {
        if (parameters.isGliding())
            parameters.step();
        const auto& v = parameters.values();
        // Uses i + 1 so the last sample lands exactly on tapeOnEnd: m = 4 from 0 to 1 gives 0.25,
        // 0.5, 0.75, 1.0.
        const double tapeOnRamp = tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(i + 1) / m;
        const float delay = wow.nextDelay(tapeOnRamp, v.speedFactor, v.wowDepth);
        for (int ch = 0; ch < channelCount; ++ch)
        {
            wow.write(ch, channels[ch][i]);
            channels[ch][i] = wow.read(ch, delay);
        }
        // Advances once, after every channel has written, so all channels share one write position
        // and one delay.
        wow.advance();
    }
}

template <typename T>
void TapeMachine::processBlocks(float* const* channels, int m, float tapeOnStart, float tapeOnEnd)
{
    for (int done = 0; done < m;)
    {
        // For example, m = 300 gives blocks of 128, 128 and 44.
        const int count = std::min(m - done, blockLength);
        // Fills the ramp for the whole count even if glide() stops early; the next pass recomputes
        // it from the new done, so the ramp stays continuous.
        tapeOnRampOf(done, count, m, tapeOnStart, tapeOnEnd);
        if (parameters.isGliding())
        {
            // A gliding block ends on the sample where the glide settles; the rest runs settled.
            const int gliding = glide(count);
            readLine<T>(channels, done, gliding);
            // kept.values starts at index 0 in each block, matching the stages' block-relative i.
            runStages<T>(channels, done, gliding, GlidingValues{kept.values});
            done += gliding;
        }
        else
        {
            const auto& v = parameters.values();
            // A settled block uses one speed and depth for all of its delays.
            wow.nextDelays(block.tapeOnRamp, count, v.speedFactor, v.wowDepth, block.delay);
            readLine<T>(channels, done, count);
            runStages<T>(channels, done, count, SettledValues{v});
            done += count;
        }
    }
}

void TapeMachine::tapeOnRampOf(int first, int count, int m, float tapeOnStart, float tapeOnEnd)
{
    for (int i = 0; i < count; ++i)
        block.tapeOnRamp[i] =
            tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(first + i + 1) / m;
}

int TapeMachine::glide(int count)
{
    int i = 0;
    // Steps before it checks, so the sample on which the glide settles is kept. Callers enter only
    // while gliding, so at least one sample is done and processBlocks always moves forward.
    for (; i < count && parameters.isGliding(); ++i)
    {
        parameters.step();
        kept.values[i] = parameters.values();
        kept.speedFactor[i] = kept.values[i].speedFactor;
        kept.wowDepth[i] = kept.values[i].wowDepth;
    }
    wow.nextDelays(block.tapeOnRamp, kept.speedFactor, kept.wowDepth, i, block.delay);
    return i;
}

template <typename T> void TapeMachine::readLine(float* const* channels, int first, int count)
{
    if constexpr (std::is_same_v<T, DoublePair>)
    {
        wow.writeAndReadPairs(channels[0] + first, channels[1] + first, block.delay, count, block.signal,
                              block.dry);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            wow.write(0, channels[0][first + i]);
            block.signal[i] = wow.read(0, block.delay[i]);
            // The dry tap sits at the line's centre, so the mix lines up with the tape path's mean
            // delay.
            block.dry[i] = wow.read(0, wow.centreDelay());
            wow.advance();
        }
    }
}

template <typename T, typename Values>
void TapeMachine::runStages(float* const* channels, int first, int count, const Values& values)
{
    // The stages work in place and in this order; the record emphasis must come before the
    // hysteresis and the playback emphasis after it.
    double* const signal = block.signal;
    input.process<T>(signal, block.driven, block.inputLowBand, count, values);
    emphasis.processRecord<T>(signal, count, values);
    hysteresis.process<T>(signal, block.expStart, block.expMiddle, count, values);
    emphasis.processPlayback<T>(signal, count, values);
    head.process<T>(signal, count, values);
    playback.process<T>(signal, block.playbackLowBand, block.playbackCurve, count);
    dcBlocker.process<T>(signal, count);

    // The tape mix, faded in and out by the tapeOn ramp.
    for (int i = 0; i < count; ++i)
    {
        const T dry = tapeblock::load<T>(block.dry, i);
        const T out = tapeblock::load<T>(signal, i);
        // With mix 0.5 and ramp 0.5: dry + 0.25 (out − dry). A ramp of 0 gives the dry tap alone.
        const T mixed = dry + (out - dry) * values.at(i).mix * block.tapeOnRamp[i];
        if constexpr (std::is_same_v<T, DoublePair>)
            lanes::toFloatChannels(mixed, channels[0][first + i], channels[1][first + i]);
        else
            channels[0][first + i] = static_cast<float>(mixed);
    }
}
