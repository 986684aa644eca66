#pragma once

#include "processor/engine/StripEngine.h"
#include "processor/parameters/ParameterIntake.h"
#include "processor/parameters/ParameterSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// The strip's engine driven as the plug-in drives it (the parameters' values read into settings at
// every block, a block with a non-finite result silenced), on parameters without a plug-in
// instance: for the chain tests, which test the chain and no host behaviour.
class EngineRig
{
public:
    // A value in the parameter's own units, as a host sets it.
    void set(const char* id, float value)
    {
        auto* p = parameters.find(id);
        parameters.setNormalised(*p, p->convertTo0to1(value));
    }

    void prepare(double rate, int channels = 2)
    {
        engine->prepare(rate, channels, WidthStage::Mode::normal, stripSettingsFrom(parameters.values()));
    }

    // The whole buffer as one block, on as many channels as it has (at most the prepared count).
    void processBlock(juce::AudioBuffer<float>& block)
    {
        if (!engine->process(stripSettingsFrom(parameters.values()), block.getArrayOfWritePointers(),
                             block.getNumChannels(), block.getNumSamples()))
            block.clear();
    }

    const MeterReadings& getMeterReadings() const { return engine->readings; }
    int getLatencySamples() const { return engine->latencySamples(); }

    ParameterSet parameters;
    std::unique_ptr<StripEngine> engine = std::make_unique<StripEngine>();
};
