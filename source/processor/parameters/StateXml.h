#pragma once

#include "processor/parameters/StateMigration.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The one writer and the one reader of the parameter state, shared by host project state and
// preset files so both always carry the same parameter list and migrate the same way.

// Flushes the parameter values into the state tree under its lock and returns it as XML with
// "stateVersion" set to version.
std::unique_ptr<juce::XmlElement> createStateXml(juce::AudioProcessorValueTreeState& parameters, int version);

// Migrates xml up to currentVersion, fills in missing or non-finite values with defaults and
// replaces the parameter state with it (see repairStateXml). A root other than "Parameters" is
// ignored.
void restoreState(juce::AudioProcessorValueTreeState& parameters, int currentVersion,
                  const StateMigration& migrate, juce::XmlElement xml);
