#include "editor/faceplate/PrintedLegend.h"

#include "presets/bar/PanelFont.h"
#include "presets/bar/PanelPalette.h"

PrintedLegend::PrintedLegend(const juce::String& legendText, juce::Typeface::Ptr legendTypeface)
    : text(legendText), typeface(std::move(legendTypeface))
{
    setInterceptsMouseClicks(false, false);
}

void PrintedLegend::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(PanelPalette::amberInk));
    g.setFont(panelFontInPoints(typeface, pointHeight, extraKerning));
    g.drawText(text, getLocalBounds(), juce::Justification::centredLeft, false);
}
