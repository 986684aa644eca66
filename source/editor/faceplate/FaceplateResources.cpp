#include "editor/faceplate/FaceplateResources.h"

#include "BinaryData.h"

std::optional<NamedResource> findNamedResource(const juce::String& lookupName)
{
    int size = 0;

    if (const auto* data = BinaryData::getNamedResource(lookupName.toRawUTF8(), size); data != nullptr)
        return NamedResource{data, size};

    return std::nullopt;
}

juce::Image resourceImage(const juce::String& lookupName)
{
    if (const auto resource = findNamedResource(lookupName))
        return juce::ImageCache::getFromMemory(resource->data, resource->size);

    return {};
}

juce::String resourceText(const juce::String& lookupName)
{
    if (const auto resource = findNamedResource(lookupName))
        return juce::String::fromUTF8(resource->data, resource->size);

    return {};
}

juce::Image capImageFor(const juce::String& colour)
{
    if (colour == "red")
        return resourceImage("cap_red_png");

    if (colour == "blue")
        return resourceImage("cap_blue_png");

    // Knurled caps are looked up by name, so a new variant only needs its bitmap.
    if (colour.startsWith("knurl"))
        if (const auto name = "cap_" + colour + "_png"; findNamedResource(name))
            return resourceImage(name);

    return resourceImage("cap_dark_png");
}
