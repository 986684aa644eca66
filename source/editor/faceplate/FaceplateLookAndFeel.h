#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: the framework's standard one, with the faceplate typeface and the
// amber-on-slate colours for the knobs' value popup.
class FaceplateLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float popupFontHeight = 15.0f;

    explicit FaceplateLookAndFeel(juce::Typeface::Ptr faceplateTypeface);

    juce::Typeface::Ptr getFaceplateTypeface() const { return typeface; }

    juce::Font getSliderPopupFont(juce::Slider&) override;
    int getSliderPopupPlacement(juce::Slider&) override;

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceplateLookAndFeel)
};
