#pragma once

#include "dsp/Transition.h"
#include "dsp/filters/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The tape bias control's tone, after the tape machine at the oversampled rate. Under-bias adds
// even harmonics around the running mean square and darkens; over-bias only darkens, by blending
// toward a 7 kHz one-pole low-pass. The section's tapeOn ramp fades it with the tape; the tape mix
// does not scale it. A change of bias glides over 20 ms (the stage's own ramp, at the host rate): a
// step would switch
// the harmonics and the darkening on or off mid-cycle, a click with a low-frequency tail. At a bias of
// (nearly) 0, or with the tape off, the signal passes untouched while the stage's mean-square and low-pass
// trackers keep running, so that moving the bias away from 0 or switching the tape on starts from the
// signal's current level instead of from silence.
//
// The even part, the square of the signal less its running mean square, follows every change of the
// programme's level: the mean square lags the square by some 20 ms, so a note's onset (or a louder
// tape after a change of drive or bias) left a low-frequency step of up to -30 dBFS in what the stage
// added. That part alone, and only it, goes through a steep high-pass (eighth-order Butterworth at
// 100 Hz) before it joins the signal: the harmonics it adds lie at twice the input's frequencies and
// above, so those of a 100 Hz tone (200 Hz and up) move by less than 0.01 dB, while the
// level-following step below 40 Hz drops by 60 dB and more. The input's own low end never passes
// the filter.
class TapeBiasStage
{
public:
    static constexpr int maxChannels = 2;

    struct Settings
    {
        double bias = 0.0; // -1 (under) .. 1 (over)
    };

    // The bias ramp runs at the host rate, the audio at oversamplingFactor times it.
    void prepare(double hostRate, int oversamplingFactor);
    // Clears both trackers and the even part's high-pass; only for a full reset of the chain, since
    // they never hold stale state.
    void reset();

    void setSettings(const Settings& settings, Transition transition)
    {
        moveRamp(bias, settings.bias, transition);
    }

    // In place on m oversampled samples (a whole number of host samples), advancing the bias ramp
    // by m / oversamplingFactor host samples; the bias glides linearly across the call, like the
    // tapeOn ramp from tapeOnStart to tapeOnEnd.
    void process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

    static bool isActive(double biasStart, double biasEnd, float tapeOnStart, float tapeOnEnd)
    {
        auto away = [](double bias) { return bias > 1e-4 || bias < -1e-4; };
        return (away(biasStart) || away(biasEnd)) && (tapeOnStart > 0.0f || tapeOnEnd > 0.0f);
    }

    static constexpr double evenHighPassHz = 100.0;
    static constexpr int evenHighPassSections = 4;

private:
    // The high-pass still rings with even part added before the bias returned to 0.
    bool evenPartRinging() const;

    // process() with the bias's values at the ends of the call.
    void run(float* const* channels, int numChannels, int m, double biasStart, double biasEnd,
             float tapeOnStart, float tapeOnEnd);

    int factor = 4;
    juce::SmoothedValue<double> bias; // gliding over 20 ms

    double meanSquareCoefficient = 0.0; // 8 Hz
    double lowPassCoefficient = 0.0;    // 7 kHz
    double meanSquare[maxChannels] = {};
    double lowPass[maxChannels] = {};
    BiquadCoefficients evenHighPass[evenHighPassSections];
    SecondOrderState<double> evenState[maxChannels][evenHighPassSections];
};
