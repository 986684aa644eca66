#pragma once

#include <juce_core/juce_core.h>

// Where the user's preset files live and which files there are presets: one answer for the
// preset store and for a host's preset browser, so that both list the same files in the same order.

inline constexpr const char* userPresetFileExtension = ".olvenmark-preset";

// The user's application-data folder, then "Olvenmark DSP/Presets", then a folder named after the
// product without the maker's name ("Olvenmark Channel Strip" keeps its presets in "Channel
// Strip"; a product name without "Olvenmark " is used whole).
juce::File defaultUserPresetFolder(const juce::String& productName);

// The files directly inside folder (not in its subfolders) whose names end in the preset extension
// in any letter case, sorted by full path without regard to case. A missing folder has none.
juce::Array<juce::File> findUserPresetFiles(const juce::File& folder);
