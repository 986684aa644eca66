#pragma once

#include "dsp/dynamics/Compressor.h"
#include "dsp/oversampling/HalfBandOversampler.h"
#include "dsp/tape/TapeBiasStage.h"
#include "dsp/tape/TapeMachine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>

// The part of the chain that runs at four times the host rate: each chunk is upsampled, run through
// the compressor (dynamics/Compressor: its controls, character and makeup), the tape machine
// and the tape bias stage, and downsampled again.
//
// The up and down filters are linear phase, so the round trip is a pure delay within their ripple.
// Their delay is not a whole number of host samples (it ends in half a sample), and the section
// makes up the rest inside the oversampled domain, as extra whole oversampled samples of the tape
// line's centre delay, so that the section's delay, and with it the plug-in's latency, is exact
// without a fractional-delay filter smearing the top octave.
class OversampledSection
{
public:
    static constexpr int maxChunk = 32;
    static constexpr int factor = HalfBandOversampler::factor;

    // The framework's maximum-quality settings for 4x: the first stage, next to the host rate, has
    // the narrower transitions.
    static constexpr HalfBandOversampler::StageDesign firstStage{0.05f, -90.0f, 0.06f, -75.0f};
    static constexpr HalfBandOversampler::StageDesign secondStage{0.10f, -80.0f, 0.12f, -65.0f};

    void prepare(double hostRate, int numChannels, int tapeDelaySamples);
    void reset();

    // The host's transport started (or jumped) at this host sample of its timeline: the tape's
    // wow and flutter take the phase they have there, so a render from that position is the same
    // whatever played before it. A position before the timeline's start (a pre-roll) counts too.
    // Positions beyond some thousand years either way are held there, so the oversampled position
    // cannot overflow.
    void seekTimeline(std::int64_t hostSample)
    {
        constexpr std::int64_t farthest = std::int64_t{1} << 53;
        tape.seekModulation(factor * std::clamp(hostSample, -farthest, farthest));
    }

    void setCompressorSettings(const Compressor::Settings& settings, Transition transition)
    {
        compressor.setSettings(settings, transition);
    }
    void setTapeSettings(const TapeMachine::Settings& settings, Transition transition)
    {
        tape.setSettings(settings, transition);
        biasStage.setSettings({settings.bias}, transition);
    }

    // The tape was switched on from fully off: it starts from cleared filter states. The bias
    // stage's trackers have kept following the signal while the tape was off, so they hold no stale
    // history and carry on.
    void restartTape() { tape.resetFilters(); }

    // In place on n <= 32 host samples; returns the chunk's compressor gain reduction in dB.
    float process(float* const* channels, int numChannels, int n, float tapeOnStart, float tapeOnEnd);

    // The whole section's delay in host samples: the oversampler's round trip with its alignment
    // plus the tape stage's delay. Valid after prepare.
    int latencySamples() const { return latency; }

    // Oversampled samples added to the tape line's centre delay to align the round trip (0 .. 3).
    int alignmentSamples() const { return alignment; }

private:
    // One stretch of a call that lies within one period of the compressor's makeup grid.
    float processPiece(float* const* channels, int numChannels, int n, float tapeOnStart, float tapeOnEnd);

    HalfBandOversampler oversampler;
    float work[2][factor * maxChunk] = {};
    int alignment = 0;
    int latency = 0;

    Compressor compressor;
    TapeMachine tape;
    TapeBiasStage biasStage;
};
