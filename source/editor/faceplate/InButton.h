#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A square lit push button, drawn in code: a grey bezel round a dark blue cap that glows blue when
// on. Its lamp takes its supply from the editor's power level, so the lamps go out while the strip
// is bypassed even though the buttons keep their states and keep working.
class InButton : public juce::ToggleButton
{
public:
    InButton();

    // The visible button in component coordinates; the component may be larger to hold the glow.
    void setButtonRect(juce::Rectangle<float> area);
    juce::Rectangle<float> getButtonRect() const { return buttonRect; }

    // Lamp supply, 0 ... 1; the button repaints itself when it changes.
    void setPower(float newPower);
    float getPower() const { return power; }

    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

private:
    juce::Rectangle<float> buttonRect;
    float power = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InButton)
};
