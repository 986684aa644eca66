#pragma once

#include "dsp/Transition.h"
#include "dsp/tape/TapeDesign.h"
#include "dsp/tape/TapeStages.h"
#include "dsp/tape/WowFlutter.h"

#include <algorithm>
#include <cstdint>

// The tape stage at the oversampled rate: an input stage that saturates the low end, record
// pre-emphasis, Jiles-Atherton hysteresis, playback de-emphasis, the head's response (low roll-off,
// head bump, the dip above it, high-frequency loss, air shelf), a playback saturation stage and a
// DC blocker, blended with the dry signal by the tape mix.
//
// Whether the tape is on or off, every sample passes through the wow-and-flutter line, so the stage
// always adds the same fixed delay; the dry side of the mix reads the line at exactly its centre, so
// dry and tape stay aligned. Every parameter glides over 25 ms with per-sample redesigns while it
// moves; a settled machine designs nothing.
class TapeMachine
{
public:
    static constexpr int maxChannels = 2;

    // oversampledRate: four times the host rate; hostDelaySamples: the stage's delay in host samples;
    // alignmentSamples: oversampled samples added to that delay so that the oversampled section as a
    // whole delays by a whole number of host samples.
    void prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples = 0);

    // The line, the modulation and every filter and hysteresis state.
    void reset();

    // Filter and hysteresis states only (the tape switched on from fully off); the line keeps
    // delaying, and coefficients and parameters stay.
    void resetFilters();

    // The drive 0 .. 1 from tapeSaturation (0 .. 100) and the bias (-1 .. 1): under-bias raises the
    // drive by up to 50 %, over-bias lowers it by up to 40 %.
    static double driveAmount(double tapeSaturation, double bias)
    {
        return std::clamp(tapeSaturation * 0.01 * TapeDesign::driveScale(bias), 0.0, 1.0);
    }

    using Settings = TapeSettings;

    // Once per host block. A jump designs at once; a glide moves every parameter over 25 ms with
    // per-sample redesigns. The bias's scale glides over 250 ms instead: the bias knob moves the
    // drive by up to 50 %, and a quick change of drive steps the tape's level and its offsets, which
    // the DC blocker and the bias stage's mean-square tracker turn into a low-frequency thump;
    // spread over 250 ms it stays well below hearing.
    void setSettings(const Settings& settings, Transition transition)
    {
        parameters.setSettings(settings, transition);
    }

    // Wow and flutter as they are `samples` oversampled samples after a reset at the present speed.
    void seekModulation(std::int64_t samples) { wow.seek(samples, parameters.values().speedFactor); }

    // In place on m oversampled samples of one or two channels; the tapeOn ramp runs from
    // tapeOnStart to tapeOnEnd. Stereo runs the two channels side by side with exactly the results of
    // each channel alone.
    void process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

    double current(TapeDesign::Smoothed which) const { return parameters.current(which); }
    double target(TapeDesign::Smoothed which) const { return parameters.target(which); }
    bool isGliding() const { return parameters.isGliding(); }
    int centreDelay() const { return static_cast<int>(wow.centreDelay()); }

    const TapeValues& values() const { return parameters.values(); }
    double magnetisation(int channel) const { return hysteresis.magnetisation(channel); }

private:
    // Blocks of up to blockLength samples run stage after stage.
    static constexpr int blockLength = 128;

    // The tape switched fully off: the line alone, so that the delay stays.
    void processLineOnly(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

    // One channel (T = double) or two side by side (T = DoublePair), block by block. A settled
    // block runs with one set of values; a gliding one smooths and designs sample by sample in
    // glide(), which keeps each sample's values, and runs the same stages with those.
    template <typename T>
    void processBlocks(float* const* channels, int m, float tapeOnStart, float tapeOnEnd);
    template <typename T, typename Values>
    void runStages(float* const* channels, int first, int count, const Values& values);

    // The tapeOn ramp of a block's samples.
    void tapeOnRampOf(int first, int count, int m, float tapeOnStart, float tapeOnEnd);

    // Smooths and designs before each sample of a gliding block, keeping each sample's values and
    // the line's delays; stops after the sample on which the glide settles and returns the number
    // of samples done.
    int glide(int count);

    // Writes the block's input to the line and reads it at the block's delays and at the centre.
    template <typename T> void readLine(float* const* channels, int first, int count);

    struct SettledValues;
    struct GlidingValues;

    TapeDesign parameters;
    WowFlutter wow;
    TapeInputStage input;
    TapeEmphasis emphasis;
    TapeHysteresisStage hysteresis;
    TapeHeadResponse head;
    TapePlaybackStage playback;
    TapeDcBlocker dcBlocker;

    // A block's signal and work space, both channels interleaved (left, right) per sample.
    struct BlockBuffers
    {
        double signal[2 * blockLength];
        double dry[2 * blockLength]; // the line at its centre
        // The stages' work space, each named for what it holds.
        double driven[2 * blockLength];       // input stage: the driven signal
        double inputLowBand[2 * blockLength]; // and its low band
        double expStart[2 * blockLength];     // hysteresis: field terms of each sample's sub-step
        double expMiddle[2 * blockLength];
        double playbackLowBand[2 * blockLength]; // playback stage: the low band
        double playbackCurve[2 * blockLength];   // and its curve
        double tapeOnRamp[blockLength];
        float delay[blockLength];
    };
    BlockBuffers block;

    // What a glide moves, kept per sample of a block by glide().
    struct GlideBuffers
    {
        TapeValues values[blockLength];
        double speedFactor[blockLength];
        double wowDepth[blockLength];
    };
    GlideBuffers kept;
};
