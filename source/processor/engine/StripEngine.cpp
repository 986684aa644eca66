/*
 * Runs the strip's whole chain on one block of audio at a time. prepare sizes every stage for the
 * rate, starts them from cleared state with each ramp at its target, and returns the latency.
 * process must come after it: each block it glides the smoothers and stages toward the new
 * settings, then works through the block in 32-sample chunks. A delayed dry copy is kept beside
 * the chain so the bypass crossfade and the non-finite guard can fall back to it. Meter readings
 * are published for the editor as the block runs and at its end.
 */
#include "processor/engine/StripEngine.h"

#include "dsp/DecibelsAndRounding.h"

#include <cmath>

WidthStage::Mode StripEngine::widthModeFromEnvironment()
{
    const auto variable = juce::SystemStats::getEnvironmentVariable("OLVENMARK_WIDTH", {});
    return variable.equalsIgnoreCase("allpass") ? WidthStage::Mode::allpass : WidthStage::Mode::normal;
}

int StripEngine::prepare(double newSampleRate, int channels, WidthStage::Mode newWidthMode,
                         const StripSettings& settings)
{
    sampleRate = newSampleRate;
    // The chunk pointers and dryChunk hold at most two channels, so 6 becomes 2 and 0 becomes 1.
    numChannels = juce::jlimit(1, 2, channels);
    widthMode = newWidthMode;

    // The tape's own delay: 6 ms, a whole number of host samples.
    const auto tapeDelaySamples = dsprules::roundToSamples(0.006 * sampleRate);
    oversampledSection.prepare(sampleRate, numChannels, tapeDelaySamples);

    // SmoothedValue::reset also snaps each smoother to its target, so no ramp is left running from
    // an earlier rate.
    for (auto* smoother : {&bypassMix, &tapeOnFade})
        smoother->reset(sampleRate, 0.020);
    for (auto* smoother : {&inputGain, &outputGain})
        smoother->reset(sampleRate, 0.030);

    transientShaper.prepare(sampleRate);
    lowCutFilter.prepare(sampleRate);
    highCutFilter.prepare(sampleRate);
    consoleEq.prepare(sampleRate);
    limiter.prepare(sampleRate);
    widthStage.prepare(sampleRate);

    // Before the reset, which starts the limiter's delay line at the ceiling in force.
    limiter.setSettings({settings.limitDb}, Transition::jump);

    // The jump puts every ramp at its target, so the first block does not glide in from default
    // values.
    reset();
    applySettings(settings, Transition::jump);

    // Both delays are exact whole samples: the section's filters' round trip, aligned to a whole
    // host sample, plus the tape delay; and the limiter's lookahead.
    latency = oversampledSection.latencySamples() + limiter.lookahead();
    // The dry copy is delayed by the chain's own latency, so the bypass crossfade mixes
    // time-aligned signals.
    dryDelay.prepare(latency);
    return latency;
}

// Peak readings and band levels are left as they are; the next block overwrites the peaks.
void StripEngine::reset()
{
    oversampledSection.reset();
    widthStage.reset();
    limiter.reset();
    transientShaper.reset();
    lowCutFilter.reset();
    highCutFilter.reset();
    consoleEq.reset();
    for (auto& reading : readings.bandCutDb)
        MeterReadings::store(reading, 0.0f);
    dryDelay.reset();
    for (auto* reading : {&readings.compressorGainReductionDb, &readings.limiterGainReductionDb,
                          &readings.inputRms, &readings.outputRms})
        MeterReadings::store(*reading, 0.0f);
}

void StripEngine::restart(const StripSettings& settings)
{
    // As in prepare, the ceiling goes in before reset so the limiter's delay line starts at the
    // ceiling now in force.
    limiter.setSettings({settings.limitDb}, Transition::jump);
    reset();
    applySettings(settings, Transition::jump);
}

void StripEngine::clearGainReductionReading()
{
    MeterReadings::store(readings.compressorGainReductionDb, 0.0f);
}

void StripEngine::applySettings(const StripSettings& settings, Transition transition)
{
    moveRamp(inputGain, settings.inputGain, transition);
    moveRamp(outputGain, settings.outputGain, transition);
    moveRamp(bypassMix, settings.bypass ? 0.0f : 1.0f, transition);
    // Switched on from fully off, the tape starts from cleared states.
    const bool tapeWasIdle = !tapeOnFade.isSmoothing() && tapeOnFade.getTargetValue() <= 0.0f;
    moveRamp(tapeOnFade, settings.tapeOn ? 1.0f : 0.0f, transition);
    if (settings.tapeOn && tapeWasIdle && transition == Transition::glide)
        oversampledSection.restartTape();
    oversampledSection.setTapeSettings(settings.tape, transition);
    transientShaper.setSettings(settings.transient, transition);
    oversampledSection.setCompressorSettings(settings.compressor, transition);

    for (auto [filter, cut] :
         {std::pair{&lowCutFilter, &settings.lowCut}, std::pair{&highCutFilter, &settings.highCut}})
        filter->setSettings(*cut, transition);

    consoleEq.setSettings(settings.eq, transition);
    widthStage.setSettings({settings.width, widthMode}, transition);
    limiter.setSettings({settings.limitDb}, transition);
}

void StripEngine::publishBandReadings()
{
    for (int band = 0; band < ConsoleEq::numBands; ++band)
    {
        MeterReadings::store(readings.bandCutDb[band], consoleEq.bandCutDb(band));
        MeterReadings::store(readings.bandLevelDb[band], consoleEq.bandLevelDb(band));
    }
}

bool StripEngine::process(const StripSettings& settings, float* const* channels, int channelCount,
                          int numSamples, std::optional<std::int64_t> timelineJump)
{
    const juce::ScopedNoDenormals noDenormals;
    // With no channels to process, the block and the meters are left untouched.
    channelCount = std::min(channelCount, numChannels);
    if (channelCount <= 0)
        return true;

    applySettings(settings, Transition::glide);
    if (timelineJump.has_value())
        oversampledSection.seekTimeline(*timelineJump);

    float inputPeak = 0.0f, outputPeak = 0.0f, compressorReduction = 0.0f, limiterReduction = 0.0f;
    double inputSquares = 0.0, outputSquares = 0.0;
    bool fault = false;

    // A 100-sample block runs as chunks of 32, 32, 32 and 4.
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min(chunkSize, numSamples - start);
        // In mono the second pointer is null; every loop below only indexes channels below
        // channelCount.
        float* chunk[2] = {channels[0] + start, channelCount > 1 ? channels[1] + start : nullptr};

        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < channelCount; ++c)
            {
                const auto x = chunk[c][i];
                // A NaN becomes 0, and 5000 becomes 1000.
                const auto kept = std::isfinite(x) ? juce::jlimit(-inputCeiling, inputCeiling, x) : 0.0f;
                chunk[c][i] = kept;
                // The dry copy is taken after sanitising but before the input gain, so bypass
                // passes the cleaned, ungained input.
                dryChunk[c][i] = dryDelay.pushAndRead(c, kept);
            }
            dryDelay.advance();
        }

        for (int i = 0; i < n; ++i)
        {
            const auto gain = inputGain.getNextValue();
            for (int c = 0; c < channelCount; ++c)
            {
                const auto x = chunk[c][i] * gain;
                chunk[c][i] = x;
                inputPeak = std::max(inputPeak, std::abs(x));
                inputSquares += static_cast<double>(x) * x;
            }
        }

        // The fade moves a whole chunk at once; the section gets its start and end values and
        // ramps between them inside the chunk.
        const auto tapeOnStart = tapeOnFade.getCurrentValue();
        const auto tapeOnEnd = tapeOnFade.skip(n);

        // The shaper runs at one of its two places per chunk.
        const auto transientPlace = transientShaper.beginChunk();
        if (transientPlace == TransientShaper::Place::pre)
            transientShaper.process(chunk, channelCount, n);

        lowCutFilter.process(chunk, channelCount, n);
        highCutFilter.process(chunk, channelCount, n);

        consoleEq.process(chunk, channelCount, n);
        publishBandReadings();

        // Gain-reduction readings keep the largest value of any chunk in the block.
        compressorReduction = std::max(
            compressorReduction, oversampledSection.process(chunk, channelCount, n, tapeOnStart, tapeOnEnd));

        if (transientPlace == TransientShaper::Place::post)
            transientShaper.process(chunk, channelCount, n);

        widthStage.process(chunk, channelCount, n);

        limiterReduction = std::max(limiterReduction, limiter.process(chunk, channelCount, n));

        for (int i = 0; i < n; ++i)
        {
            const auto gain = outputGain.getNextValue();
            for (int c = 0; c < channelCount; ++c)
                chunk[c][i] *= gain;
        }

        // The bypass crossfade, and the guard: a value that is not finite silences the block.
        for (int i = 0; i < n; ++i)
        {
            const auto mix = bypassMix.getNextValue();
            for (int c = 0; c < channelCount; ++c)
            {
                const auto dry = dryChunk[c][i];
                // A mix of 1 is fully wet and 0 fully dry. For example, mix 0.25, dry 0.4 and wet
                // 0.8 give 0.5.
                auto out = dry + mix * (chunk[c][i] - dry);
                if (!std::isfinite(out))
                {
                    out = 0.0f;
                    fault = true;
                }
                chunk[c][i] = out;
                outputPeak = std::max(outputPeak, std::abs(out));
                outputSquares += static_cast<double>(out) * out;
            }
        }
    }

    if (fault)
    {
        // The whole block is zeroed, including chunks written before the fault. The chain is then
        // cleared, so the non-finite state cannot carry into later blocks.
        for (int c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + numSamples, 0.0f);
        reset();
    }

    // Scaling by the bypass mix makes the reductions read 0 when bypassed and in proportion during
    // the fade.
    const auto mix = bypassMix.getCurrentValue();
    MeterReadings::store(readings.compressorGainReductionDb, compressorReduction * mix);
    MeterReadings::store(readings.limiterGainReductionDb, limiterReduction * mix);
    MeterReadings::store(readings.inputPeak, inputPeak);
    MeterReadings::store(readings.outputPeak, outputPeak);
    // This avoids dividing by zero. The count is channels times samples, for example 2 × 512 =
    // 1024.
    if (numSamples >= 1)
    {
        const auto count = static_cast<double>(channelCount) * numSamples;
        MeterReadings::store(readings.inputRms, static_cast<float>(std::sqrt(inputSquares / count)));
        MeterReadings::store(readings.outputRms, static_cast<float>(std::sqrt(outputSquares / count)));
    }
    return !fault;
}
