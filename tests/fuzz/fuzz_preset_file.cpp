// A user preset file as the preset store reads it: from disk with the untrusted-XML reader, its
// product and parameter state, then the migrations and the repair the parameter state takes.
#include "FuzzSupport.h"
#include "presets/PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzz::inputAsFile(data, size, "Fuzzed.olvenmark-preset");
    auto preset = readPresetFile(file, "Olvenmark Channel Strip");
    if (!preset.has_value())
        return 0;

    fuzz::repairAndCheckState(preset->state);
    return 0;
}
