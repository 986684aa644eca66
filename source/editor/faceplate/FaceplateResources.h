#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The compiled-in assets (faceplate bitmaps, layout.json, the typeface), found by lookup name: the
// file name with every "." replaced by "_" (panel_bg_jpg, layout_json, ArchivoNarrowBold_ttf).

struct NamedResource
{
    const char* data = nullptr;
    int size = 0;
};

// The bytes of a compiled-in resource, or nothing when no resource has that name.
std::optional<NamedResource> findNamedResource(const juce::String& lookupName);

// A decoded bitmap resource from the shared image cache; a null image when the name is unknown
// or the data does not decode.
juce::Image resourceImage(const juce::String& lookupName);

// A text resource (layout.json) as UTF-8; empty when the name is unknown.
juce::String resourceText(const juce::String& lookupName);

// The knob cap bitmap for a layout colour name: "red", "blue", the knurled caps by name
// ("knurl" -> cap_knurl_png), and the dark cap for everything else.
juce::Image capImageFor(const juce::String& colour);
