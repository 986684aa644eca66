#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

// One row of the factory preset table. Parameters not listed load at their defaults.
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values; // (parameter ID, value in the parameter's own units)
    juce::String category;
    juce::String formerName;
};

std::vector<FactoryPreset> createFactoryPresets();
