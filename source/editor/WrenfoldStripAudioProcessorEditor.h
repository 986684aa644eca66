#pragma once

#include "editor/faceplate/ChromeSwitch.h"
#include "editor/faceplate/FaceplateKnob.h"
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateLookAndFeel.h"
#include "editor/meters/GainReductionMeter.h"
#include "editor/faceplate/InButton.h"
#include "editor/faceplate/PrintedLegend.h"
#include "editor/faceplate/UpdateTag.h"
#include "presets/bar/PresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class WrenfoldStripAudioProcessor;

// The plug-in window: one fixed design of 1600 x 774 logical pixels, a 54-pixel strip across the
// top for the preset bar and the photographic faceplate below it, scaled uniformly to the window.
// Every control is built from the layout resource and attached to its parameter; a 33 ms timer
// animates the blue reduction rings, keeps the dynamic EQ knobs on the right face and fades the
// lamps and meters when the strip is bypassed. It polls shared values only and repaints only the
// small areas that changed.
class WrenfoldStripAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr float presetBarHeight = 54.0f;
    static constexpr const char* serialText = "SERIAL RLX00072";

    explicit WrenfoldStripAudioProcessorEditor(WrenfoldStripAudioProcessor&);
    ~WrenfoldStripAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // Sizes the window to 100, 125 or 150 percent of 1200 x 580 and sets the resize limits; the
    // user may then drag the corner freely at the fixed aspect ratio.
    void applyWindowSize(int percent);

    // The user picked a window size: remembered in the settings file at once, then applied.
    void chooseWindowSize(int percent);

    // The percentage the window opened with or was last set to (dragging does not change it).
    int getWindowSizePercent() const { return windowSizePercent; }

    // Where the preset bar goes, in the editor's logical (unscaled) coordinates; it takes the same
    // scaling transform as the faceplate (see resized).
    juce::Rectangle<int> presetBarArea() const;

    // Where the update tag goes on the faceplate, under the serial legend (faceplate coordinates).
    static juce::Rectangle<int> updateTagArea() { return {74, 93, 230, 42}; }

    juce::Typeface::Ptr getTypeface() const { return typeface; }
    const FaceplateLayout& getLayout() const { return layout; }

    // The faceplate component, parent of every faceplate control (and of the update tag).
    juce::Component& getFaceplate() const;

    UpdateTag& getUpdateTag() { return updateTag; }
    olvenmark::presets::PresetBar& getPresetBar() { return presetBar; }

    // The first, disabled line of the preset bar's "···" menu.
    static juce::String versionLine();

    // The transform from logical design pixels to the window (faceplate and preset bar).
    juce::AffineTransform designTransform() const;

    // What a test or the preset bar may want to look at.
    const std::vector<std::unique_ptr<FaceplateKnob>>& getKnobs() const { return knobs; }
    FaceplateKnob* findKnob(const juce::String& paramId) const;
    juce::Button* findButton(const juce::String& paramId) const;
    GainReductionMeter* getGainReductionMeter() const { return gainReductionMeter.get(); }
    GainReductionMeter* getOutputMeter() const { return outputMeter.get(); }
    juce::Component* getMeterSourceButton() const;
    juce::Button* getMeterSourceLamp() const;
    float getPowerLevel() const { return powerLevel; }

    // The smoothed reductions the rings show (dB): compressor, limiter, and the four EQ bands' cuts.
    float ringValue(int ring) const { return reductionRings[static_cast<size_t>(ring)].value; }
    bool ringShown(int ring) const { return reductionRings[static_cast<size_t>(ring)].lastActive; }
    float bandRingCut(int band) const { return dynamicBands[static_cast<size_t>(band)].ringCut; }

    // The drag label over a dynamic band's gain knob, or empty when none is shown.
    juce::String thresholdLabelText(int band) const;

    // The right-click menu of a band's gain knob.
    juce::PopupMenu bandMenu(int band) const;

    // One tick of the editor timer (the timer calls it every 33 ms).
    void timerCallback() override;

    enum Ring
    {
        compressorRing = 0,
        limiterRing = 1
    };

private:
    class Faceplate;
    class MeterSourceButton;

    struct DynamicBand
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

    struct ReductionRing
    {
        const KnobLayout* knobLayout = nullptr;
        juce::RangedAudioParameter* gateParam = nullptr;
        bool isLimiter = false;
        float maxDb = 0.0f;
        float value = 0.0f;
        bool lastActive = false;
    };

    void buildKnobs();
    void wireDynamicBands();
    void buildButtonsAndSwitches();
    int initialWindowSize() const;

    void updateReductionRings();
    void updateDynamicBands();
    void updatePowerFade();
    void handPowerToLamps();

    void alternateGesture(int band, bool started);
    void showBandMenu(int band);
    void toggleBandDynamic(int band);

    juce::Rectangle<int> ringSquare(const KnobLayout&, float sideFactor) const;
    juce::Rectangle<int> labelBox(const KnobLayout&) const;
    void paintRings(juce::Graphics&) const;
    void paintThresholdLabels(juce::Graphics&);

    WrenfoldStripAudioProcessor& processor;
    juce::Typeface::Ptr typeface;
    FaceplateLookAndFeel lookAndFeel;
    FaceplateLayout layout;
    std::unique_ptr<Faceplate> faceplate;
    std::unique_ptr<GainReductionMeter> gainReductionMeter, outputMeter;
    std::unique_ptr<MeterSourceButton> meterSourceButton;
    std::vector<std::unique_ptr<FaceplateKnob>> knobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<InButton>> inButtons;
    std::vector<std::unique_ptr<ChromeSwitch>> switches;
    std::atomic<float>* masterBypassValue = nullptr;
    float powerLevel = 1.0f;
    std::array<DynamicBand, 4> dynamicBands;
    std::array<ReductionRing, 2> reductionRings;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    PrintedLegend serialLegend;
    juce::TooltipWindow tooltipWindow;
    // After the tooltip window: made after it and gone before it.
    UpdateTag updateTag;
    olvenmark::presets::PresetBar presetBar;

    int windowSizePercent = 100;

    JUCE_DECLARE_WEAK_REFERENCEABLE(WrenfoldStripAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WrenfoldStripAudioProcessorEditor)
};
