#pragma once

#include "dsp/Transition.h"
#include "dsp/eq/EqBand.h"
#include "dsp/eq/EqColourStage.h"

#include <array>

// The four-band console equaliser with its colour stage and section switch, run once per chunk at
// the host rate in place on the chunk's channels. Bands run in series (Low, Low Mid, High Mid,
// High); dynamic bands listen to the equaliser's input. Switching the equaliser fades it over 20 ms;
// fully off it leaves the audio untouched, and coming back it starts from cleared state at the
// current settings.
class ConsoleEq
{
public:
    static constexpr int numBands = 4;

    struct Settings
    {
        bool eqOn = true;
        std::array<EqBand::Settings, numBands> bands;
    };

    // Without the colour stage the engaged equaliser is its bands alone, so that their responses
    // can be measured on their own.
    enum class Colour
    {
        withColourStage,
        bandsOnly
    };

    explicit ConsoleEq(Colour colour = Colour::withColourStage);

    void prepare(double sampleRate);
    void reset();

    // Once per host block, before the first chunk.
    void setSettings(const Settings& settings, Transition transition);

    void process(float* const* channels, int numChannels, int n);

    // No fade in progress and switched off: the equaliser only keeps its ramps moving.
    bool isIdleOff() const { return !eqOn.isSmoothing() && eqOn.getTargetValue() <= 0.0f; }

    // Per band, after every chunk: the dynamic cut in dB (0 or below) and the detector level in dB
    // (-120 floor); 0 and -120 for a band that is not dynamic.
    float bandCutDb(int band) const { return cutReadings[(size_t)band]; }
    float bandLevelDb(int band) const { return levelReadings[(size_t)band]; }

    const EqBand& band(int index) const { return bands[(size_t)index]; }

private:
    void runStretch(float* const* channels, int channelCount, int from, int to);
    void publishReadings();

    std::array<EqBand, numBands> bands;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> eqOn{0.0f};
    EqColourStage colour;
    bool colourBypassed = false;

    std::array<float, numBands> cutReadings{};
    std::array<float, numBands> levelReadings{-120.0f, -120.0f, -120.0f, -120.0f};
};
