#pragma once

#include <juce_graphics/juce_graphics.h>

// The lettering printed on the faceplate and the preset bar: the panel's typeface, or the system's
// when it could not be loaded, so that the text still shows. The design gives some sizes as
// JUCE's font height and others in points, hence the two forms.
juce::Font panelFont(const juce::Typeface::Ptr& typeface, float height, float kerning = 0.0f);
juce::Font panelFontInPoints(const juce::Typeface::Ptr& typeface, float pointHeight, float kerning = 0.0f);
