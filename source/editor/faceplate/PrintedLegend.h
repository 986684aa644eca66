#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A line of text printed on the panel in its amber ink (the serial number). It is part of the
// picture, so clicks go through it.
class PrintedLegend : public juce::Component
{
public:
    static constexpr float pointHeight = 12.0f;
    static constexpr float extraKerning = 0.28f;

    PrintedLegend(const juce::String& text, juce::Typeface::Ptr typeface);

    const juce::String& getText() const { return text; }

    void paint(juce::Graphics&) override;

private:
    juce::String text;
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PrintedLegend)
};
