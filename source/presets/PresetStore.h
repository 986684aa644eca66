#pragma once

#include "presets/FactoryPresets.h"
#include "processor/StateXml.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>
#include <vector>

struct PresetEntry
{
    juce::String name;
    int factoryIndex = -1;
    juce::String path;
    juce::String source;
};

class PresetStore
{
public:
    PresetStore(juce::AudioProcessorValueTreeState& parameters, int stateVersion, StateMigration migrate,
                juce::String productName, std::vector<FactoryPreset> factoryPresets);

    std::function<void()> onPresetLoaded;

    const std::vector<FactoryPreset>& getFactoryPresets() const;
    juce::File getUserPresetFolder() const;
    std::vector<PresetEntry> listAllPresets() const;
    void loadFactoryPreset(int index);
    bool loadUserPreset(const juce::String& path);
    juce::Result savePreset(const juce::String& name);
    juce::Result deleteUserPreset(const PresetEntry& entry);
    void stepPreset(int delta);
    void setCurrentPreset(const juce::String& name, int factoryIndex, const juce::String& path);
    void restoreCurrentPreset(const juce::String& name, bool modified);
    bool isModified() const;
    bool isCurrentPreset(const PresetEntry& entry) const;
    juce::String getCurrentName() const;
    int getCurrentFactoryIndex() const;
    juce::String getCurrentCategory() const;
    juce::String getCurrentUserPresetFile() const;
    static juce::String sanitisePresetName(const juce::String& text);
    std::recursive_mutex& getLock() const;

    // Tests (and only tests) point the store at a temporary folder instead of the user's folder.
    void setUserPresetFolderOverride(const juce::File& folder);

private:
    juce::AudioProcessorValueTreeState& parameters;
    int stateVersion;
    StateMigration migrate;
    juce::String productName;
    std::vector<FactoryPreset> factoryPresets;

    juce::String currentName;
    int currentFactoryIndex = -1;
    juce::String currentPath;
    juce::File userFolderOverride;
    mutable std::recursive_mutex lock;
};
