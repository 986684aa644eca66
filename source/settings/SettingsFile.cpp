#include "settings/SettingsFile.h"

namespace
{
juce::CriticalSection overrideLock;

juce::File& locationOverride()
{
    static juce::File file;
    return file;
}

juce::File settingsLocation()
{
    const juce::ScopedLock lock(overrideLock);
    return locationOverride() != juce::File() ? locationOverride() : SettingsFile::options().getDefaultFile();
}
} // namespace

JUCE_IMPLEMENT_SINGLETON(SettingsFile)

juce::PropertiesFile::Options SettingsFile::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Olvenmark DSP";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

void SettingsFile::setLocationOverride(const juce::File& file)
{
    const juce::ScopedLock lock(overrideLock);
    locationOverride() = file;
}

SettingsFile::SettingsFile() : file(settingsLocation(), options()) {}

SettingsFile::~SettingsFile()
{
    clearSingletonInstance();
}

int SettingsFile::windowSize() const
{
    return file.getIntValue(windowSizeKey, 0);
}

void SettingsFile::setWindowSize(int percent)
{
    file.setValue(windowSizeKey, percent);
    // A failed save (folder not writable) is silent: the window keeps the size until it closes.
    file.saveIfNeeded();
}
