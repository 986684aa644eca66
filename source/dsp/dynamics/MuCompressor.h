#pragma once

#include "dsp/dynamics/CompressorRamps.h"
#include "dsp/filters/FilterDesign.h"

// The vari-mu character of the compressor, run at the oversampled rate. A feedback design: the
// detector listens to the compressor's own previous output through a 35 Hz high-pass. The over
// (how far the detected level is above the threshold) passes a softplus knee, is held for 20 ms
// after every rise and then recovers at a rate set by the release; for long releases a slow state
// pulls the fast one toward it, so short peaks recover quickly and long compression slowly. The
// gain reduction steepens with the over and saturates at 40 dB. Even harmonics grow with the gain
// reduction, and the low end thins as it grows.
class MuCompressor
{
public:
    struct Settings
    {
        double attackSeconds = 0.0002;
        double releaseSeconds = 0.3;
    };

    void prepare(double oversampledRate);
    void reset();

    // The time constants follow at once: the detector has no ramps of its own to glide them.
    void setSettings(const Settings& settings);

    // The controls over the next call (set before each one). The ratio runs as its factor over 4:1
    // (1 at 4:1), gliding linearly like the others.
    void setRamps(const CompressorRamps& ramps);

    // In place on m oversampled samples of one or two channels. Returns the largest gain reduction
    // (dB) times the mix of the call.
    double process(float* const* channels, int numChannels, int m);

    double currentGainReductionDb() const { return lastGainReductionDb; }

private:
    void updateTimeConstants(double attack, double release);

    // process() for one channel (T = double) or two side by side (T = DoublePair).
    template <typename T> double run(float* const* channels, int m);

    // The gain for an envelope and ratio factor; kept while both hold (through a hold, or at rest).
    struct GainFor
    {
        double envelope = -1.0, factor = 0.0;
        double gainReductionDb = 0.0, gain = 1.0, thinning = 1.0;
    };
    GainFor gainFor;

    // The detected peak below which the target stays at or under the envelope, for an envelope
    // and threshold.
    static double attackPeak(double envelope, double threshold);
    void releaseEnvelopes();

    // attackPeak() for an envelope a little below the present one: no attack can start below that
    // peak while the envelope stays within [envelope, highestEnvelope] at the same threshold.
    struct AttackFloor
    {
        double threshold = 0.0, envelope = 1.0, highestEnvelope = -1.0, peak = 0.0;
    };
    AttackFloor attackFloor;

    Settings settings;
    CompressorRamps ramps;
    double ratioFactorStart = 1.0;
    double ratioFactor = 1.0;
    double sampleRate = 192000.0;
    double attackCoefficient = 0.0;
    double releaseRate = 0.0;
    double couplingRate = 0.0;
    double slowFollowRate = 0.0;
    double slowAmount = 0.0;
    double overEnvelope = 0.0;
    double slowEnvelope = 0.0;
    int holdSamples = 0;
    int holdCounter = 0;
    float previousOutput[2] = {0.0f, 0.0f};
    double lastGainReductionDb = 0.0;

    FirstOrderSection lowBandFilter[2], colourFilter[2], dcBlocker[2], lowCutFilter[2];
    BiquadSection sidechainFilter[2], topFilter[2];
    double thinningInput[2] = {0.0, 0.0}, thinningOutput[2] = {0.0, 0.0};
};
