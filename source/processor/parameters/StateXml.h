#pragma once

#include "processor/parameters/StateMigration.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The one writer and the one reader of the parameter state, shared by host project state and
// preset files so both always carry the same parameter list and migrate the same way.

// Flushes the parameter values into the state tree under its lock and returns it as XML with
// "stateVersion" set to version.
std::unique_ptr<juce::XmlElement> createStateXml(juce::AudioProcessorValueTreeState& parameters, int version);

// Migrates xml up to currentVersion, gives every missing or unusable value its default and
// replaces the parameter state with it (see repairStateXml). A root other than "Parameters" is
// ignored. Returns the IDs of the values that were present but unusable (not one whole finite
// number inside the parameter's range), which took their defaults.
juce::StringArray restoreState(juce::AudioProcessorValueTreeState& parameters, int currentVersion,
                               const StateMigration& migrate, juce::XmlElement xml);
