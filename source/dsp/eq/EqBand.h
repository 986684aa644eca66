#pragma once

#include "dsp/Transition.h"
#include "dsp/filters/FilterDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One band of the console equaliser. The mid bands (Low Mid, High Mid) are bells with their own Q;
// the outer bands (Low, High) morph with one shape control from shelf to bell: a shelf whose Q
// rises from 0.7071 to 1.4, a crossfade into a bell, then a bell that narrows to Q 4. The High band
// starts one step earlier, as a first-order shelf crossfaded into the second-order one.
//
// Morphs between two filter shapes run both in two slots on the same input and crossfade their
// outputs. On leaving a morph region the filter that stays sounding moves into slotA together with
// its state, so no shape change ever restarts a filter that is being heard.
//
// In dynamic mode the band also cuts by itself: a band-pass detector at the band's frequency on the
// equaliser's input drives a 3:1 downward gain computer (at most 12 dB of cut) whose result is added
// to the band's static gain.
class EqBand
{
public:
    enum Index
    {
        low = 0,
        lowMid = 1,
        highMid = 2,
        high = 3
    };

    static constexpr int maxChunk = 32;

    struct Settings
    {
        float frequencyHz = 1000.0f;
        float gainDb = 0.0f;
        float shapeOrQ = 0.0f; // shape 0..1 for the outer bands, Q for the mid bands
        bool dynamicOn = false;
        float thresholdDb = 0.0f;
    };

    explicit EqBand(int index);

    // Ramp lengths and the rate-dependent constants; every ramp jumps to its target.
    void prepare(double sampleRate);

    // Clears every filter, detector and dynamic state and forces a redesign. The morph bookkeeping
    // and the coefficients stay.
    void reset();

    // Once per host block. restart: the equaliser is being switched on from fully off (or jumps to
    // its settings), so frequency and gain jump and the filters start from cleared state.
    void setSettings(const Settings& settings, Transition transition, bool restart);

    // The equaliser is fully off: its ramps advance, the dynamics are held at rest.
    void skipWhileOff(int n);

    // Start of a chunk of n samples: decides whether the band is dynamic and whether it needs
    // per-sample designs, and designs a static band once for the chunk.
    void beginChunk(int n);
    bool isDynamicThisChunk() const { return dynamicThisChunk; }
    bool designsPerSample() const { return perSampleThisChunk; }

    // One sample of the dynamic detector and gain computer on the equaliser's input (all channels).
    void detect(const float* const* channels, int numChannels, int sample);

    // Advances the ramps by steps and recomputes the coefficients when a design value has changed.
    void design(int steps);

    // design() in two halves, so that the caller can finish filtering with the old coefficients
    // first: advance() moves the ramps and tells whether new coefficients are due, redesign() makes
    // them.
    bool advance(int steps);
    void redesign();

    // The shape ramp is moving: a design may cross a morph region's edge and move a filter between
    // the slots, so the band must be filtered sample by sample in step with its designs.
    bool shapeMoving() const { return shape.isSmoothing(); }

    // One sample of one channel through the band.
    double process(int channel, double x)
    {
        double y = run(slotA, channel, x);
        if (morphAmount > 0.0f)
        {
            if (!slotBPrimed)
            {
                slotB.clear();
                slotBPrimed = true;
            }
            const double yB = run(slotB, channel, x);
            y += (yB - y) * morphAmount;
        }
        else
        {
            slotBPrimed = false;
        }
        return y;
    }

    // The same as process() for one sample of each of two channels, side by side.
    void processPair(double& left, double& right)
    {
        double yl = run(slotA, 0, left), yr = run(slotA, 1, right);
        if (morphAmount > 0.0f)
        {
            if (!slotBPrimed)
            {
                slotB.clear();
                slotBPrimed = true;
            }
            const double bl = run(slotB, 0, left), br = run(slotB, 1, right);
            yl += (bl - yl) * morphAmount;
            yr += (br - yr) * morphAmount;
        }
        else
        {
            slotBPrimed = false;
        }
        left = yl;
        right = yr;
    }

    // The same as process() for every sample of a chunk, both channels side by side, in place; for a
    // band whose design holds for the whole chunk.
    void processChunk(double (*signal)[maxChunk], int numChannels, int n);

    // Readings for the editor, valid after a chunk.
    float cutDb() const;
    float levelDb() const;

    // Inspection for tests and meters.
    int index() const { return bandIndex; }
    const BiquadCoefficients& slotACoefficients() const { return slotA.c; }
    const BiquadCoefficients& slotBCoefficients() const { return slotB.c; }
    const BiquadCoefficients& detectorCoefficients() const { return detector.c; }
    float currentMorphAmount() const { return morphAmount; }
    float currentEffectiveQ() const { return effectiveQ; }
    float currentDynamicGainDb() const { return dynamicGainDb; }
    float currentEnvelope() const { return envelope; }
    long designsMade() const { return designCount; }

private:
    // One second-order section, two channels, transposed direct form II.
    struct Slot
    {
        BiquadCoefficients c;
        double s1[2] = {0.0, 0.0};
        double s2[2] = {0.0, 0.0};

        void clear() { s1[0] = s1[1] = s2[0] = s2[1] = 0.0; }
    };

    static double run(Slot& slot, int ch, double x)
    {
        return biquad::secondOrder(slot.c, x, slot.s1[ch], slot.s2[ch]);
    }

    void followBandWithDetector();
    void designShaped(double k, float s, float gainDb);
    void prepareDesignsAt(double f0);
    void clearDynamics();

    const int bandIndex;
    double sampleRate = 44100.0;

    // Static band (field order as the design keeps them).
    Slot slotA;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequency{1.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain{0.0f};
    float lastFrequency = 0.0f, lastGain = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> shape{0.0f};
    float lastShape = -1.0f;
    float morphAmount = 0.0f;
    float effectiveQ = 0.7f;
    Slot slotB;
    bool slotBPrimed = false;
    bool slotAHoldsUpper = false;
    bool inMorphRegion = false;
    float previousShape = 0.0f;
    int morphRegion = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> q{1.0f};
    float lastQ = 0.0f;
    float pendingFrequency = 0.0f, pendingQ = 0.0f, pendingShape = 0.0f, pendingGain = 0.0f;

    // Frequency-dependent halves of the designs, kept while the design frequency stays.
    double preparedFrequency = -1.0;
    FilterDesign::ShelfAt shelfAt;
    FilterDesign::MatchedPeakAt peakAt;
    FilterDesign::MatchedFirstOrderHighShelfAt firstOrderShelfAt;
    long designCount = 0;

    // Dynamic mode.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dynamicEngage{0.0f};
    float smoothedThreshold = -24.0f;
    float thresholdTarget = -24.0f;
    Slot detector;
    float detectorLastFrequency = 0.0f;
    float envelope = 0.0f;
    float dynamicGainDb = 0.0f;
    float detectorLastQ = 0.0f;

    // Per-sample coefficients of the detector's ballistics (they depend on the rate only).
    double envelopeAttack = 0.0, envelopeRelease = 0.0, thresholdSmoothing = 0.0;
    double cutAttack = 0.0, cutRelease = 0.0;

    bool dynamicThisChunk = false;
    bool perSampleThisChunk = false;
};
