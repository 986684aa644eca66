#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <limits>
#include <optional>
#include <vector>

// The saved parameter state as XML (root "Parameters", one "PARAM" child with "id" and "value" per
// parameter): its version migrations and its repair before the framework's parameter state takes
// it. Only the core module is needed, so the reading of states and presets that come from outside
// can be built and tested on its own.

inline constexpr int currentStateVersion = 8;

// Converts the PARAM list of a state from version fromVersion to fromVersion + 1.
using StateMigration = std::function<void(juce::XmlElement&, int fromVersion)>;

void migrateState(juce::XmlElement& xml, int fromVersion);

// The first child (a PARAM) whose "id" is exactly id, or nullptr.
juce::XmlElement* findChildWithId(juce::XmlElement& xml, const juce::String& id);

// A parameter as the state stores it: its ID, in its own units the value an entry takes that is
// missing or holds no usable number, and the range a stored value must lie in to be used.
struct StoredParameterDefault
{
    juce::String id;
    double value = 0.0;
    double lowest = -std::numeric_limits<double>::infinity();
    double highest = std::numeric_limits<double>::infinity();
};

// Migrates xml from its "stateVersion" up to currentVersion, then gives every parameter of
// defaults an entry and every entry of theirs a finite value, and marks xml as a current state.
// False, with xml untouched, when its root is not "Parameters".
// Every stored value is read by one rule, whatever the locale: the whole attribute must be one
// finite number inside the parameter's range. A value that is not ("6,5", "3 dB", a low cut of 100
// on a scale of 0 ... 8) is not guessed at or clamped: the entry takes its default, and its ID is
// added to skipped when one is given, so that a preset load can say what it left out.
bool repairStateXml(juce::XmlElement& xml, int currentVersion, const StateMigration& migrate,
                    const std::vector<StoredParameterDefault>& defaults,
                    juce::StringArray* skipped = nullptr);

// What of a repaired state is kept in the parameter state, and so written into every state saved
// after it: one PARAM per parameter of parameters with its id and its value (that of the last child
// with the id, the one the parameter state binds to, in its shortest exact form), and of the
// children with other ids (a newer version's parameters) as many as fit into 64 KiB when written.
// Whatever else a host or a preset file put in (other attributes, repeated ids, nested or long
// content) goes, so that a saved state stays small enough to be read back however the state it
// came from was made: the writer escapes characters the reader took raw, which can make a text
// five times longer. The root is "Parameters" with "stateVersion" set to version.
std::unique_ptr<juce::XmlElement>
keptStateXml(const juce::XmlElement& xml, const std::vector<StoredParameterDefault>& parameters, int version);

// The value the parameter state takes for id: that of the last child with the id, the one the
// framework's parameter state binds to. Nothing when no child has the id.
std::optional<double> storedParameterValue(const juce::XmlElement& xml, const juce::String& id);
