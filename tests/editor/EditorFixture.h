#pragma once

#include "common/ParameterHost.h"
#include "common/SyntheticInput.h"
#include "editor/EditorParts.h"
#include "editor/EditorUpdateSite.h"
#include "editor/WrenfoldStripAudioProcessorEditor.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "settings/SharedServices.h"

#include <gtest/gtest.h>

#include <optional>

// The real processor with the real editor. Its services keep the settings file in a fresh temporary
// folder, so the user's own settings are never read or written, and ask the local update site.
class EditorFixture : public ::testing::Test
{
protected:
    ~EditorFixture() override
    {
        window.reset();
        editor.reset();
    }

    // The process-wide services as a new process would start them: the settings file is read again
    // when an editor next asks for it, and a change still pending is written first. Closes the editor.
    void restartServices()
    {
        window.reset();
        editor.reset();
        services.emplace(EditorUpdateSite::get().locations(settingsFile));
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
        return window->area().getLocalPoint(&part<FaceplatePanel>(*editor, EditorPartIds::faceplate),
                                            faceplatePoint);
    }

    juce::RangedAudioParameter& param(const juce::String& id)
    {
        return *processor.getValueTreeState().getParameter(id);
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
        restartServices();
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

    // Removes the temporary folder after everything that might still write into it has gone.
    struct RemovedAtEnd
    {
        juce::File folder;
        ~RemovedAtEnd() { folder.deleteRecursively(); }
    };

    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-editor-test-" + juce::Uuid().toString());
    RemovedAtEnd removedAtEnd{folder};
    juce::File settingsFile = folder.getChildFile("Olvenmark DSP").getChildFile("Settings.xml");
    // Re-created in place by restartServices(); the processor keeps pointing at the one in use.
    std::optional<SharedServices> services{std::in_place, EditorUpdateSite::get().locations(settingsFile)};
    WrenfoldStripAudioProcessor processor{{}, &*services};
    HostRecorder recorder{processor};
    std::unique_ptr<WrenfoldStripAudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};
