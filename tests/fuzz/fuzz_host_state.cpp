// The host's saved state as setStateInformation reads it: the framework's binary container, the
// untrusted-XML check and parser, the version migrations and the repair that the parameter state
// is replaced with.
#include "FuzzSupport.h"
#include "settings/UntrustedXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto xml = parseUntrustedStateContainer(data, static_cast<int>(size));
    if (xml == nullptr)
        return 0;

    // The attributes the processor reads besides the parameters.
    xml->getStringAttribute("preset");
    xml->getBoolAttribute("presetModified");
    xml->getStringAttribute("outputMeter");
    xml->getStringAttribute("outputMeterSource");

    fuzz::repairAndCheckState(*xml);
    return 0;
}
