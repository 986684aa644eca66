#pragma once

#include "dsp/filters/FilterDesign.h"
#include "dsp/tape/TapeHysteresis.h"
#include "dsp/tape/TapeTypeProfile.h"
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

    // The smoothed parameters, in the order of the profile table, plus drive, modulation depth and mix,
    // then the two factors of the drive. driveDb is not smoothed itself: it follows from the
    // saturation's drive, gliding over 25 ms like the rest, times the bias's scale, gliding over 250 ms
    // (see biasDriveScale).
    enum Smoothed
    {
        emphasisTime,
        levelReferenceDb,
        bumpFrequency,
        bumpGainDb,
        bumpQ,
        lowCutFrequency,
        dipFrequency,
        dipGainDb,
        highCutFrequency,
        speedFactor,
        reversibility,
        airShelfFrequency,
        airShelfGainDb,
        driveDb,
        wowDepth,
        mix,
        saturationDrive,
        biasDriveScale,
        numSmoothed
    };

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
        return std::clamp(tapeSaturation * 0.01 * driveScale(bias), 0.0, 1.0);
    }
    static double driveScale(double bias) { return 1.0 - (bias < 0.0 ? 0.5 * bias : 0.4 * bias); }

    // Once per host block: tape type position 0 .. 3, the drive as saturation 0 .. 1 times the bias's
    // scale (driveScale), wow and flutter and mix as 0 .. 1. snap jumps to the targets and designs at
    // once; otherwise the machine glides. The bias's scale glides over 250 ms instead of 25 ms: the
    // bias knob moves the drive by up to 50 %, and a quick change of drive steps the tape's level and
    // its offsets, which the DC blocker and the bias stage's mean-square tracker turn into a
    // low-frequency thump; spread over 250 ms it stays well below hearing.
    void setParameters(double tapeType, double saturation01, double biasScale, double wowFlutter01,
                       double mix01, bool snap);
    // The same with the drive as one value 0 .. 1 (the bias's scale at 1).
    void setParameters(double tapeType, double drive01, double wowFlutter01, double mix01, bool snap)
    {
        setParameters(tapeType, drive01, 1.0, wowFlutter01, mix01, snap);
    }

    // Wow and flutter as they are `samples` oversampled samples after a reset at the present speed.
    void seekModulation(std::int64_t samples) { wow.seek(samples, now[speedFactor]); }

    // In place on m oversampled samples; the tapeOn ramp runs from tapeOnStart to tapeOnEnd.
    void process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

    // The same one channel at a time in scalar doubles; process() runs the two channels of a stereo
    // signal side by side with exactly these results.
    void processScalar(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd);

    // The same with the standard library's tanh throughout, the hysteresis rate and the stages'
    // divisions written plainly: the reference that the fast path is checked against (a few float
    // ulp apart).
    void processWithLibraryTanh(float* const* channels, int numChannels, int m, float tapeOnStart,
                                float tapeOnEnd);

    double current(Smoothed which) const { return now[which]; }
    double target(Smoothed which) const { return goal[which]; }
    bool isGliding() const { return pending; }
    int centreDelay() const { return static_cast<int>(wow.centreDelay()); }

    const BiquadCoefficients& highCut() const { return highCutFilter; }
    double hysteresisGain() const { return fieldGain; }
    double magnetisation(int channel) const { return hysteresis[channel].magnetisation; }

private:
    // One channel at a time: with fastPath the fast tanh, hysteresis rate and reciprocals (the paired
    // paths' results), otherwise tanhOf throughout and the hysteresis rate and divisions as written
    // plainly.
    template <typename Tanh>
    void run(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd, Tanh tanhOf,
             bool fastPath);

    // The two channels side by side, stage by stage over up to stageLength samples: the line reads for
    // the whole stage first, then the non-recursive saturation curves run over many samples at once,
    // and only the hysteresis and the filters' recursions stay sample by sample. Every operation is
    // the one of run() with the fast tanh, in the same order, so the results are the same bits.
    //
    // A settled stage finds its ramp and delays in settledDelays() and runs with one set of values;
    // a gliding one smooths and designs sample by sample in glide(), which keeps each sample's values,
    // and runs the same stages with those.
    template <typename Values>
    void runStages(float* const* channels, int first, int count, const Values& values);

    // The tapeOn ramp of a stage's samples into the stage buffers.
    void rampOf(int first, int count, int m, float tapeOnStart, float tapeOnEnd);

    // The line's delays for a settled stage into the stage buffers.
    void settledDelays(int count);

    // Smooths and designs before each sample of a gliding stage, keeping the values that move in the
    // glide buffers and the line's delays in the stage buffers; stops after the sample on which the
    // glide settles and returns the number of samples done.
    int glide(int count);

    // Writes the stage's input to the line and reads it at the stage's delays and at the centre.
    void readLine(float* const* channels, int first, int count);

    struct SettledValues;
    struct GlidingValues;

    void smooth();
    void design();

    double sampleRate = 192000.0;
    double now[numSmoothed] = {};
    double goal[numSmoothed] = {};
    double smoothingCoefficient = 0.0; // 25 ms
    double biasDriveCoefficient = 0.0; // 250 ms
    bool pending = false;

    // The rate and parameter values the coefficients were last designed from: a glide redesigns
    // only the sections whose parameters moved since (most settle well before the others).
    double designedRate = 0.0;
    double designedFrom[numSmoothed] = {};

    // Powers kept from the last design for the parameters that did not move since: the peaks'
    // amplitudes, the operating level's gain u, the drive's gain v and v^0.6.
    double bumpAmplitude = 1.0, dipAmplitude = 1.0;
    double levelGain = 1.0, driveGain = 1.0, shapedDriveGain = 1.0;

    // Coefficients.
    BiquadCoefficients preEmphasis, deEmphasis, lowCutFilter, bumpFilter, dipFilter, highCutFilter, airShelf,
        outputBand, inputBand, dcBlocker;
    double inputDrive = 1.0;
    double fieldGain = 1.0; // hysteresisGain
    float outputGain = 1.0f;

    // States per channel.
    struct ChannelState
    {
        FirstOrderState<double> inputBand, preEmphasis, deEmphasis, airShelf, outputBand, dcBlocker;
        SecondOrderState<double> lowCut, bump, dip, highCut;
    };
    ChannelState states[maxChannels];
    TapeHysteresis hysteresis[maxChannels];

    WowFlutter wow;

    // Work space of runStages(), both channels interleaved (left, right) per sample.
    static constexpr int stageLength = 128;
    struct StageBuffers
    {
        double first[2 * stageLength];
        double second[2 * stageLength];
        double third[2 * stageLength];
        double expStart[2 * stageLength]; // the hysteresis' field terms for one sub-step
        double expMiddle[2 * stageLength];
        double dry[2 * stageLength];
        double ramp[stageLength];
        float delay[stageLength];
    };
    StageBuffers stage;

    // What a glide moves, kept per sample of a stage by glide().
    struct GlideBuffers
    {
        double speedFactor[stageLength];
        double wowDepth[stageLength];
        double inputDrive[stageLength];
        double fieldGain[stageLength];
        double reversibility[stageLength];
        double mix[stageLength];
        float outputGain[stageLength];
        BiquadCoefficients preEmphasis[stageLength], deEmphasis[stageLength], lowCutFilter[stageLength],
            bumpFilter[stageLength], dipFilter[stageLength], highCutFilter[stageLength],
            airShelf[stageLength];
    };
    GlideBuffers kept;
};
