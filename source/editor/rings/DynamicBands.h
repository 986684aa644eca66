#pragma once

#include "editor/faceplate/FaceplateKnob.h"
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateLookAndFeel.h"
#include "processor/engine/MeterReadings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The four EQ bands' gain knobs as dynamic bands: while a band is dynamic its knob shows the
// THRESH face and sets the threshold (Option-drag still sets the gain), a ring round it shows the
// band's cut, and a label over it shows the threshold and the cut during a drag. Command-click or
// the right-click menu makes a band dynamic or static again. Each editor tick polls the switches
// and readings and repaints only the ring and label areas that changed. The rings are a layer over
// the whole faceplate, under its controls, that takes no clicks; the faceplate paints the labels over
// the controls (paintLabels).
class DynamicBands : public juce::Component
{
public:
    static constexpr int numBands = 4;

    // Finds each band's gain knob among `knobs` and hooks its gestures, menu and faces up.
    DynamicBands(juce::AudioProcessorValueTreeState& parameters, const MeterReadings& readings,
                 const FaceplateLayout& layout, const std::vector<std::unique_ptr<FaceplateKnob>>& knobs,
                 juce::Component& faceplate, FaceplateLookAndFeel& lookAndFeel);

    // One editor tick; the cut rings scale with the editor's power level like the other rings.
    void update(float powerLevel);

    void paint(juce::Graphics&) override; // the rings
    void paintLabels(juce::Graphics&) const;

    // The smoothed cut a band's ring shows (dB, 0 or more).
    float ringCut(int band) const { return bands[static_cast<size_t>(band)].ringCut; }

    // The drag label over a band's gain knob, or empty when none is shown.
    juce::String thresholdLabelText(int band) const;

    // The right-click menu of a band's gain knob.
    juce::PopupMenu menu(int band) const;

private:
    struct Band
    {
        const KnobLayout* knobLayout = nullptr;
        juce::RangedAudioParameter* gainParam = nullptr;
        juce::RangedAudioParameter* switchParam = nullptr;
        juce::RangedAudioParameter* thresholdParam = nullptr;
        float lastCut = 0.0f;
        float ringCut = 0.0f;
        bool lastDynamic = false;
        float lastLevel = 0.0f;
        float lastThreshold = -1.0f;
        float labelHold = 0.0f;
        bool gestureActive = false;
        FaceplateKnob* knob = nullptr;
    };

    void alternateGesture(int band, bool started);
    void showMenu(int band);
    void toggleDynamic(int band);
    juce::Rectangle<int> labelBox(const KnobLayout&) const;

    const MeterReadings& readings;
    juce::Component& faceplate;
    FaceplateLookAndFeel& lookAndFeel;
    std::array<Band, numBands> bands;

    JUCE_DECLARE_WEAK_REFERENCEABLE(DynamicBands)
    JUCE_DECLARE_NON_COPYABLE(DynamicBands)
};
