#pragma once

#include "editor/faceplate/ChromeSwitch.h"
#include "editor/faceplate/FaceplateKnob.h"
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateLookAndFeel.h"
#include "editor/faceplate/FaceplatePanel.h"
#include "editor/faceplate/InButton.h"
#include "editor/faceplate/PrintedLegend.h"
#include "editor/faceplate/UpdateTag.h"
#include "editor/meters/MeterSourceSwitch.h"
#include "editor/meters/NeedleMeter.h"
#include "editor/rings/DynamicBands.h"
#include "editor/rings/ReductionRings.h"
#include "presets/bar/PresetBar.h"
#include "processor/StripEditorConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The component IDs of the window's parts: anything that needs a part finds it in the component
// tree by its ID. The knobs, IN buttons and switches carry their parameter's ID instead.
namespace EditorPartIds
{
inline constexpr const char* faceplate = "faceplate";
inline constexpr const char* presetBar = "presetBar";
inline constexpr const char* updateTag = "updateTag";
inline constexpr const char* gainReductionMeter = "gainReductionMeter";
inline constexpr const char* outputMeter = "outputMeter";
inline constexpr const char* meterSource = "meterSource";
inline constexpr const char* reductionRings = "reductionRings";
inline constexpr const char* dynamicBands = "dynamicBands";
} // namespace EditorPartIds

// The plug-in window: one fixed design of 1600 x 774 logical pixels, a 54-pixel strip across the
// top for the preset bar and the photographic faceplate below it, scaled uniformly to the window.
// This class assembles the parts (faceplate, controls built from the layout resource and attached
// to their parameters, meters, rings, preset bar) and sizes the window. A 33 ms timer drives the
// rings and the dynamic bands and fades the lamps and meters when the strip is bypassed; it polls
// shared values only and the parts repaint only the small areas that changed.
class WrenfoldStripAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr float presetBarHeight = 54.0f;
    static constexpr const char* serialText = "SERIAL RLX00072";

    explicit WrenfoldStripAudioProcessorEditor(StripEditorConnection&);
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

    // The first, disabled line of the preset bar's "···" menu.
    static juce::String versionLine();

    // The transform from logical design pixels to the window (faceplate and preset bar).
    juce::AffineTransform designTransform() const;

    // One tick of the editor timer (the timer calls it every 33 ms).
    void timerCallback() override;

private:
    void buildKnobs();
    void buildButtonsAndSwitches();
    int initialWindowSize() const;
    void updatePowerFade();
    void handPowerToLamps();

    StripEditorConnection& connection;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Typeface::Ptr typeface;
    FaceplateLookAndFeel lookAndFeel;
    FaceplateLayout layout;
    std::unique_ptr<FaceplatePanel> faceplate;
    std::unique_ptr<NeedleMeter> gainReductionMeter, outputMeter;
    std::unique_ptr<MeterSourceSwitch> meterSource;
    std::vector<std::unique_ptr<FaceplateKnob>> knobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<InButton>> inButtons;
    std::vector<std::unique_ptr<ChromeSwitch>> switches;
    std::atomic<float>* masterBypassValue = nullptr;
    // The lamps' and meters' supply: 1 while the strip runs, fading to 0 while it is bypassed.
    float powerLevel = 1.0f;
    std::unique_ptr<DynamicBands> dynamicBands;
    std::unique_ptr<ReductionRings> reductionRings;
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
