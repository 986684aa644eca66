#include "processor/parameters/NumberText.h"

#include <charconv>

namespace
{
// std::to_chars is specified to format as printf does in the "C" locale, never in the current one.
template <typename... Format> juce::String toChars(double value, Format... format)
{
    char buffer[400]; // room for the longest fixed-point double ("%.*f" of 1e308 with a few decimals)
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format...);
    if (result.ec != std::errc())
        return {};
    return juce::String(buffer, static_cast<size_t>(result.ptr - buffer));
}
} // namespace

namespace NumberText
{
juce::String fixed(double value, int decimals)
{
    return toChars(value, std::chars_format::fixed, juce::jlimit(0, 17, decimals));
}

juce::String shortDecimal(double value)
{
    return toChars(value, std::chars_format::general, 6);
}

juce::String roundTrip(double value)
{
    return toChars(value);
}

double read(const juce::String& text)
{
    // The framework's reader converts with the "C" locale; it is also what reads the attributes of
    // every state the framework itself writes, so both sides agree on every value.
    return text.getDoubleValue();
}

std::optional<double> readWhole(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    auto p = trimmed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue(p);
    if (!p.isEmpty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace NumberText
