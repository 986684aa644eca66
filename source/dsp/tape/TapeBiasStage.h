#pragma once

// The tape bias control's tone, after the tape machine at the oversampled rate. Under-bias adds
// even harmonics around the running mean square and darkens; over-bias only darkens, by blending
// toward a 7 kHz one-pole low-pass. The section's tapeOn ramp fades it with the tape; the tape mix
// does not scale it. A change of bias glides over 20 ms (the section's ramp): a step would switch
// the harmonics and the darkening on or off mid-cycle, a click with a low-frequency tail. At a bias of
// (nearly) 0, or with the tape off, the signal passes untouched while the stage's mean-square and low-pass
// trackers keep running, so that moving the bias away from 0 or switching the tape on starts from the
// signal's current level instead of from silence.
class TapeBiasStage
{
public:
    static constexpr int maxChannels = 2;

    void prepare(double oversampledRate);
    // Clears both trackers; only for a full reset of the chain, since they never hold stale state.
    void reset();

    // bias -1 .. 1, gliding linearly from biasStart to biasEnd over the call, like the tapeOn ramp
    // from tapeOnStart to tapeOnEnd; in place on m oversampled samples.
    void process(float* const* channels, int numChannels, int m, double biasStart, double biasEnd,
                 float tapeOnStart, float tapeOnEnd);

    static bool isActive(double biasStart, double biasEnd, float tapeOnStart, float tapeOnEnd)
    {
        auto away = [](double bias) { return bias > 1e-4 || bias < -1e-4; };
        return (away(biasStart) || away(biasEnd)) && (tapeOnStart > 0.0f || tapeOnEnd > 0.0f);
    }

private:
    double meanSquareCoefficient = 0.0; // 8 Hz
    double lowPassCoefficient = 0.0;    // 7 kHz
    double meanSquare[maxChannels] = {};
    double lowPass[maxChannels] = {};
};
