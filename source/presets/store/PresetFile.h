#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Reading a user preset file: the root "OlvenmarkPreset" carries the product's name, the preset's
// name and the parameter state (a "Parameters" element, as in a host project's state). Apart from
// the preset store so that the reading of files that may come from anywhere needs only the core
// module and can be built and tested on its own.

inline constexpr const char* presetFileRootTag = "OlvenmarkPreset";

struct PresetFileContents
{
    juce::XmlElement state{"Parameters"}; // the file's parameter state, not yet migrated or repaired
    juce::String name;                    // the name the file gives, else the file's name
};

// Reads file with the untrusted-XML reader. Nothing when it cannot be read or parsed, or is not a
// preset of productName with a parameter state.
std::optional<PresetFileContents> readPresetFile(const juce::File& file, const juce::String& productName);
