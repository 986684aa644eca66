#include "editor/faceplate/FaceplatePanel.h"
#include "presets/bar/PanelPalette.h"

#include <utility>

FaceplatePanel::FaceplatePanel(juce::Image backgroundImage) : background(std::move(backgroundImage)) {}

void FaceplatePanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(PanelPalette::slate));
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat());
}

void FaceplatePanel::paintOverChildren(juce::Graphics& g)
{
    if (overlayCallback)
        overlayCallback(g);

    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const auto bounds = getLocalBounds().toFloat();

    // A warm lamp glow from above, a vignette, and a little darkness towards the bottom edge.
    const juce::Colour warm(0x13ffe2b0);
    const juce::Point<float> lamp(0.5f * w, -0.15f * h);
    g.setGradientFill(
        juce::ColourGradient(warm, lamp, warm.withAlpha(0.0f), lamp.translated(0.48f * w, 0.0f), true));
    g.fillRect(bounds);

    const juce::Point<float> middle(0.5f * w, 0.38f * h);
    juce::ColourGradient vignette(juce::Colours::transparentBlack, middle, juce::Colour(0x6b000000),
                                  middle.translated(0.62f * w, 0.0f), true);
    vignette.addColour(0.55, juce::Colour(0x0d000000));
    g.setGradientFill(vignette);
    g.fillRect(bounds);

    g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::transparentBlack, 0.72f * h,
                                                     juce::Colour(0x38000000), h));
    g.fillRect(bounds.withTop(0.72f * h));
}
