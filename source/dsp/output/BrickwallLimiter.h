#pragma once

#include "dsp/Transition.h"
#include "dsp/output/RunningMinimum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Lookahead peak limiter at the host rate. Every sample is delayed by the lookahead L; the gain
// each stored sample needs drops instantly, recovers with a 60 ms time constant, and a moving
// average over the L + 1 samples of the window turns the instant attack into a ramp as long as the
// lookahead. A final clamp keeps every output sample within the ceiling. Switched off, the limiter
// still delays by exactly L samples so the latency never changes.
//
// Automation of the limit never clicks and never lets a sample past the ceiling in force:
// - the ceiling belongs to the samples that enter while it is set, and travels with them through
//   the delay, so a sample leaves clamped to the ceiling its gain was computed for (like every
//   other control of the strip, a change takes effect on the audio it was made against);
// - a changed ceiling glides multiplicatively over 20 ms, so the gain follows it smoothly;
// - switching on glides down from the off ceiling; the samples already stored entered with no
//   ceiling and leave without one;
// - switching off first glides the ceiling to the off value, then lifts it and lets the gain
//   recover with its release; only when the whole window is back at unity does the limiter drop
//   out into the pure delay.
class BrickwallLimiter
{
public:
    static constexpr int maxChannels = 2;
    static constexpr double glideSeconds = 0.020;

    void prepare(double sampleRate);

    // Clears the signal and gain state. With an empty delay line nothing needs a glide, so the
    // ceiling and the on/off state jump to the last requested ones.
    void reset();

    struct Settings
    {
        // The ceiling 10^(dB/20) above -100 dB, else silence. A limit above offAboveDb switches
        // the limiter off: the knob's top end is its off position.
        float limitDb = 0.0f;
    };
    static constexpr float offAboveDb = -0.05f;

    // Called each block; a jump takes the ceiling and the on/off state at once instead of gliding.
    void setSettings(const Settings& settings, Transition transition);

    // In place on one or two channels, n samples. Returns the chunk's largest gain reduction in dB
    // (0 or positive).
    float process(float* const* channels, int numChannels, int n);

    int lookahead() const { return lookaheadSamples; }
    // The requested ceiling (linear), which the ceiling in force glides to.
    float ceiling() const { return targetCeiling; }
    bool isActive() const { return requestedActive; }
    // True while the gain still differs from unity or a ceiling is in force; false means the
    // limiter is a pure delay.
    bool isEngaged() const { return !idle; }

private:
    void beginChunk();
    void glideTo(float target);

    int lookaheadSamples = 1;
    int windowSize = 2;
    std::vector<float> delay[maxChannels];
    // The ceiling each stored sample is held to; infinite while no ceiling is in force.
    std::vector<float> sampleCeiling;
    RunningMinimum requiredGain;
    std::vector<float> gainHistory;
    double gainSum = 2.0;
    float gain = 1.0f;
    int writeIndex = 0;
    float releaseCoefficient = 0.0f;

    float targetCeiling = 1.0f;
    bool requestedActive = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> ceilingGlide{1.0f};
    // A ceiling is in force for the samples now entering.
    bool engaged = false;
    // Not engaged and the whole window at unity gain: the pure-delay path.
    bool idle = true;
    // Consecutive samples, since the ceiling was lifted, whose gain was exactly 1.
    int unityRun = 0;
};
