#pragma once

#include "dsp/Transition.h"
#include "dsp/dynamics/FetCompressor.h"
#include "dsp/dynamics/MuCompressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The strip's compressor: the controls as they arrive once per host block, their ramps at the host
// rate, the choice of character (MU or FET, crossfaded over 20 ms when it changes), the ratio's glide
// and the automatic makeup, around the two characters that run on the oversampled signal.
//
// The ramps advance in host samples while the audio it processes is oversampled: a call covers n
// host samples, that is oversamplingFactor * n samples of audio.
class Compressor
{
public:
    // The automatic makeup moves on a fixed grid of this many host samples; a call must not cross
    // one of its steps (samplesToMakeupStep()).
    static constexpr int makeupPeriod = 32;
    static constexpr int maxOversampledSamples = 4 * makeupPeriod;

    // The compressor controls as the intake hands them over once per host block.
    struct Settings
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

    void prepare(double hostRate, int oversamplingFactor);

    // Both characters' states and the automatic makeup; the controls' ramps stay where they are.
    void reset();

    // A jump also takes the ratio at once and starts both characters from cleared state.
    void setSettings(const Settings& settings, Transition transition);

    // Host samples left before the automatic makeup's next step.
    int samplesToMakeupStep() const { return makeupPeriod - periodPosition; }

    // In place on oversamplingFactor * n oversampled samples of one or two channels, advancing the
    // ramps by n host samples (n <= samplesToMakeupStep()). Returns the gain reduction in dB.
    float process(float* const* oversampled, int numChannels, int n);

    float smoothedRatio() const { return ratio; }
    float automaticMakeupGain() const { return autoMakeupGain; }

private:
    // The automatic makeup for a threshold and the recent average gain reduction (linear).
    static float automaticMakeupFor(float thresholdDb, float averageGainReductionDb);

    // The ratio glide: the same time constant as a 0.35 step per 512-sample block at 48 kHz,
    // independent of the host's block size.
    void advanceRatio(int n);

    // The characters on m oversampled samples with the chunk's ramps, crossfaded while the choice
    // moves from modeStart to modeEnd (0 MU, 1 FET).
    float runCharacters(float* const* oversampled, int numChannels, int m, const CompressorRamps& ramps,
                        float modeStart, float modeEnd);

    int factor = 4;

    juce::SmoothedValue<float> compressorOn, threshold, makeup, mode, mix;
    float ratio = 4.0f, ratioTarget = 4.0f;
    float ratioStart = 4.0f;
    double ratioLogPerSample = 0.0;
    int ratioCoefficientLength = 0;
    float ratioCoefficient = 0.0f;

    MuCompressor mu;
    FetCompressor fet;
    std::array<std::array<float, maxOversampledSamples>, 2> crossfadeBuffers{};
    float lastGainReductionDb = 0.0f;
    float averageGainReductionDb = 0.0f;
    float autoMakeupGain = 1.0f;

    // The fixed grid of the automatic makeup: host samples into the current period, the makeup at
    // its start and end, the period's largest reduction so far, and the average's coefficient for
    // one period.
    int periodPosition = 0;
    float periodMakeupStart = 1.0f, periodMakeupEnd = 1.0f;
    float periodReductionDb = 0.0f;
    float averageCoefficient = 0.0f;
};
