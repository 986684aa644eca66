#pragma once

#include "processor/engine/MeterReadings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PresetStore;
class SharedServices;

// Everything the window may reach of the plug-in it shows, and nothing more: the parameters its
// controls attach to, the readings the audio thread publishes for the meters and rings, the output
// meter's two choices that are saved with the session, the preset store behind the preset bar and
// the services every instance in the process shares. The processor implements it; the editor is
// written against it alone, so the editor never sees the processor's class and the two do not
// depend on each other.
class StripEditorConnection
{
public:
    virtual ~StripEditorConnection() = default;

    // The parameters as the framework keeps them; their `processor` is the plug-in the window
    // belongs to.
    virtual juce::AudioProcessorValueTreeState& getValueTreeState() = 0;

    // Written by the audio thread at the end of every block (the compressor's and the limiter's
    // gain reduction, input and output levels, each EQ band's dynamic cut and detector level).
    virtual MeterReadings& getMeterReadings() = 0;

    // The output meter's scale (1 = peak dBFS, 0 = VU) and what it shows. Set by the editor, saved
    // with the state.
    virtual std::atomic<MeterScale>& getOutputMeterMode() = 0;
    virtual std::atomic<MeterSource>& getOutputMeterSource() = 0;

    virtual PresetStore& getPresetStore() = 0;

    // The process-wide services: the update check the window's tag shows, and the settings file
    // that keeps the window size.
    virtual SharedServices& getServices() = 0;

protected:
    StripEditorConnection() = default;
    StripEditorConnection(const StripEditorConnection&) = default;
    StripEditorConnection& operator=(const StripEditorConnection&) = default;
};

// The editor for a plug-in, defined with the editor, which sits above the processor: the processor
// hands the framework its window through this one function without including the editor's code.
juce::AudioProcessorEditor* createStripEditor(StripEditorConnection& connection);
