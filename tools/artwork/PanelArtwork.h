#pragma once

#include "FaceplateScene.h"
#include "Raster.h"

// The faceplate picture and the three overlays cut from variants of it. The panel is painted once
// as a base (metal, paint, parts, meters) plus ink layers and finishing (dust, scratches, grain);
// a variant changes only the ink, so an overlay differs from the panel only where the print
// differs. Overlays are lossless and fade into the decoded JPEG at their edges.
namespace artwork
{
struct PanelOutput
{
    juce::MemoryBlock backgroundJpeg;
    juce::Image lit, alternate, litAlternate; // ARGB, transparent outside their rectangles

    // Checks of the construction, reported by the tool.
    int alternateDifferencesOutsidePatches = 0;
    int litDifferencesOutsideLabels = 0;
};

PanelOutput paintPanel(const Scene& scene, const Typesetter& type, int jpegQuality);
} // namespace artwork
