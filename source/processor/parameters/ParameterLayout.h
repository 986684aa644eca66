#pragma once

#include "processor/parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The 47 host-automatable parameters as the framework's parameter objects, built from their
// descriptions (ParameterTable.h), which also hold the rules that turn raw values into physical
// values and display texts.

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
