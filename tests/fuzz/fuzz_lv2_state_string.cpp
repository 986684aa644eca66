// The state string an LV2 host hands back from a saved session, as the LV2 wrapper reads it: the
// framework's "<size>.<payload>" base-64 form, decoded into the binary container, which then goes
// the way of every host state (the untrusted-XML check and parser, the migrations and the repair).
// A size prefix that is negative, past what an int holds or out of step with the payload once threw
// std::bad_alloc out of the restore and took the host down.
#include "FuzzSupport.h"
#include "settings/UntrustedXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto text = fuzz::inputAsText(data, size);
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(text))
    {
        fuzz::expect(block.isEmpty(), "a refused state string leaves data behind");
        return 0;
    }

    // Six bits a character: the block can never be larger than the text that described it.
    fuzz::expect(block.getSize() <= static_cast<size_t>(text.length()),
                 "a state string decodes into more than it holds");
    const auto xml = parseUntrustedStateContainer(block.getData(), static_cast<int>(block.getSize()));
    if (xml != nullptr)
        fuzz::repairAndCheckState(*xml);
    return 0;
}
