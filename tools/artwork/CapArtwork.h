#pragma once

#include "Raster.h"

// The knob caps. Each is seen from straight above with its pointer up and shaded symmetrically
// about its axis, because it turns: the directional light comes from the unrotated highlight
// (cap_light) and the rim light the knob paints itself.
namespace artwork
{
Canvas pointerCap(Rgb body); // 258 x 258
Canvas knurledCap(Rgb body); // 174 x 174
Canvas capHighlight();       // 150 x 150

Rgb redCapColour();
Rgb darkCapColour();
Rgb blueCapColour();
Rgb knurlColour();
Rgb knurlBlueColour();
} // namespace artwork
