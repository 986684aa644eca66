#include "presets/store/PresetCatalogue.h"

#include "presets/store/PresetFile.h"
#include "presets/store/PresetStore.h"
#include "presets/store/UserPresetFolder.h"

PresetCatalogue::PresetCatalogue(juce::String product, juce::File folder)
    : productName(std::move(product)),
      userPresetFolder(folder != juce::File() ? std::move(folder) : defaultUserPresetFolder(productName)),
      factoryPresets(createFactoryPresets())
{
}

juce::Array<juce::File> PresetCatalogue::findUserPresetFiles() const
{
    return ::findUserPresetFiles(userPresetFolder);
}

std::optional<juce::String> PresetCatalogue::userPresetName(const juce::File& file) const
{
    // Only what the preset bar lists: a file in a subfolder or under another extension would show
    // in a host's browser and nowhere in the plug-in.
    if (file.getParentDirectory() != userPresetFolder ||
        !file.getFileName().endsWithIgnoreCase(userPresetFileExtension))
        return std::nullopt;

    // The same reader (and so the same limits) as the store's load: what is listed here loads.
    if (!readPresetFile(file, productName).has_value())
        return std::nullopt;

    return PresetStore::limitPresetName(file.getFileNameWithoutExtension());
}
