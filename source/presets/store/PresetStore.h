#pragma once

#include "presets/store/FactoryPresets.h"
#include "presets/store/UserPresetFolder.h"
#include "processor/parameters/StateXml.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>
#include <vector>

// One row of the full preset list (factory rows first, then the user's files), in menu order.
struct PresetEntry
{
    juce::String name;     // factory name, or the user file's name without extension
    int factoryIndex = -1; // -1 for a user file
    juce::String path;     // full path of a user file; empty for a factory preset
    juce::String source;   // "Factory" or "User"
};

// The processor's keeper of presets: the factory list, the user's preset files, and which preset is
// current together with the parameter values it was set with, so that later edits show as
// "modified". Preset files share the host state's writer and reader, so they carry the same PARAM
// list and migrate the same way. No preset ever changes masterBypass.
class PresetStore
{
public:
    // userPresetFolder is where the user's preset files live; empty means the user's own folder
    // (see getUserPresetFolder). Tests and tools give a folder of their own.
    PresetStore(juce::AudioProcessorValueTreeState& parameters, int stateVersion, StateMigration migrate,
                juce::String productName, std::vector<FactoryPreset> factoryPresets,
                juce::File userPresetFolder = {});

    static constexpr const char* fileExtension = userPresetFileExtension;

    // Called after a preset was loaded by stepping, and after a successful save or delete, so the
    // processor can tell the host that the current program changed. The load operations themselves,
    // host program changes and state restores do not call it.
    std::function<void()> onPresetLoaded;

    // Called first when a preset is chosen (chooseFactoryPreset, chooseUserPreset), so the processor
    // can settle whatever a host set in flight before the preset replaces it. May be empty.
    std::function<void()> beforePresetChosen;

    // A preset chosen by the user, as in the preset bar's menu: loaded and then announced through
    // onPresetLoaded. Message thread. Anything that offers the user the presets (a host's own
    // preset browser included) chooses them through these.
    void chooseFactoryPreset(int index);
    bool chooseUserPreset(const juce::String& path, juce::StringArray* skippedValues = nullptr);

    const std::vector<FactoryPreset>& getFactoryPresets() const;
    juce::File getUserPresetFolder() const;
    std::vector<PresetEntry> listAllPresets() const;
    void loadFactoryPreset(int index);
    // False when the file cannot be used at all. Values in it that cannot be used (not one whole
    // number inside the parameter's range) take their defaults; their IDs go into skippedValues.
    bool loadUserPreset(const juce::String& path, juce::StringArray* skippedValues = nullptr);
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

    // A preset name that comes from a file, a file name or a host's saved state, made fit to keep,
    // show and save: every control character becomes a space, and the name is cut to the lengths
    // sanitisePresetName allows (128 characters, 180 bytes of UTF-8). Nothing else changes, so a
    // name this store saved comes back as it was.
    static juce::String limitPresetName(const juce::String& name);

    static constexpr int maxNameCharacters = 128;
    static constexpr int maxNameBytes = 180;

    // The file savePreset (name) writes. Use this rather than building the path from the folder:
    // File::getChildFile reads a leading "~" as a home folder, which a cleaned name may start with.
    juce::File getUserPresetFile(const juce::String& name) const;

    // Recursive: the processor holds it while asking isModified, which takes it again.
    std::recursive_mutex& getLock() const;

private:
    std::vector<juce::RangedAudioParameter*> getRangedParameters() const;
    std::vector<float> takeBaseline() const;
    bool isInsideUserPresetFolder(const juce::String& path) const;
    bool isFactoryName(const juce::String& name) const;

    juce::AudioProcessorValueTreeState& parameters;
    const int stateVersion;
    const StateMigration migrate;
    const juce::String productName;
    const std::vector<FactoryPreset> factoryPresets;

    mutable std::recursive_mutex lock;
    juce::String currentName;     // empty: no current preset
    int currentFactoryIndex = -1; // -1: not a factory preset
    juce::String currentPath;     // the current user file; empty for a factory preset or none
    std::vector<float> baseline;  // normalised values of the ranged parameters when the preset was set

    const juce::File chosenUserPresetFolder; // empty: the user's own

    JUCE_DECLARE_NON_COPYABLE(PresetStore)
};
