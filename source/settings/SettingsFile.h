#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// The per-user settings file every instance in every host on the machine shares. It holds the
// editor's window size, which belongs to the user rather than to the song. One instance per
// process, created on first use and deleted when JUCE shuts down as the plug-in module unloads.
class SettingsFile : private juce::DeletedAtShutdown
{
public:
    static constexpr const char* windowSizeKey = "windowSize";

    // Settings.xml in the "Olvenmark DSP" folder of the user's application data.
    static juce::PropertiesFile::Options options();

    // Uses this file instead of the per-user one for every instance created after the call; an
    // empty file restores the per-user location. Lets tests keep away from the real settings.
    static void setLocationOverride(const juce::File& file);

    // The window size as stored, in percent; 0 when the file or the key is missing. Unchecked:
    // the editor decides what it accepts.
    int windowSize() const;

    // Stores the chosen size and writes the file at once.
    void setWindowSize(int percent);

    juce::PropertiesFile& properties() { return file; }
    juce::File getFile() const { return file.getFile(); }

    JUCE_DECLARE_SINGLETON(SettingsFile, false)

private:
    SettingsFile();
    ~SettingsFile() override;

    juce::PropertiesFile file;

    JUCE_DECLARE_NON_COPYABLE(SettingsFile)
};
