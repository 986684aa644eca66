#pragma once

#include "editor/faceplate/FaceplateLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

// The rotary control of the faceplate: a bitmap cap turning over the scale printed on the panel
// picture. Its printed values can be clicked, the nearest one lights up, and a knob can carry an
// alternate scale printed over its own (the THRESH scale of a dynamic EQ band) whose parameter it
// then drives instead of its own. The framework slider keeps the value, the parameter attachment,
// the value popup and the double-click reset; drawing and mouse handling are the knob's own.
//
// The knob's bounds cover its cap and its printed labels, so it is placed in faceplate coordinates
// and paints the lit label and alternate artwork itself.
class FaceplateKnob : public juce::Slider
{
public:
    // A full sweep of the knob's own parameter takes this many pixels of mouse travel (five times
    // as many with Shift); the alternate parameter takes 1.6 times as many.
    static constexpr double pixelsPerSweep = 220.0;
    static constexpr double alternatePixelsPerSweep = 352.0;

    FaceplateKnob(const KnobLayout& layout, juce::RangedAudioParameter& parameter, juce::Image capImage,
                  juce::Image lightImage, juce::Image litPanel, float assetScale);

    // The parameter that presses, drags, the wheel and double-clicks act on whenever "Alt held"
    // differs from the alternate-engaged flag; null when the knob has none.
    void setAlternateParameter(juce::RangedAudioParameter* parameter) { alternateParameter = parameter; }
    juce::RangedAudioParameter* getAlternateParameter() const { return alternateParameter; }

    // The artwork of face 1 ... 4: where its patches are copied from and its lit values.
    void setFaceImages(int face, juce::Image patchImage, juce::Image litImage);

    // The alternate scale is the knob's normal target (the band is dynamic).
    void setAlternateEngaged(bool engaged);
    bool isAlternateEngaged() const { return alternateEngaged; }

    // Face forced by the editor; -1 shows the knob's own face.
    void setDisplayFace(int face);
    int getDisplayFace() const { return displayFace; }

    std::function<void(bool started)> onAlternateGesture;
    std::function<void(const juce::MouseEvent&)> onRightClick;
    std::function<void(const juce::MouseEvent&)> onCommandClick;

    const juce::String& getParamId() const { return paramId; }
    juce::RangedAudioParameter& getParameter() const { return parameter; }
    juce::Point<float> getCentre() const { return centre; }           // faceplate coordinates
    juce::Point<float> getLocalCentre() const { return localCentre; } // knob coordinates

    // Proportion of the current value along the printed scale, 0 at the anticlockwise end.
    double scaleProportion() const;

    // Proportion of the arc at which label i of the shown face sits, from its angle alone.
    double labelValue(int index) const;

    // The printed value a press at this point (knob coordinates) would pick, if any.
    std::optional<int> labelAt(juce::Point<float> localPoint) const;

    // Angle the cap points at, in degrees (0 up, clockwise positive).
    double capAngleDegrees() const;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    void startedDragging() override { sliderDragOpen = true; }
    void stoppedDragging() override { sliderDragOpen = false; }

private:
    int shownFace() const { return displayFace >= 0 ? displayFace : activeFace; }
    const KnobFace* shownKnobFace() const;
    const std::vector<juce::Rectangle<float>>& currentLabels() const;
    bool currentReversed() const;
    double labelValueOf(const juce::Rectangle<float>& label) const;

    bool altTargetsAlternate(const juce::ModifierKeys& mods) const
    {
        return alternateParameter != nullptr && mods.isAltDown() != alternateEngaged;
    }

    void setAlternateValue(float normalised);

    void paintFacePatches(juce::Graphics&) const;
    void paintLitValue(juce::Graphics&) const;
    void paintShadows(juce::Graphics&, float s) const;
    void paintRimLight(juce::Graphics&, float s) const;

    juce::RangedAudioParameter* alternateParameter = nullptr;
    juce::String paramId, colour;
    juce::Point<float> centre;
    float scale = 0.0f, hitRadius = 0.0f;
    bool reversed = false;
    std::vector<juce::Rectangle<float>> labels;
    std::array<std::optional<KnobFace>, 4> faces;
    juce::RangedAudioParameter& parameter;
    juce::Image capImage, lightImage;
    std::array<juce::Image, 5> litImages;
    std::array<juce::Image, 4> patchImages;
    int activeFace = 0;
    int displayFace = -1;
    bool showFocusRing = false;
    float assetScale = 2.0f;
    juce::Point<float> localCentre, origin;
    bool clickHandled = false;
    double wheelPosition = -1.0, alternateWheelPosition = -1.0;
    double dragPosition = 0.0;
    bool draggingAlternate = false;
    // The alternate parameter the current drag began on, so its gesture ends on it whatever the
    // editor sets meanwhile.
    juce::RangedAudioParameter* alternateTarget = nullptr;
    bool alternateEngaged = false;
    juce::Point<float> lastDragPoint;

    // The slider's own press opened a change gesture (it does not for an Alt-click reset); a drag
    // that follows without one opens its own so the host never sees an unbracketed change.
    bool sliderDragOpen = false;
    bool ownDragGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceplateKnob)
};
