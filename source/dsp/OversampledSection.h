#pragma once

#include "FetCompressor.h"
#include "MuCompressor.h"
#include "TapeBiasStage.h"
#include "TapeMachine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// The part of the chain that runs at four times the host rate: each chunk is upsampled with the
// processor's oversampler, run through the compressor (MU or FET, crossfaded over 20 ms when the
// character changes), the tape machine and the tape bias stage, and downsampled again.
class OversampledSection
{
public:
    static constexpr int maxChunk = 32;
    static constexpr int factor = 4;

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
        double drive = 0.2;      // 0 .. 1, from saturation and bias (TapeMachine::driveAmount)
        double wowFlutter = 0.0; // 0 .. 1
        double mix = 1.0;        // 0 .. 1
        double bias = 0.0;       // -1 .. 1
        bool restart = false;    // the tape was switched on from fully off: start from cleared states
    };

    // The oversampler belongs to the processor, which rebuilds it on every prepare.
    void prepare(juce::dsp::Oversampling<float>& oversampler, double oversampledRate, int tapeDelaySamples);
    void reset();

    // snap jumps every ramp (and the ratio) to its target; without it they glide.
    void setCompressorParameters(const CompressorParameters& parameters, bool snap);
    void setTapeParameters(const TapeParameters& parameters, bool snap);

    // In place on n <= 32 host samples; returns the chunk's compressor gain reduction in dB.
    float process(float* const* channels, int numChannels, int n, float tapeOnStart, float tapeOnEnd);

    float smoothedRatio() const { return ratio; }
    float automaticMakeupGain() const { return autoMakeupGain; }

private:
    // The automatic makeup for a threshold and the recent average gain reduction (linear).
    static float automaticMakeupFor(float thresholdDb, float averageGainReductionDb);

    // The ratio glide: the same time constant as a 0.35 step per 512-sample block at 48 kHz,
    // independent of the host's block size.
    void advanceRatio(int n);

    float runCompressor(float* const* up, int numChannels, int m);

    juce::dsp::Oversampling<float>* oversampling = nullptr;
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

    // Values of the current chunk, shared between the steps before and after upsampling.
    float mixStart = 0.0f, mixEnd = 0.0f;
    float thresholdStart = 0.0f, thresholdEnd = 0.0f;
    float makeupStart = 1.0f, makeupEnd = 1.0f;
    float modeStart = 0.0f, modeEnd = 0.0f;

    TapeMachine tape;
    TapeBiasStage biasStage;
    double tapeBias = 0.0;
};
