// Text typed into a host's parameter field, for every parameter whose typed-text rule is the
// plug-in's own (the first byte picks the parameter): whatever is typed gives a raw value inside
// the range, which normalises into 0 ... 1; and the text shown for it reads back as the same text.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The switches and the choice use the framework's own rules ("On"/"Off", the choice names).
    static const auto numbers = []
    {
        std::vector<const ParameterEntry*> list;
        for (const auto& entry : parameterTable())
            if (entry.kind == ParameterEntry::Kind::number)
                list.push_back(&entry);
        return list;
    }();

    if (size == 0)
        return 0;
    const auto& entry = *numbers[data[0] % numbers.size()];
    const auto typed = fuzz::inputAsText(data + 1, size - 1);

    const auto value = valueFromTypedText(entry, typed);
    fuzz::expect(value >= entry.range.start && value <= entry.range.end,
                 "a typed text gives a value out of range");
    const auto normalised = entry.range.convertTo0to1(value);
    fuzz::expect(normalised >= 0.0f && normalised <= 1.0f, "a typed text normalises outside 0 ... 1");

    // What the host then shows, and what typing that text gives again.
    if (entry.text)
    {
        const auto shown = entry.text(entry.range.convertFrom0to1(normalised), 0);
        const auto again = entry.text(
            entry.range.convertFrom0to1(entry.range.convertTo0to1(valueFromTypedText(entry, shown))), 0);
        if (again != shown)
        {
            std::fprintf(stderr, "%s: typed \"%s\" shows \"%s\", which typed shows \"%s\"\n",
                         entry.id.toRawUTF8(), typed.toRawUTF8(), shown.toRawUTF8(), again.toRawUTF8());
            fuzz::fail("a shown text does not read back as itself");
        }
    }
    return 0;
}
