#include "editor/faceplate/PrintedLegend.h"

PrintedLegend::PrintedLegend(const juce::String& legendText, juce::Typeface::Ptr legendTypeface)
    : text(legendText), typeface(std::move(legendTypeface))
{
    setInterceptsMouseClicks(false, false);
}

void PrintedLegend::paint(juce::Graphics& g)
{
    auto options = typeface != nullptr ? juce::FontOptions(typeface) : juce::FontOptions();
    g.setColour(juce::Colour(0xffe8a83f));
    g.setFont(juce::Font(options.withPointHeight(pointHeight).withKerningFactor(extraKerning)));
    g.drawText(text, getLocalBounds(), juce::Justification::centredLeft, false);
}
