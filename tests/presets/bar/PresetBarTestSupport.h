#pragma once

#include "common/PopupMenuInput.h"
#include "common/SyntheticInput.h"
#include "editor/faceplate/FaceplateResources.h"
#include "presets/bar/PresetBar.h"
#include "presets/bar/TipsPanel.h"
#include "presets/store/PresetTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

using olvenmark::presets::PresetBar;

inline juce::Typeface::Ptr faceplateTypeface()
{
    static const auto typeface = []
    {
        const auto font = findNamedResource("ArchivoNarrowBold_ttf");
        return font ? juce::Typeface::createSystemTypefaceFor(font->data, static_cast<size_t>(font->size))
                    : juce::Typeface::Ptr();
    }();
    return typeface;
}

// The message box or dialog the bar has open, if any.
inline juce::AlertWindow* visibleAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            if (alert->isVisible() && alert->isCurrentlyModal())
                return alert;
    return nullptr;
}

// Waits for a message box or dialog to appear (they open once the current event is over).
inline juce::AlertWindow* waitForAlertWindow(int timeoutMs = 2000)
{
    runMessageLoopUntil([] { return visibleAlertWindow() != nullptr; }, timeoutMs);
    return visibleAlertWindow();
}

// Answers a box with one of its buttons, as a click on it would, and lets the answer arrive.
inline void answer(juce::AlertWindow& alert, const juce::String& buttonText)
{
    auto* button = alert.getButton(buttonText);
    ASSERT_NE(button, nullptr) << buttonText;
    const juce::Component::SafePointer<juce::AlertWindow> answered(&alert);
    button->triggerClick();
    runMessageLoopUntil([&answered] { return answered == nullptr || !answered->isCurrentlyModal(); });
    runMessageLoop(20);
}

inline std::vector<juce::String> buttonTexts(const juce::AlertWindow& alert)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < alert.getNumButtons(); ++i)
        texts.push_back(alert.getButton(i)->getButtonText());
    return texts;
}

// A bar at the editor's unscaled size, in a real window the size of the whole editor, on a store
// whose user folder is a fresh temporary folder.
class PresetBarTest : public PresetStoreTest
{
protected:
    PresetBarTest()
    {
        bar.setBounds(0, 0, 1600, 54);
        window.area().addAndMakeVisible(bar);
        focusHolder.setWantsKeyboardFocus(true);
        focusHolder.setBounds(0, 764, 10, 10);
        window.area().addAndMakeVisible(focusHolder);
    }

    ~PresetBarTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (auto* alert = visibleAlertWindow())
            alert->exitModalState(0);
        runMessageLoop(20);
    }

    // The centre of a zone's area, and its corners, in the bar's (and the window's) coordinates.
    juce::Point<float> centreOf(PresetBar::Zone zone) const
    {
        const auto box = bar.getNameBoxArea();
        switch (zone)
        {
        case PresetBar::Zone::previous:
            return {box.getX() + 17.0f, box.getCentreY()};
        case PresetBar::Zone::name:
            return box.getCentre();
        case PresetBar::Zone::next:
            return {box.getRight() - 17.0f, box.getCentreY()};
        case PresetBar::Zone::save:
            return {box.getX() + 451.0f, 26.0f};
        case PresetBar::Zone::menu:
            return {box.getX() + 499.0f, 26.0f};
        case PresetBar::Zone::help:
            return {1600.0f - 32.0f, 26.0f};
        case PresetBar::Zone::none:
            break;
        }
        return {10.0f, 26.0f};
    }

    void clickZone(PresetBar::Zone zone) { window.click(centreOf(zone)); }

    // Saves a user preset file with the given parameter change, leaving "Default" current.
    juce::File makeUserPreset(const juce::String& name, const char* id = ParamIds::inputGain,
                              float value = 3.0f)
    {
        const auto before = valueOf(id);
        set(id, value);
        EXPECT_TRUE(store.savePreset(name).wasOk());
        set(id, before);
        store.loadFactoryPreset(0);
        return store.getUserPresetFile(name);
    }

    // A popup menu closes itself when no window of the process has the keyboard focus, as when
    // the user switches to another application. Nothing on the bar takes the focus, so a test
    // that opens a menu gives it to a component of the window first.
    void holdFocus() { EXPECT_TRUE(window.focus(focusHolder)); }

    TestWindow window{1600, 774};
    juce::Component focusHolder;
    PresetBar bar{store, faceplateTypeface()};
};
