#pragma once

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

// The one writer and the one reader of the parameter state, shared by host project state and
// preset files so both always carry the same parameter list and migrate the same way.

inline constexpr int currentStateVersion = 8;

// Converts the PARAM list of a state from version fromVersion to fromVersion + 1.
using StateMigration = std::function<void(juce::XmlElement&, int fromVersion)>;

// Flushes the parameter values into the state tree under its lock and returns it as XML with
// "stateVersion" set to version.
std::unique_ptr<juce::XmlElement> createStateXml(juce::AudioProcessorValueTreeState& parameters, int version);

// Migrates xml up to currentVersion, fills in missing or non-finite values with defaults and
// replaces the parameter state with it. A root other than "Parameters" is ignored.
void restoreState(juce::AudioProcessorValueTreeState& parameters, int currentVersion,
                  const StateMigration& migrate, juce::XmlElement xml);

void migrateState(juce::XmlElement& xml, int fromVersion);

// The first child (a PARAM) whose "id" is exactly id, or nullptr.
juce::XmlElement* findChildWithId(juce::XmlElement& xml, const juce::String& id);
