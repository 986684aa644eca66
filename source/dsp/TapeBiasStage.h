#pragma once

// The tape bias control's tone, after the tape machine at the oversampled rate. Under-bias adds
// even harmonics around the running mean square and darkens; over-bias only darkens, by blending
// toward a 7 kHz one-pole low-pass. The section's tapeOn ramp fades it with the tape; the tape mix
// does not scale it. At a bias of (nearly) 0 it is skipped entirely.
class TapeBiasStage
{
public:
    static constexpr int maxChannels = 2;

    void prepare(double oversampledRate);
    void reset();

    // bias -1 .. 1; in place on m oversampled samples, the tapeOn ramp running from tapeOnStart to
    // tapeOnEnd over the call.
    void process(float* const* channels, int numChannels, int m, double bias, float tapeOnStart,
                 float tapeOnEnd);

    static bool isActive(double bias, float tapeOnStart, float tapeOnEnd)
    {
        return (bias > 1e-4 || bias < -1e-4) && (tapeOnStart > 0.0f || tapeOnEnd > 0.0f);
    }

private:
    double meanSquareCoefficient = 0.0; // 8 Hz
    double lowPassCoefficient = 0.0;    // 7 kHz
    double meanSquare[maxChannels] = {};
    double lowPass[maxChannels] = {};
};
