#include "presets/store/UserPresetFolder.h"

#include <algorithm>

juce::File defaultUserPresetFolder(const juce::String& productName)
{
    auto productFolder = productName.fromFirstOccurrenceOf("Olvenmark ", false, false);
    if (productFolder.isEmpty())
        productFolder = productName;

    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Olvenmark DSP")
        .getChildFile("Presets")
        .getChildFile(productFolder);
}

juce::Array<juce::File> findUserPresetFiles(const juce::File& folder)
{
    if (!folder.isDirectory())
        return {};

    auto files = folder.findChildFiles(juce::File::findFiles, false, "*");
    files.removeIf([](const juce::File& f)
                   { return !f.getFileName().endsWithIgnoreCase(userPresetFileExtension); });

    // Case-insensitive order as the menu shows it; the case-sensitive comparison only makes the
    // order of names that differ in case alone independent of the directory listing.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              {
                  const auto byName = a.getFullPathName().compareIgnoreCase(b.getFullPathName());
                  return byName != 0 ? byName < 0 : a.getFullPathName().compare(b.getFullPathName()) < 0;
              });
    return files;
}
