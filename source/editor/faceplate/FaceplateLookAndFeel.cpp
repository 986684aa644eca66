#include "editor/faceplate/FaceplateLookAndFeel.h"

#include "presets/bar/PanelFont.h"
#include "presets/bar/PanelPalette.h"

FaceplateLookAndFeel::FaceplateLookAndFeel(juce::Typeface::Ptr faceplateTypeface)
    : typeface(std::move(faceplateTypeface))
{
    setColour(juce::BubbleComponent::backgroundColourId,
              juce::Colour(PanelPalette::slate).withAlpha(static_cast<juce::uint8>(0xf0)));
    setColour(juce::BubbleComponent::outlineColourId, juce::Colour(PanelPalette::accent));
    // The slider's value popup draws its text in the tooltip text colour.
    setColour(juce::TooltipWindow::textColourId, juce::Colour(0xffffd48a));
}

juce::Font FaceplateLookAndFeel::getSliderPopupFont(juce::Slider& slider)
{
    if (typeface == nullptr)
        return LookAndFeel_V4::getSliderPopupFont(slider);

    return panelFont(typeface, popupFontHeight);
}

int FaceplateLookAndFeel::getSliderPopupPlacement(juce::Slider&)
{
    return juce::BubbleComponent::above;
}
