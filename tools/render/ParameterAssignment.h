#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Reads "--set ID=VALUE" for the command line: VALUE is a number in the parameter's own units (as
// a host's text field takes it: Hz, ms, dB, %, ...) or the text the parameter displays. Unlike a
// host's text field, which quietly keeps what it cannot read at the default and clamps what is
// out of range, a command line refuses both, so a typo never renders the wrong thing.
struct ParameterAssignment
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
    juce::String error; // empty when the assignment is usable
};

ParameterAssignment readParameterAssignment(juce::AudioProcessorValueTreeState& parameters,
                                            const juce::String& assignment);
