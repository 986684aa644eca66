#pragma once

#include "dsp/Transition.h"
#include "dsp/filters/FilterDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One 12 dB/octave cut filter of the strip: the low cut (a Butterworth high-pass) or the high cut
// (a Butterworth low-pass). Its cutoff glides geometrically over 60 ms and the filter fades in and
// out over 20 ms by mixing the filtered signal with its input, so neither a knob move nor engaging
// it clicks. Fully disengaged it leaves the audio untouched.
class CutFilter
{
public:
    enum class Kind
    {
        lowCut,
        highCut
    };

    explicit CutFilter(Kind kind) : kind(kind) {}

    // Ramp lengths at the host rate.
    void prepare(double sampleRate);

    // Clears the section states and forces a redesign on the next chunk.
    void reset();

    struct Settings
    {
        float engage = 0.0f; // 0 (bypassed) .. 1 (fully filtered)
        float cutoffHz = 1000.0f;
        bool filtersOn = true; // the section switch: off disengages the filter whatever engage says
    };

    // Once per host block.
    void setSettings(const Settings& settings, Transition transition);

    // In place on one or two channels, n samples.
    void process(float* const* channels, int numChannels, int n);

    // Designed frequency for a cutoff: 10 Hz floor and 0.45 fs ceiling keep the design defined at
    // any host rate.
    double designFrequency(float cutoffHz) const;

    const BiquadCoefficients& coefficients() const { return coeffs; }
    float currentCutoff() const { return cutoff.getCurrentValue(); }
    float currentEngage() const { return engage.getCurrentValue(); }

    // No fade in progress and a target of 0: the filter is skipped.
    bool isIdleOff() const { return !engage.isSmoothing() && engage.getTargetValue() <= 0.0f; }

private:
    void redesign(float cutoffHz);

    Kind kind;
    double sampleRate = 44100.0;
    BiquadCoefficients coeffs;
    double s1[2] = {0.0, 0.0};
    double s2[2] = {0.0, 0.0};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoff{1000.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> engage{0.0f};
    float lastDesignedCutoff = 0.0f;
};
