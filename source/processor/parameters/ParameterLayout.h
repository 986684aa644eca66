#pragma once

#include "processor/parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The 47 host-automatable parameters as the framework's parameter objects, built from their
// descriptions (ParameterTable.h), which also hold the rules that turn raw values into physical
// values and display texts.

// One object per parameter, in the order of the list, owned by the caller: what the plug-in's
// parameter state is built from, and what ParameterSet holds where there is no plug-in instance.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters();

// The same objects as a layout for the plug-in's parameter state.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
