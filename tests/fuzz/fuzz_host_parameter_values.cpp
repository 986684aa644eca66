// Parameter values as hosts send them, any 32 bits (NaN and infinities included), and the texts
// hosts ask for those values: one record of five bytes per value, the first picking the parameter.
// A NaN once passed the range's limit and indexed past a scale table in the text rule.
#include "FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& table = parameterTable();
    for (size_t at = 0; at + 5 <= size; at += 5)
    {
        const auto& entry = table[data[at] % table.size()];
        float normalised = 0.0f;
        std::memcpy(&normalised, data + at + 1, sizeof(normalised));

        // The text of whatever the host holds, shown in its own field.
        if (entry.text)
            fuzz::expect(entry.text(entry.range.convertFrom0to1(normalised), 0).isNotEmpty(),
                         "a value shows no text");

        // A finite value inside 0 ... 1 is what a parameter keeps: in range in its own units.
        if (std::isfinite(normalised))
        {
            const auto value = entry.range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised));
            fuzz::expect(std::isfinite(value) && value >= entry.range.start && value <= entry.range.end,
                         "a value kept falls outside the parameter's range");
        }
    }
    return 0;
}
