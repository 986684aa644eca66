// The untrusted-XML check and the framework's parser behind it, on any text: whatever the check
// lets through must parse without exhausting the stack, and never nests deeper than the limit.
#include "FuzzSupport.h"
#include "settings/UntrustedXml.h"

namespace
{
int depthOf(const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        deepest = std::max(deepest, depthOf(*child));
    return deepest + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const auto xml = parseUntrustedXml(fuzz::inputAsText(data, size)))
    {
        // Text elements count as a level of their own in the parsed tree.
        fuzz::expect(depthOf(*xml) <= maxUntrustedXmlDepth + 1,
                     "a parsed document nests deeper than the limit");
        xml->toString();
    }
    return 0;
}
