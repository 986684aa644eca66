#pragma once

#include <juce_graphics/juce_graphics.h>

// Baseline JPEG with full-resolution colour (4:4:4). The framework's writer halves the colour
// resolution, which smears the amber legends into the panel and leaves ghosts around the places
// the alternate scale covers.
namespace artwork
{
juce::MemoryBlock encodeJpeg(const juce::Image& image, int quality);
}
