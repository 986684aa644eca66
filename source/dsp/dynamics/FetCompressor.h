#pragma once

#include "dsp/dynamics/CompressorRamps.h"
#include "dsp/filters/FilterDesign.h"

// The fast character of the compressor, run at the oversampled rate. A feedback design with a 3 dB
// knee that works against a threshold 15 % deeper than the control and a ratio lifted around 4:1.
// A fresh onset is compressed half as hard as sustained programme (the activity average), and the
// release lengthens by 4 % per dB of gain reduction. The gain is applied before an odd- and
// even-harmonic colour that grows with the gain reduction.
class FetCompressor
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
    void setSettings(const Settings& s) { settings = s; }

    // The controls over the next call (set before each one). The ratio runs lifted (ratioPrimeFor),
    // gliding linearly like the others.
    void setRamps(const CompressorRamps& ramps);

    // The ratio the FET applies for a control ratio: lifted by 12.5 % at 4:1, fading out about 2.4
    // either side.
    static float ratioPrimeFor(float ratio);

    // In place on m oversampled samples of one or two channels. Returns the largest gain reduction
    // (dB) times the mix of the call.
    double process(float* const* channels, int numChannels, int m);

    float currentGainReductionDb() const { return gainReductionDb; }

private:
    // process() for one channel (T = double) or two side by side (T = DoublePair).
    template <typename T> double run(float* const* channels, int m);

    Settings settings;
    CompressorRamps ramps;

    float ratioPrimeStart = 4.5f;
    float ratioPrime = 4.5f;
    double sampleRate = 192000.0;
    float gainReductionDb = 0.0f;
    float activity = 0.0f;
    float previousOutput[2] = {0.0f, 0.0f};
    FirstOrderSection dcBlocker[2], lowBandFilter[2], colourFilter[2];

    // The gain for the last gain reduction, kept while it holds.
    struct GainFor
    {
        double gainReductionDb = 0.0, gain = 1.0;
    };
    GainFor gainFor;
};
