#pragma once

#include "common/JuceTestEnvironment.h"
#include "presets/PresetStore.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"
#include "processor/StateXml.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

// The smallest processor that owns the real parameter set, so the store is tested against the
// shipping parameters without the signal chain.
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

// A store on the real parameters whose user folder is a fresh temporary folder, removed afterwards.
class PresetStoreTest : public ::testing::Test
{
protected:
    PresetStoreTest()
    {
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("olvenmark-preset-test", "", false);
        root.createDirectory();
        presetFolder = root.getChildFile("Presets").getChildFile("Channel Strip");
        store.setUserPresetFolderOverride(presetFolder);
    }

    ~PresetStoreTest() override { root.deleteRecursively(); }

    juce::RangedAudioParameter& param(const char* id) { return *host.parameters.getParameter(id); }

    float valueOf(const char* id) { return param(id).convertFrom0to1(param(id).getValue()); }

    // Sets a parameter in its own units, as a control would.
    void set(const char* id, float value)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    std::map<juce::String, float> allValues()
    {
        std::map<juce::String, float> values;
        for (auto* p : host.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(p))
                values[r->getParameterID()] = r->convertFrom0to1(r->getValue());
        return values;
    }

    // Writes a preset file by hand, for files the store itself would never produce.
    juce::File writeFile(const juce::String& fileName, const juce::String& text)
    {
        presetFolder.createDirectory();
        auto file = presetFolder.getChildFile(fileName);
        EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr)); // byte for byte
        return file;
    }

    ParameterHost host;
    PresetStore store{host.parameters, currentStateVersion, migrateState, "Olvenmark Channel Strip",
                      createFactoryPresets()};
    juce::File root, presetFolder;
};
