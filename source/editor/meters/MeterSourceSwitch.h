#pragma once

#include "editor/faceplate/InButton.h"
#include "editor/meters/MeterView.h"

#include <juce_gui_basics/juce_gui_basics.h>

// "METER IN | OUT" printed between the meters, with a lamp that switches the output meter's source.
// Only the lamp takes clicks; the printed words are part of the panel.
class MeterSourceSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    MeterSourceSwitch(MeterView view, juce::Typeface::Ptr faceplateTypeface);

    InButton& getLamp() { return lamp; }

    // Shows the source the view holds now.
    void refresh();

    void paint(juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    const MeterView view;
    juce::Typeface::Ptr typeface;
    InButton lamp;

    JUCE_DECLARE_NON_COPYABLE(MeterSourceSwitch)
};
