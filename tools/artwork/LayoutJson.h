#pragma once

#include "FaceplateScene.h"

// Writes layout.json: the controls' places and the printed values' rectangles, from the scene that
// the bitmaps are painted from.
namespace artwork
{
juce::String layoutJson(const Scene& scene);
}
