#include "presets/bar/PanelFont.h"

namespace
{
juce::FontOptions panelFontOptions(const juce::Typeface::Ptr& typeface)
{
    return typeface != nullptr ? juce::FontOptions(typeface) : juce::FontOptions();
}
} // namespace

juce::Font panelFont(const juce::Typeface::Ptr& typeface, float height, float kerning)
{
    return juce::Font(panelFontOptions(typeface).withHeight(height).withKerningFactor(kerning));
}

juce::Font panelFontInPoints(const juce::Typeface::Ptr& typeface, float pointHeight, float kerning)
{
    return juce::Font(panelFontOptions(typeface).withPointHeight(pointHeight).withKerningFactor(kerning));
}
