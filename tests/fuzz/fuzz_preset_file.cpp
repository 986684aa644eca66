// A user preset file as the preset store reads it: from disk with the untrusted-XML reader (only a
// regular file, size-limited), its product and parameter state, then the migrations, the repair
// and what of the state the parameter state keeps.
#include "FuzzSupport.h"
#include "presets/store/PresetFile.h"
#include "settings/UntrustedXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzz::inputAsFile(data, size, "Fuzzed.olvenmark-preset");

    // The size-limited reader under every reader of outside files: the whole file at its own size,
    // nothing at one byte less.
    const auto whole = readUntrustedFile(file, static_cast<juce::int64>(size));
    fuzz::expect(whole.has_value() && fuzz::holdsBytes(*whole, data, size),
                 "a file of the limit's size is not read whole");
    if (size > 0)
        fuzz::expect(!readUntrustedFile(file, static_cast<juce::int64>(size) - 1).has_value(),
                     "a file over the limit is read");

    auto preset = readPresetFile(file, "Olvenmark Channel Strip");
    if (!preset.has_value())
        return 0;

    fuzz::repairAndCheckState(preset->state);
    return 0;
}
