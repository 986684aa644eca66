#pragma once

#include "common/JuceTestEnvironment.h"
#include "common/ParameterHost.h"
#include "presets/store/PresetStore.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterLayout.h"
#include "processor/parameters/StateXml.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

// A store on the real parameters whose user folder is a fresh temporary folder, removed afterwards.
class PresetStoreTest : public ::testing::Test
{
protected:
    PresetStoreTest() { root.createDirectory(); }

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
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("olvenmark-preset-test-" + juce::Uuid().toString());
    juce::File presetFolder = root.getChildFile("Presets").getChildFile("Channel Strip");
    PresetStore store{host.parameters,           currentStateVersion,    migrateState,
                      "Olvenmark Channel Strip", createFactoryPresets(), presetFolder};
};
