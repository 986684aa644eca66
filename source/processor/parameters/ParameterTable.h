#pragma once

#include "dsp/eq/BandShape.h"
#include "processor/parameters/ParameterIds.h"

#include <array>
#include <functional>
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// The 47 host-automatable parameters described in plain data (IDs, names, ranges, defaults and the
// rules that turn raw values into physical values and texts, and typed texts into raw values),
// apart from the framework's parameter classes that createParameterLayout (ParameterLayout.h)
// builds from them. Everything here needs only the core module, so the readers of outside input
// that check values against the parameters (saved state, presets, typed text) can be built and
// tested without the plug-in framework.

struct ParameterEntry
{
    enum class Kind
    {
        boolean, // the framework's own "On"/"Off" texts and typed-text rule
        choice,  // the framework's own choice-name texts and typed-text rule
        number
    };

    Kind kind = Kind::number;
    juce::String id;
    juce::String name;
    juce::NormalisableRange<float> range; // in the parameter's own units (0 ... 1 for a switch)
    float defaultValue = 0.0f;            // in the parameter's own units
    juce::String label;                   // the unit hosts print after the text; numbers only
    // Numbers only: what a typed text holds in the parameter's own units, or nothing.
    std::function<std::optional<float>(const juce::String&)> parse;
    // Numbers only, and only where the framework's default text is not used.
    std::function<juce::String(float, int)> text;
    juce::StringArray choices; // choice only
};

// Every parameter in the order hosts list them, made from the list in ParameterIds.h.
const std::vector<ParameterEntry>& parameterTable();
const ParameterEntry& parameterEntry(Param parameter);

// One raw value per parameter (in its own units, as the framework's parameters hold it), indexed
// by the list: what the audio thread reads from the parameters at the start of a block.
struct ParameterValues
{
    std::array<float, ParamIds::count> raw{};

    float operator[](Param parameter) const { return raw[static_cast<size_t>(parameter)]; }
    float& operator[](Param parameter) { return raw[static_cast<size_t>(parameter)]; }
    bool isOn(Param parameter) const { return (*this)[parameter] >= 0.5f; }
};

// Every parameter at its default.
ParameterValues defaultParameterValues();

// The raw value a number parameter takes for a text typed into a host's field: the parse rule's
// value kept inside the range, or the default when the text holds no value.
float valueFromTypedText(const ParameterEntry& entry, const juce::String& typed);

// Printed scale marks of the scale-position parameters (values at whole positions). The cut
// tables start with a placeholder for "Off" that scaleValueAt never uses.
namespace ScaleTables
{
const std::vector<float>& lowCut();  // without "Off": 20 ... 300 Hz
const std::vector<float>& highCut(); // without "Off": 20000 ... 6000 Hz
const std::vector<float>& lowFreq();
const std::vector<float>& lowMidFreq();
const std::vector<float>& highMidFreq();
const std::vector<float>& highShelfFreq();
const std::vector<float>& compressorAttack();
const std::vector<float>& compressorRelease();
const juce::StringArray& tapeTypeNames();
} // namespace ScaleTables

// Physical value at a position along a printed scale, geometric between marks.
float scaleValueAt(const std::vector<float>& table, float position);

// The position at which scaleValueAt gives value (its inverse); a value beyond the printed scale
// gives the nearest end.
float scalePositionOf(const std::vector<float>& table, float value);

// Cutoff of a cut filter at a knob position (position 0..1 sits on the first mark).
float cutFrequencyAt(const std::vector<float>& tableWithoutOff, float position);

juce::NormalisableRange<float> makeBreakpointRange(const std::vector<float>& points);
juce::NormalisableRange<float> makeQRange();
juce::NormalisableRange<float> makeRatioRange();
juce::NormalisableRange<float> makeWidthRange();

// Value-to-text rules.
juce::String formatFrequency(float hz);
juce::String formatTime(float ms);
juce::String formatCutFrequency(const std::vector<float>& tableWithoutOff, float position);
juce::String formatTapeType(float position);
juce::String formatSignedInteger(float value);
juce::String formatOneDecimal(float value);
// bellStartQ: the band's bell Q at the start of its bell range (BandShape::lowBandBellQ or
// highBandBellQ), so the text shows the Q the band's filter runs.
juce::String formatBandShape(float shape, double bellStartQ);
juce::String formatQ(float q);
juce::String formatRatio(float ratio);
juce::String formatLimit(float db);
juce::String formatWidth(float percent);
