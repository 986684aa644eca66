#pragma once

#include "editor/faceplate/FaceplateLayout.h"
#include "processor/engine/MeterReadings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The rings round the compressor's THRESHOLD knob and the LIMIT switch's knob that show the gain
// reduction while that stage is in. Each editor tick moves them towards the published reading
// (times the editor's power level, so they shrink away while the strip is bypassed) and repaints
// the faceplate only round a ring that moved. A layer over the whole faceplate, under its controls,
// that takes no clicks.
class ReductionRings : public juce::Component
{
public:
    enum Ring
    {
        compressorRing = 0,
        limiterRing = 1
    };

    ReductionRings(juce::AudioProcessorValueTreeState& parameters, const MeterReadings& readings,
                   const FaceplateLayout& layout, juce::Component& faceplate);

    void update(float powerLevel);
    void paint(juce::Graphics&) override;

    // The smoothed reduction a ring shows (dB), and whether it is shown at all.
    float value(Ring ring) const { return states[static_cast<size_t>(ring)].value; }
    bool shown(Ring ring) const { return states[static_cast<size_t>(ring)].lastActive; }

private:
    struct State
    {
        const KnobLayout* knobLayout = nullptr;
        juce::RangedAudioParameter* gateParam = nullptr;
        bool isLimiter = false;
        float maxDb = 0.0f;
        float value = 0.0f;
        bool lastActive = false;
    };

    const MeterReadings& readings;
    juce::Component& faceplate;
    std::array<State, 2> states;

    JUCE_DECLARE_NON_COPYABLE(ReductionRings)
};
