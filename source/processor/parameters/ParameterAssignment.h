#pragma once

#include "processor/parameters/ParameterSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Reads an "ID=VALUE" text (the render tool's "--set") with the parameter's own text rule, the one
// a host's text field uses, so VALUE means here what it means typed into the plug-in: a number in
// the parameter's own unit (Hz, ms, dB, %, ...), that number with a unit of its kind, or a text the
// parameter shows. Unlike a host's text field, which reads the first number it finds, falls back to
// the default and clamps to the range, this refuses text it cannot read whole and values outside
// the range, so a typo on a command line never renders the wrong thing.
struct ParameterAssignment
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
    juce::String error; // empty when the assignment is usable
};

// The parameter is one of parameters'; nothing is set.
ParameterAssignment readParameterAssignment(const ParameterSet& parameters, const juce::String& assignment);

// How --set takes a parameter's values, for the parameter list and the refusals: the range from
// end to end (or a switch's or choice's settings), the default, and for a knob along a printed
// scale the texts of its marks, each written so that --set takes it as that value.
struct SetValueForms
{
    juce::String range;
    juce::String defaultValue;
    juce::String marks; // empty unless the parameter has printed marks
};

SetValueForms describeSetValues(const juce::RangedAudioParameter& parameter);
