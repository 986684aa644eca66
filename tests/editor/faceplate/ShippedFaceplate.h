#pragma once

#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateResources.h"

#include <stdexcept>

// The layout the plug-in ships, read once per test executable, and its knobs by parameter id.
inline const FaceplateLayout& shippedLayout()
{
    static const auto layout = readFaceplateLayout(resourceText("layout_json"));
    return layout;
}

inline const KnobLayout& knobLayout(const juce::String& id)
{
    for (const auto& k : shippedLayout().knobs)
        if (k.param == id)
            return k;

    throw std::runtime_error("no knob " + id.toStdString());
}
