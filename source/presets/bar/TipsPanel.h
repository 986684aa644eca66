#pragma once

#include "presets/bar/PresetBar.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace olvenmark::presets
{
// The help text in two columns: the shortcuts first, alternating left and right, then one section
// per part of the strip, each in whichever column currently ends higher.
class PresetBar::HelpText : public juce::Component
{
public:
    struct Block
    {
        juce::Rectangle<float> area;
        juce::String heading;  // the heading's text; empty for an item
        juce::TextLayout text; // an item's laid-out label and text
        bool isHeading = false;
    };

    static constexpr float columnGap = 36.0f;
    static constexpr float headingHeight = 26.0f;

    HelpText(std::vector<Tip> tips, std::vector<HelpSection> sections, juce::Typeface::Ptr typeface);

    // Lays the text out for a width and returns the height it needs.
    int layout(float width);

    const std::vector<Block>& getBlocks() const { return blocks; }

    void paint(juce::Graphics&) override;

private:
    juce::Font font(float pointHeight, float kerning) const;
    void addHeading(const juce::String& text, float x, float y, float width);
    float addItem(const juce::String& label, const juce::String& text, float x, float y, float width);

    std::vector<Tip> tips;
    std::vector<HelpSection> sections;
    juce::Typeface::Ptr typeface;
    std::vector<Block> blocks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpText)
};

// The help overlay: dims the whole window and shows a card titled "HELP" with a close cross and
// the help text in a scrolling area. A click outside the card, on the cross, or Escape closes it.
class PresetBar::TipsPanel : public juce::Component
{
public:
    TipsPanel(std::vector<Tip> tips, std::vector<HelpSection> sections, juce::Typeface::Ptr typeface);

    // The card, inset 40 by 30 from the panel's edges.
    juce::Rectangle<float> getCardArea() const;
    juce::Rectangle<float> getCloseArea() const;

    HelpText& getText() { return text; }
    juce::Viewport& getViewport() { return viewport; }

    // Hides the panel now and takes it out of its parent once the current event is over.
    void close();

    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

private:
    juce::Font font(float pointHeight, float kerning) const;

    HelpText text;
    juce::Viewport viewport;
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TipsPanel)
};
} // namespace olvenmark::presets
