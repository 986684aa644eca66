#pragma once

#include "processor/parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The strip's parameters without a plug-in instance, for whoever drives the engine on its own (the
// render tool, the bench, the chain tests). They are set the ways a host sets the plug-in's own (a
// change of one value, a saved parameter state) and give the raw values the audio thread would read
// from the plug-in after the same changes, bit for bit: the framework's own parameter objects do the
// normalising and snapping, and each raw value follows its parameter as the plug-in's parameter
// state follows it. So a file renders offline exactly as it plays in a host. One thread at a time.
class ParameterSet
{
public:
    // Every parameter at its default.
    ParameterSet();
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    // The parameters in the order of the list, to be read (names, ranges, texts) and set through
    // setNormalised.
    const std::vector<std::unique_ptr<juce::RangedAudioParameter>>& parameters() const { return objects; }

    // The parameter with this ID, or nullptr.
    juce::RangedAudioParameter* find(const juce::String& id) const;

    // A host's change: the parameter (one of parameters()) takes a normalised value (0 ... 1).
    void setNormalised(juce::RangedAudioParameter& parameter, float normalised);

    // Restores a saved parameter state (root "Parameters": a host project's or a preset file's) the
    // way the plug-in restores one: migrated, every missing or unusable value at its default, then
    // every parameter at exactly its stored value. False, with nothing changed, for another root.
    // skipped gets the IDs of values that were present but unusable.
    bool restoreState(juce::XmlElement state, juce::StringArray* skipped = nullptr);

    // Every parameter tells of its value as it is, as the preset store has them do after loading a
    // preset file so that nothing shows a stale value: a raw value never changed before then
    // follows its parameter.
    void announceValues();

    // Every parameter's raw value, as the plug-in's audio thread would read it.
    const ParameterValues& values() const { return raw; }

private:
    void follow(size_t index);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> objects;
    ParameterValues raw;
    std::array<bool, ParamIds::count> changedOnce{};
};
