#pragma once

#include "dsp/dynamics/FetCompressor.h"
#include "dsp/dynamics/MuCompressor.h"
#include "dsp/oversampling/HalfBandOversampler.h"
#include "dsp/tape/TapeBiasStage.h"
#include "dsp/tape/TapeMachine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cstdint>

// The part of the chain that runs at four times the host rate: each chunk is upsampled, run through
// the compressor (MU or FET, crossfaded over 20 ms when the character changes), the tape machine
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

    // The compressor controls as the intake hands them over once per host block.
    struct CompressorParameters
    {
        bool on = true;
        bool fet = false;
        float thresholdDb = 0.0f;
        float makeupGain = 1.0f; // linear
        float ratio = 4.0f;      // 1.5 .. 20
        float mix = 1.0f;        // 0 .. 1
        double attackSeconds = 0.0002;
        double releaseSeconds = 0.3;
    };

    // The tape controls as the intake hands them over once per host block.
    struct TapeParameters
    {
        double type = 2.0;       // tape type position 0 .. 3
        double saturation = 0.2; // 0 .. 1; the drive is this times TapeMachine::driveScale(bias)
        double wowFlutter = 0.0; // 0 .. 1
        double mix = 1.0;        // 0 .. 1
        double bias = 0.0;       // -1 .. 1
        bool restart = false;    // the tape was switched on from fully off: start from cleared states
    };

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

    // snap jumps every ramp (and the ratio) to its target; without it they glide.
    void setCompressorParameters(const CompressorParameters& parameters, bool snap);
    void setTapeParameters(const TapeParameters& parameters, bool snap);

    // In place on n <= 32 host samples; returns the chunk's compressor gain reduction in dB.
    float process(float* const* channels, int numChannels, int n, float tapeOnStart, float tapeOnEnd);

    // The whole section's delay in host samples: the oversampler's round trip with its alignment
    // plus the tape stage's delay. Valid after prepare.
    int latencySamples() const { return latency; }

    // Oversampled samples added to the tape line's centre delay to align the round trip (0 .. 3).
    int alignmentSamples() const { return alignment; }

    float smoothedRatio() const { return ratio; }
    float automaticMakeupGain() const { return autoMakeupGain; }

private:
    // The automatic makeup for a threshold and the recent average gain reduction (linear).
    static float automaticMakeupFor(float thresholdDb, float averageGainReductionDb);

    // The ratio glide: the same time constant as a 0.35 step per 512-sample block at 48 kHz,
    // independent of the host's block size.
    void advanceRatio(int n);

    // One stretch of a call that lies within one period of the makeup grid.
    float processPiece(float* const* channels, int numChannels, int n, float tapeOnStart, float tapeOnEnd);

    float runCompressor(float* const* up, int numChannels, int m);

    HalfBandOversampler oversampler;
    float work[2][factor * maxChunk] = {};
    int alignment = 0;
    int latency = 0;
    double hostRate = 48000.0;

    juce::SmoothedValue<float> compressorOn, threshold, makeup, mode, mix;
    float ratio = 4.0f, ratioTarget = 4.0f;
    float ratioStart = 4.0f;
    double ratioLogPerSample = 0.0;
    int ratioCoefficientLength = 0;
    float ratioCoefficient = 0.0f;
    double attackSeconds = 0.0002, releaseSeconds = 0.3;

    MuCompressor mu;
    FetCompressor fet;
    std::array<std::array<float, maxChunk * factor>, 2> crossfadeBuffers{};
    float lastGainReductionDb = 0.0f;
    float averageGainReductionDb = 0.0f;
    float autoMakeupGain = 1.0f;

    // The fixed grid of the automatic makeup: host samples into the current 32-sample period, the
    // makeup at its start and end, the period's largest reduction so far, and the average's
    // coefficient for one period.
    int periodPosition = 0;
    float periodMakeupStart = 1.0f, periodMakeupEnd = 1.0f;
    float periodReductionDb = 0.0f;
    float averageCoefficient = 0.0f;

    // Values of the current chunk, shared between the steps before and after upsampling.
    float mixStart = 0.0f, mixEnd = 0.0f;
    float thresholdStart = 0.0f, thresholdEnd = 0.0f;
    float makeupStart = 1.0f, makeupEnd = 1.0f;
    float modeStart = 0.0f, modeEnd = 0.0f;

    TapeMachine tape;
    TapeBiasStage biasStage;
    juce::SmoothedValue<double> tapeBias; // -1 .. 1, gliding over 20 ms
};
