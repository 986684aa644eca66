#pragma once

#include "FaceplateGeometry.h"
#include "Typesetter.h"

// The two meters as printed in the faceplate: bezel, backlit cream face with its scale, and the
// glass. The scales follow the needle mappings exactly: VU amplitude-linear between -20 and +3,
// gain reduction with its ten values equally spaced over the sweep.
namespace artwork
{
// Draws in logical coordinates (the caller scales to bitmap pixels).
void drawMeter(juce::Graphics& g, const MeterSpec& meter, const Typesetter& type);

// The bezel outline, for the shadow it throws on the panel.
juce::Path meterBezel(const MeterSpec& meter);
} // namespace artwork
