#pragma once

#include "FaceplateGeometry.h"

// Everything printed on the faceplate, placed: the outlines that get painted and the rectangles
// that layout.json records are taken from the same objects.
namespace artwork
{
struct KnobArt
{
    KnobSpec spec;
    std::vector<PrintedShape> values; // anticlockwise to clockwise
    std::vector<PrintedShape> ticks;
    PrintedShape name; // name and unit

    // The THRESH face of an EQ GAIN knob.
    std::vector<PrintedShape> threshValues;
    std::vector<PrintedShape> threshTicks;
    std::vector<PrintedShape> threshMarks; // the small OFF beside the clockwise end
    PrintedShape threshName;
    std::vector<juce::Rectangle<float>> patches;
};

struct Scene
{
    std::vector<KnobArt> knobs;
    std::vector<SectionSpec> sections;
    juce::Path sectionFrames;          // the printed frame lines, broken under the titles
    std::vector<PrintedShape> legends; // section titles, IN, MU/FET, PRE/POST, POWER
    std::vector<SlotSpec> buttons, switches;
    MeterSpec reductionMeter, outputMeter;
};

Scene buildScene(const Typesetter& type);

// Name and unit of a knob, centred on a point: the name in capitals, the unit a size smaller.
PrintedShape nameLegend(const Typesetter& type, const juce::String& name, const juce::String& unit,
                        juce::Point<float> centre);

// A line of legend text centred on a point, or aligned to one side of it.
PrintedShape legend(const Typesetter& type, const juce::String& text, float height, juce::Point<float> anchor,
                    juce::Justification justification, float tracking = 0.06f);
} // namespace artwork
