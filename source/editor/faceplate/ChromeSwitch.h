#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A chrome toggle lever drawn from a strip of animation frames. A click throws it; so does a drag
// along its axis (right or down switches on, left or up off). The drawn lever follows the toggle
// state over a few timer ticks; the truth is the parameter behind the button attachment. The timer
// runs only while the lever is on its way, so a faceplate at rest wakes nothing up.
class ChromeSwitch : public juce::ToggleButton, public juce::Timer, private juce::Value::Listener
{
public:
    static constexpr int frameIntervalMs = 8;
    static constexpr float stepPerFrame = 0.25f; // a full throw takes 8 ticks
    static constexpr int dragThreshold = 4;      // pixels along the axis before a press is a drag
    static constexpr float frameDrawScale = 0.45f;

    ChromeSwitch();
    ~ChromeSwitch() override;

    // The lever slot in the component's own coordinates; wider than high means horizontal.
    void setSlot(juce::Rectangle<float> slotArea);
    juce::Rectangle<float> getSlot() const { return slot; }
    bool isHorizontal() const { return slot.getWidth() > slot.getHeight(); }

    void setStrip(juce::Image stripImage);

    // Drawn lever position: -1 at the off end, +1 at the on end.
    void setLeverPosition(float position);
    float getLeverPosition() const { return leverPosition; }

    // Index of the strip frame drawn for the current lever position.
    int frameIndex() const;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

    // One animation step; the timer calls it every 8 ms while the lever moves.
    void timerCallback() override;

private:
    void valueChanged(juce::Value&) override;
    float targetPosition() const { return getToggleState() ? 1.0f : -1.0f; }
    void animateIfAway();

    juce::Rectangle<float> hitArea() const;

    juce::Rectangle<float> slot;
    juce::Image strip;
    float leverPosition = -1.0f;
    bool dragged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChromeSwitch)
};
