#pragma once

#include "processor/parameters/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

// The smallest processor that owns the real parameter set, so the store and the faceplate controls are tested
// against the shipping parameters without the signal chain.
class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : parameters(*this, nullptr, "Parameters", createParameterLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};

// Records what a host would see: value changes and gesture brackets, per parameter ID.
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostRecorder() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes[idOf(index)];
        if (openGestures[idOf(index)] <= 0)
            ++changesOutsideGesture[idOf(index)];
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++gestureBegins[idOf(index)];
        ++openGestures[idOf(index)];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++gestureEnds[idOf(index)];
        --openGestures[idOf(index)];
    }

    void reset()
    {
        for (auto* counts : {&changes, &changesOutsideGesture, &gestureBegins, &gestureEnds, &openGestures})
            counts->clear();
    }

    std::map<juce::String, int> changes, changesOutsideGesture, gestureBegins, gestureEnds, openGestures;

private:
    juce::String idOf(int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]))
            return p->getParameterID();
        return {};
    }

    juce::AudioProcessor& processor;
};
