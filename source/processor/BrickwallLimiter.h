#pragma once

#include <vector>

// Lookahead peak limiter at the host rate. Every sample is delayed by the lookahead L; the gain
// each stored sample needs drops instantly, recovers with a 60 ms time constant, and a moving
// average over the L + 1 samples of the window turns the instant attack into a ramp as long as the
// lookahead. A final clamp keeps every output sample within the ceiling. Switched off, the limiter
// still delays by exactly L samples so the latency never changes.
class BrickwallLimiter
{
public:
    static constexpr int maxChannels = 2;

    void prepare(double sampleRate);
    void reset();

    // Ceiling in dB (10^(dB/20) above -100 dB, else silence); called by the processor each block.
    void setLimitDb(float limitDb);
    void setActive(bool shouldBeActive) { active = shouldBeActive; }

    // In place on one or two channels, n samples. Raises maxGainReductionDb (0 or positive) to the
    // chunk's largest gain reduction when that is larger.
    void process(float* const* channels, int numChannels, int n, float& maxGainReductionDb);

    int lookahead() const { return lookaheadSamples; }
    float ceiling() const { return ceilingGain; }
    bool isActive() const { return active; }

private:
    int lookaheadSamples = 1;
    std::vector<float> delay[maxChannels];
    std::vector<float> requiredGain;
    std::vector<float> gainHistory;
    double gainSum = 2.0;
    float gain = 1.0f;
    int writeIndex = 0;
    float releaseCoefficient = 0.0f;
    float ceilingGain = 1.0f;
    bool active = false;
};
