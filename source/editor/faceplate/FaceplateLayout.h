#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

// The parsed layout resource (layout.json): where every cap, lever, lit button and needle sits
// over the faceplate picture, and which printed values belong to which knob. All positions are
// logical pixels of the 1600 x 720 design faceplate; angles are degrees, 0 up, clockwise positive.

// An alternate scale printed for the same knob (the THRESH scale of a dynamic EQ band).
struct KnobFace
{
    juce::String param;       // parameter the alternate scale belongs to
    juce::String switchParam; // the resource's "switch": parameter that selects the alternate
    std::vector<juce::Rectangle<float>> labels;  // bounding boxes of the alternate printed values
    std::vector<juce::Rectangle<float>> patches; // areas copied from panel_alt when shown
    bool reversed = false;
    float showFrom = 0.5f;
};

struct KnobLayout
{
    juce::String param;
    juce::String colour; // cap colour name, resolved by capImageFor
    juce::Point<float> centre;
    float scale = 0.0f; // the cap bitmap is drawn at scale / assetScale
    float hitRadius = 0.0f;
    bool reversed = false; // the parameter's minimum sits at the clockwise end
    // Bounding box of each printed value, from the anticlockwise end of the scale to the clockwise end.
    std::vector<juce::Rectangle<float>> labels;
    // Faces 1 to 4: the resource keys "alternate", "alternate2", "alternate3", "alternate4".
    std::array<std::optional<KnobFace>, 4> faces;
};

struct ControlSlot
{
    juce::String param;
    juce::Rectangle<float> rect;
};

struct MeterFace
{
    juce::Rectangle<float> rect; // bezel
    juce::Rectangle<float> face; // glass; the needle is clipped to it
    juce::Point<float> pivot;
    float needleLength = 0.0f;
    float needleWidth = 2.0f;
    float hubRadius = 5.0f;
    float cornerRadius = 5.0f;
    juce::Colour needleColour;
    juce::Colour hubColour;
    float sweepStart = 0.0f;       // needle angle at the bottom of the scale
    float sweepEnd = 0.0f;         // needle angle at the top; never below sweepStart
    std::vector<float> tickValues; // equally spaced over the sweep (gain-reduction meter)
    bool hasVuRange = false;       // true for the output meter
    float vuMin = -20.0f;
    float vuMax = 3.0f;
    float referenceDbfs = -18.0f; // level that reads 0 VU
};

struct FaceplateLayout
{
    float width = 1600.0f;
    float height = 720.0f;
    float assetScale = 2.0f; // bitmap pixels per logical pixel
    std::vector<KnobLayout> knobs;
    std::vector<ControlSlot> buttons;  // section IN buttons
    std::vector<ControlSlot> switches; // lever slots
    MeterFace meter;                   // gain reduction
    MeterFace outputMeter;
};

// Parses the text of layout.json. Never fails: missing numbers read as 0, strings as empty,
// booleans as false and lists as empty, so a resource that does not parse gives a layout with
// zero width and height, which the caller must treat as unusable.
FaceplateLayout readFaceplateLayout(const juce::String& jsonText);

// Reads one meter object ("meter" or "outputMeter").
MeterFace readMeterFace(const juce::var& object);
