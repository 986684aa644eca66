#pragma once

#include "FaceplateScene.h"

// A picture of the faceplate as the editor would show it with every control at its default: caps,
// levers, lit IN buttons, the lit value of each knob, needles at rest and the editor's light. Only
// for looking at the artwork; it is not a resource.
namespace artwork
{
struct PreviewInputs
{
    juce::Image panel, lit, alternate, capRed, capDark, capBlue, capKnurl, capKnurlBlue, capLight,
        toggleVertical, toggleHorizontal;
};

// With threshFaces the four EQ GAIN knobs show their THRESH scale, as when their bands are dynamic.
juce::Image renderPreview(const Scene& scene, const Typesetter& type, const PreviewInputs& in,
                          bool threshFaces);
} // namespace artwork
