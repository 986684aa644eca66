#pragma once

#include "presets/store/FactoryPresets.h"
#include "processor/parameters/ParameterSet.h"

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// Presets loaded into a ParameterSet, where there is no plug-in instance: the same rows and files,
// read with the same checks and set the same way as the preset store sets the plug-in's
// parameters, so that a tool and the plug-in take a preset to exactly the same values. As in the
// store, no preset changes masterBypass.

// The row named name, or formerly so, letter case and surrounding white space aside; the current
// names are searched first.
std::optional<size_t> findFactoryPreset(const std::vector<FactoryPreset>& presets, const juce::String& name);

// Every parameter but the bypass back at its default, then the row's values (in the parameters'
// own units) snapped to their ranges.
void applyFactoryPreset(ParameterSet& parameters, const FactoryPreset& preset);

struct AppliedPresetFile
{
    juce::String name;         // the preset's name, limited as the store limits it
    juce::StringArray skipped; // IDs of values that could not be used and took their defaults
};

// Reads the preset file of productName and restores its parameter state.
// Nothing, with the parameters unchanged, when the file cannot be used at all (unreadable,
// damaged, too large, or another product's).
std::optional<AppliedPresetFile> applyPresetFile(ParameterSet& parameters, const juce::File& file,
                                                 const juce::String& productName);
