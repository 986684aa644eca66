#pragma once

#include "Raster.h"

// The chrome bat-lever toggle as a strip of 25 square frames of 240 pixels: frame 0 has the lever
// up (vertical strip) or left (horizontal strip), frame 24 down or right. The lever tilts about
// its bushing, so half-way it points straight at the viewer.
namespace artwork
{
constexpr int toggleFrames = 25;
constexpr int toggleFrameSize = 240;

Canvas toggleStrip(bool horizontal);
} // namespace artwork
