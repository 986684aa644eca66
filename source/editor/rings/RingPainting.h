#pragma once

#include "editor/faceplate/FaceplateLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The blue rings drawn round a knob to show a reduction (the compressor's, the limiter's, or a
// dynamic EQ band's cut), and what the rings share: their ballistics per editor tick and the area
// one takes on the faceplate.
namespace rings
{
// One editor tick (1/30 s of ring ballistics) from `value` towards `target`: fast up, slower down.
float step(float value, float target);

// The square of side `sideFactor` times the knob's scale, centred on the knob (faceplate pixels).
juce::Rectangle<int> square(const KnobLayout&, float sideFactor);

// The ring's track round the knob and, when `fraction` (0 to 1) is above nothing, the lit arc from
// the bottom stop clockwise.
void paint(juce::Graphics&, const KnobLayout&, float fraction);

// The layout entry of the knob for a parameter, or null when the faceplate has none.
const KnobLayout* findKnobLayout(const FaceplateLayout&, const juce::String& paramId);
} // namespace rings
