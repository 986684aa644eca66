#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Numbers as this plug-in writes and reads them: always with "." as the decimal point and no digit
// grouping, whatever locale the host process has set. Hosts do set LC_NUMERIC (a comma-decimal
// locale would otherwise turn 0.5 into "0,5" in saved states and parameter texts), so nothing here
// goes through printf, strtod or the C++ global locale.
namespace NumberText
{
// value written with exactly decimals digits after the point, rounded as printf's "%.*f" rounds.
juce::String fixed(double value, int decimals);

// The short decimal form: six significant digits, trailing zeros dropped, as printf's "%g".
juce::String shortDecimal(double value);

// The shortest text that reads back as exactly value (std::to_chars' round-trip form).
juce::String roundTrip(double value);

// The leading number of text (leading white space skipped, an optional sign, digits with "." as
// the decimal point, an optional exponent, "inf" and "nan"); 0 when text starts with no number.
double read(const juce::String& text);

// text as one finite number, read as read() reads it, with nothing but white space around it; nothing
// when any other character is left over ("6,5", "3 dB") or the number is not finite.
std::optional<double> readWhole(const juce::String& text);
} // namespace NumberText
