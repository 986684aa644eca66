#pragma once

#include "common/ParameterHost.h"
#include "common/SyntheticInput.h"
#include "editor/WrenfoldStripAudioProcessorEditor.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

// The real processor with the real editor, its settings file in a fresh temporary folder so the
// user's own settings are never read or written.
class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture()
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("olvenmark-editor-test-" + juce::Uuid().toString());
        settingsFile = folder.getChildFile("Olvenmark DSP").getChildFile("Settings.xml");
        SettingsFile::deleteInstance();
        SettingsFile::setLocationOverride(settingsFile);
    }

    ~EditorFixture() override
    {
        window.reset();
        editor.reset();
        SettingsFile::deleteInstance();
        SettingsFile::setLocationOverride({});
        folder.deleteRecursively();
    }

    WrenfoldStripAudioProcessorEditor& open()
    {
        window.reset();
        editor = std::make_unique<WrenfoldStripAudioProcessorEditor>(processor);
        return *editor;
    }

    // The editor in a real window of its own size, for synthesized mouse input.
    WrenfoldStripAudioProcessorEditor& openInWindow()
    {
        open();
        window = std::make_unique<TestWindow>(editor->getWidth(), editor->getHeight());
        window->area().addAndMakeVisible(*editor);
        return *editor;
    }

    // A faceplate point (logical design pixels) in the window's pixels.
    juce::Point<float> onWindow(juce::Point<float> faceplatePoint) const
    {
        return window->area().getLocalPoint(&editor->getFaceplate(), faceplatePoint);
    }

    juce::RangedAudioParameter& param(const juce::String& id)
    {
        return *processor.parameters.getParameter(id);
    }
    bool isOn(const juce::String& id) { return param(id).getValue() >= 0.5f; }

    void setParam(const juce::String& id, float value)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    // Editor timer ticks, as the 33 ms timer would run them.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor->timerCallback();
    }

    void writeSettings(const juce::String& windowSize)
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowSize\" val=\"" +
            windowSize + "\"/>\n</PROPERTIES>\n");
        SettingsFile::deleteInstance();
    }

    juce::String storedWindowSize()
    {
        const auto xml = juce::parseXML(settingsFile);

        if (xml == nullptr)
            return {};

        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "windowSize")
                return value->getStringAttribute("val");

        return {};
    }

    juce::File folder, settingsFile;
    WrenfoldStripAudioProcessor processor;
    HostRecorder recorder{processor};
    std::unique_ptr<WrenfoldStripAudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};
