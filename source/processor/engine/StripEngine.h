#pragma once

#include "dsp/dynamics/TransientShaper.h"
#include "dsp/eq/ConsoleEq.h"
#include "dsp/filters/CutFilter.h"
#include "dsp/output/BrickwallLimiter.h"
#include "dsp/output/DryDelayLine.h"
#include "dsp/output/WidthStage.h"
#include "dsp/oversampling/OversampledSection.h"
#include "processor/engine/MeterReadings.h"
#include "processor/parameters/StripSettings.h"

#include <cstdint>
#include <optional>

// The whole signal chain beneath the plug-in: input gain, cut filters, console EQ, the oversampled
// compressor and tape section, transient shaper, width, limiter, output gain and the faded,
// latency-matched bypass, run in chunks of 32 samples, with the section fades, the non-finite guard
// and the meter readings. It knows nothing of hosts or parameters: each block it is given plain
// settings (made by the parameter intake) and the audio. Real-time safe after prepare.
class StripEngine
{
public:
    static constexpr int chunkSize = 32;

    // The sample rates the chain is designed for and sizes its delay lines for. A host's rate
    // outside them (or not a rate at all) is refused before anything is prepared.
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 768000.0;
    static bool supportsSampleRate(double rate)
    {
        return rate >= lowestSampleRate && rate <= highestSampleRate;
    }

    // The largest input sample taken as it is: +60 dBFS, far above any real signal yet well inside
    // what the chain handles. Larger samples are limited to it and non-finite ones read as silence,
    // so that one damaged sample can neither silence the block nor leave a burst in the tail.
    static constexpr float inputCeiling = 1000.0f;

    // How long the chain may still sound after its input stops, beyond its latency: what a host or
    // an offline render runs on for, so that nothing is cut off.
    static constexpr double tailSeconds = 0.5;

    // Sets up every stage for the rate (one supportsSampleRate accepts) and channel count (1 or 2) and starts
    // them from cleared state at the given settings, with every ramp at its target. widthMode is
    // WidthStage's. Returns the latency in samples: the oversampled section's and the limiter's exact delays.
    int prepare(double sampleRate, int numChannels, WidthStage::Mode widthMode,
                const StripSettings& settings);

    // Clears all audio state, so nothing given before comes out after. Real-time safe.
    void reset();

    // Stands the chain where prepare with these settings leaves it (cleared, every ramp and fade
    // at its target), without preparing anything again. Real-time safe.
    void restart(const StripSettings& settings);

    // Processes numSamples in place on numChannels (at most the prepared count). Input samples are
    // first kept finite and within inputCeiling, for the chain and the bypass alike. A timeline jump
    // places the tape's wow and flutter at that host sample first. Returns false when a non-finite
    // value reached the output: the block is then silent and the chain cleared.
    bool process(const StripSettings& settings, float* const* channels, int numChannels, int numSamples,
                 std::optional<std::int64_t> timelineJump = std::nullopt);

    // The width stage's mode the environment asks for: its allpass mode when OLVENMARK_WIDTH is
    // "allpass" (any case), else normal. The one place the variable is read; whoever prepares an
    // engine (the plug-in at every prepare, the render tool once per render) asks here, off the
    // audio thread, since reading the environment allocates.
    static WidthStage::Mode widthModeFromEnvironment();

    // Valid after prepare.
    int latencySamples() const { return latency; }

    // Zeroes the compressor's reading, for when the host stops processing.
    void clearGainReductionReading();

    // Written at the end of every block (the band readings after every chunk), polled by the meters.
    MeterReadings readings;

private:
    void applySettings(const StripSettings& settings, Transition transition);
    void publishBandReadings();

    double sampleRate = 44100.0;
    int numChannels = 2;
    WidthStage::Mode widthMode = WidthStage::Mode::normal;
    int latency = 0;

    juce::SmoothedValue<float> inputGain, outputGain, bypassMix, tapeOnFade;

    TransientShaper transientShaper;
    CutFilter lowCutFilter{CutFilter::Kind::lowCut};
    CutFilter highCutFilter{CutFilter::Kind::highCut};
    ConsoleEq consoleEq;
    OversampledSection oversampledSection;
    WidthStage widthStage;
    BrickwallLimiter limiter;

    DryDelayLine dryDelay;
    float dryChunk[2][chunkSize] = {};
};
