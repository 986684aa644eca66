#pragma once

#include "presets/store/FactoryPresets.h"

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// The presets as a host's preset browser lists them, read without a processor, a parameter or a
// window: the factory rows, and the user's preset files under the names the preset bar lists them
// by. A user file the preset store could not load is not a preset here either.
class PresetCatalogue
{
public:
    // productName: the product the user's files must name (and whose folder they live in).
    // userPresetFolder: where they live; empty means the user's own folder, as for the store.
    explicit PresetCatalogue(juce::String productName, juce::File userPresetFolder = {});

    const std::vector<FactoryPreset>& getFactoryPresets() const { return factoryPresets; }
    const juce::File& getUserPresetFolder() const { return userPresetFolder; }

    // The user's preset files, in the preset bar's order, readable or not.
    juce::Array<juce::File> findUserPresetFiles() const;

    // The name the preset bar lists file under (its name without the extension), or nothing when
    // file is not one of the user's presets: outside the folder's top level, without the preset
    // extension, over the size or nesting limits of outside files, damaged, or for another product.
    std::optional<juce::String> userPresetName(const juce::File& file) const;

private:
    const juce::String productName;
    const juce::File userPresetFolder;
    const std::vector<FactoryPreset> factoryPresets;
};
