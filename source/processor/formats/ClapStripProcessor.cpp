#include "processor/formats/ClapStripProcessor.h"

#include <clap/factory/preset-discovery.h>

bool ClapStripProcessor::presetLoadFromLocation(uint32_t locationKind, const char* location,
                                                const char* loadKey) noexcept
{
    try
    {
        if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && loadKey != nullptr)
        {
            const auto name = juce::String::fromUTF8(loadKey);
            if (loadFactoryPresetNamed(name))
                return true;
            reportPresetLoadError(locationKind, location, loadKey, 0,
                                  "There is no factory preset \"" + name + "\".");
            return false;
        }

        if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
        {
            const auto path = juce::String::fromUTF8(location);
            if (loadUserPresetFile(path))
                return true;
            // The preset bar's words for the same failure.
            reportPresetLoadError(
                locationKind, location, loadKey, 0,
                "\"" + juce::File::createFileWithoutCheckingPath(path).getFileNameWithoutExtension() +
                    "\" couldn't be read. The file may be damaged or from a newer version.");
            return false;
        }

        reportPresetLoadError(locationKind, location, loadKey, 0, "This is not a preset of this plug-in.");
    }
    catch (...)
    {
        // Nothing may escape into the host's C call; the load did not happen.
    }
    return false;
}

bool ClapStripProcessor::loadFactoryPresetNamed(const juce::String& name)
{
    auto& store = getPresetStore();
    const auto& presets = store.getFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].name == name)
        {
            store.chooseFactoryPreset(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

bool ClapStripProcessor::loadUserPresetFile(const juce::String& path)
{
    return getPresetStore().chooseUserPreset(path);
}
