#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// Text-to-value rules: the inverses of the value-to-text rules (ParameterLayout.h) for what a user
// types into a host's parameter field. Every text a parameter displays reads back as the value it
// shows, and a plain number is taken in the parameter's own unit (Hz, ms, dB, %, Q, IPS, ratio).
// Each rule returns the value in the parameter's own units (a position for the scale-position
// parameters), or nothing when the text holds no value it can read.
//
// Reading is the same in every locale: "." is the decimal point, "-" and U+2212 are minus signs,
// unit words and "Off" are matched without regard to case, and the space before a unit is optional.
namespace ParameterTextParsing
{
// The first number in the text, whatever words surround it (gains, thresholds, percentages,
// punch and sustain, Q, ratio, width).
std::optional<float> parseNumber(const juce::String& text);

// "Off" is 0 dB (limiter off); otherwise the number in dB.
std::optional<float> parseLimit(const juce::String& text);

// A frequency in Hz, or in kHz with "k"/"kHz", as a position along the table.
std::optional<float> parseFrequencyPosition(const std::vector<float>& table, const juce::String& text);

// A time in ms, or in seconds with "s", as a position along the table.
std::optional<float> parseTimePosition(const std::vector<float>& table, const juce::String& text);

// "Off" is position 0; a percentage is the engage amount below the first mark ("20 Hz 37%");
// otherwise a frequency as for parseFrequencyPosition along the marks from position 1 on.
std::optional<float> parseCutPosition(const std::vector<float>& tableWithoutOff, const juce::String& text);

// A tape name ("Cassette", "15 IPS", or a speed in IPS, taking the nearest tape), or a blend of two
// names with the percentage of the second ("7.5 IPS / 15 IPS 40%").
std::optional<float> parseTapeTypePosition(const juce::String& text);

// "SHELF q", "SHELF / BELL", "BELL Q q" (also "Q q" alone), or a plain shape value 0 ... 1; a bell Q
// is read on the band's own bell law, which starts at bellStartQ.
std::optional<float> parseBandShape(const juce::String& text, double bellStartQ);
} // namespace ParameterTextParsing
