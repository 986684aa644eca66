#pragma once

#include <juce_graphics/juce_graphics.h>

// Text as outlines in the faceplate typeface. Legends are filled paths rather than rendered text, so
// their ink bounds are known exactly and the label rectangles of layout.json can be the true
// bounding boxes of what is printed.
namespace artwork
{
class Typesetter
{
public:
    explicit Typesetter(const juce::File& fontFile);

    // Outline of one line of text at the given overall height (ascent + descent), with extra
    // tracking as a proportion of the height, starting at the origin's baseline.
    juce::Path outline(const juce::String& text, float height, float tracking = 0.0f) const;

    // The same outline moved so that the centre of its ink bounds sits on `centre`.
    juce::Path centredAt(const juce::String& text, float height, juce::Point<float> centre,
                         float tracking = 0.0f) const;

    // Moved so that its ink starts at x and its baseline sits at y.
    juce::Path at(const juce::String& text, float height, float x, float baseline,
                  float tracking = 0.0f) const;

    // Advance width of the text (for spacing, not ink).
    float advance(const juce::String& text, float height, float tracking = 0.0f) const;

private:
    juce::Font font(float height, float tracking) const;

    juce::Typeface::Ptr face;
};

// Tight bounds of a path's outline (curves flattened), not of its control points.
juce::Rectangle<float> inkBounds(const juce::Path& path);
} // namespace artwork
