#include "PresetStore.h"

PresetStore::PresetStore(juce::AudioProcessorValueTreeState& p, int version, StateMigration m,
                         juce::String product, std::vector<FactoryPreset> factory)
    : parameters(p), stateVersion(version), migrate(std::move(m)), productName(std::move(product)),
      factoryPresets(std::move(factory))
{
}

const std::vector<FactoryPreset>& PresetStore::getFactoryPresets() const
{
    return factoryPresets;
}

juce::File PresetStore::getUserPresetFolder() const
{
    if (userFolderOverride != juce::File())
        return userFolderOverride;
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Olvenmark DSP")
        .getChildFile("Presets")
        .getChildFile("Channel Strip");
}

std::vector<PresetEntry> PresetStore::listAllPresets() const
{
    return {};
}

void PresetStore::loadFactoryPreset(int) {}

bool PresetStore::loadUserPreset(const juce::String&)
{
    return false;
}

juce::Result PresetStore::savePreset(const juce::String&)
{
    return juce::Result::fail("not yet");
}

juce::Result PresetStore::deleteUserPreset(const PresetEntry&)
{
    return juce::Result::fail("not yet");
}

void PresetStore::stepPreset(int) {}

void PresetStore::setCurrentPreset(const juce::String& name, int factoryIndex, const juce::String& path)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    currentName = name;
    currentFactoryIndex = factoryIndex;
    currentPath = path;
}

void PresetStore::restoreCurrentPreset(const juce::String&, bool) {}

bool PresetStore::isModified() const
{
    return false;
}

bool PresetStore::isCurrentPreset(const PresetEntry&) const
{
    return false;
}

juce::String PresetStore::getCurrentName() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return currentName;
}

int PresetStore::getCurrentFactoryIndex() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return currentFactoryIndex;
}

juce::String PresetStore::getCurrentCategory() const
{
    return {};
}

juce::String PresetStore::getCurrentUserPresetFile() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return currentPath;
}

juce::String PresetStore::sanitisePresetName(const juce::String& text)
{
    return text;
}

std::recursive_mutex& PresetStore::getLock() const
{
    return lock;
}

void PresetStore::setUserPresetFolderOverride(const juce::File& folder)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    userFolderOverride = folder;
}
