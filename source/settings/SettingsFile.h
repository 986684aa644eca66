#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// The per-user settings file every instance in every host on the machine shares. It holds the
// editor's window size, which belongs to the user rather than to the song. One object per process,
// held by the shared services (SharedServices) and created when an editor first asks for it. Created
// and destroyed on the message thread (its delayed save is a timer).
//
// The file is in the framework's XML properties format, written as juce::PropertiesFile writes it,
// but read here rather than by PropertiesFile: it is read inside the host whenever an editor opens,
// and PropertiesFile would open whatever is at the path (a FIFO waits for ever), let the XML parser
// open any file a DOCTYPE names and recurse once per nested element. Here it is read only when it
// is a regular file of bounded size, from memory, through the same checks as a preset file; a file
// that fails them reads as empty and is left as it is until the user picks a size, when it is
// replaced by a readable one.
class SettingsFile : private juce::Timer
{
public:
    static constexpr const char* windowSizeKey = "windowSize";

    // Settings.xml in the "Olvenmark DSP" folder of the user's application data, saved 3 s after a
    // change at the latest.
    static juce::PropertiesFile::Options options();

    // Reads the file (ServiceLocations::perUser() names the user's own); a pending change is
    // written when the object goes.
    explicit SettingsFile(const juce::File& file);
    ~SettingsFile() override;

    // The window size as stored, in percent; 0 when the file or the key is missing. Unchecked:
    // the editor decides what it accepts.
    int windowSize() const;

    // Stores the chosen size and writes the file at once.
    void setWindowSize(int percent);

    // Writes the file when a value changed since it was last written; false when that fails.
    bool saveIfNeeded();

    juce::PropertySet& properties() { return values; }
    juce::File getFile() const { return file; }

private:
    // The values, with the set's own lock; every change schedules a save.
    class Values : public juce::PropertySet
    {
    public:
        explicit Values(SettingsFile& ownerToUse) : juce::PropertySet(false), owner(ownerToUse) {}

    private:
        void propertyChanged() override { owner.valuesChanged(); }

        SettingsFile& owner;
    };

    void load();
    bool save();
    void valuesChanged();
    void timerCallback() override;

    const juce::File file;
    Values values{*this};
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE(SettingsFile)
};
