#include "common/PopupMenuInput.h"
#include "common/Snapshots.h"
#include "editor/EditorFixture.h"
#include "presets/bar/TipsPanel.h"
#include "processor/parameters/ParameterIds.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

// The preset bar and its help panel as the editor places and wires them: across the top of the
// window at the faceplate's scale, with the version line, the Size menu that resizes the window and
// remembers the choice, and the faceplate's own tips and help sections.
using EditorPresetBarTest = EditorFixture;
using olvenmark::presets::PresetBar;

TEST_F(EditorPresetBarTest, TheBarSpansTheTopAtTheFaceplatesScale)
{
    for (const auto percent : {100, 125, 150})
    {
        writeSettings(juce::String(percent));
        auto& e = open();
        auto& bar = part<olvenmark::presets::PresetBar>(e, EditorPartIds::presetBar);
        EXPECT_EQ(bar.getParentComponent(), &e);
        EXPECT_EQ(bar.getBounds(), juce::Rectangle<int>(0, 0, 1600, 54));
        EXPECT_EQ(bar.getTransform(), part<FaceplatePanel>(e, EditorPartIds::faceplate).getTransform());
        EXPECT_EQ(bar.currentSize, percent);

        // On screen the bar ends where the faceplate starts, and both span the window.
        const auto barArea = e.getLocalArea(&bar, bar.getLocalBounds().toFloat());
        const auto faceplateArea =
            e.getLocalArea(&part<FaceplatePanel>(e, EditorPartIds::faceplate),
                           part<FaceplatePanel>(e, EditorPartIds::faceplate).getLocalBounds().toFloat());
        EXPECT_NEAR(barArea.getBottom(), faceplateArea.getY(), 1.0e-3);
        EXPECT_NEAR(barArea.getWidth(), e.getWidth(), 1.0e-3);
        EXPECT_NEAR(faceplateArea.getBottom(), e.getHeight(), 1.0);
    }
}

TEST_F(EditorPresetBarTest, TheMenuStartsWithTheDisabledVersionLine)
{
    auto& bar = part<olvenmark::presets::PresetBar>(open(), EditorPartIds::presetBar);
    EXPECT_EQ(bar.versionLine, "Version 1.2.0 (RLX00072)");

    const auto menu = bar.createOptionsMenu(std::nullopt);
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "Version 1.2.0 (RLX00072)");
    EXPECT_FALSE(it.getItem().isEnabled);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.getItem().isSeparator);
}

TEST_F(EditorPresetBarTest, ChoosingASizeResizesTheWindowAndRemembersIt)
{
    writeSettings("100");
    auto& e = openInWindow();
    juce::Component focusHolder;
    focusHolder.setWantsKeyboardFocus(true);
    focusHolder.setBounds(0, 570, 5, 5);
    window->area().addAndMakeVisible(focusHolder);
    juce::Desktop::setMousePosition({1, 1});

    // "···" at 100 %: the zone (1067 ... 1105) x (0 ... 52.6) of the bar, scaled by 0.75. Then
    // Save as..., Show presets folder (no user file, so Delete is disabled), Size; then 150 %.
    const auto openOptions = [&]
    {
        // A popup menu closes itself when no window of the process has the keyboard focus.
        window->focus(focusHolder);
        window->click(juce::Point<float>(1086.0f, 26.0f) * 0.75f);
    };
    ASSERT_TRUE(chooseFromMenu(openOptions,
                               {juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey,
                                juce::KeyPress::rightKey, juce::KeyPress::downKey, juce::KeyPress::downKey,
                                juce::KeyPress::returnKey}));
    ASSERT_TRUE(runMessageLoopUntil([&] { return e.getWindowSizePercent() == 150; }));

    EXPECT_EQ(storedWindowSize(), "150") << "written at once";
    EXPECT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), juce::Point<int>(1800, 871));
    EXPECT_EQ(part<olvenmark::presets::PresetBar>(e, EditorPartIds::presetBar).currentSize, 150);
    EXPECT_EQ(part<olvenmark::presets::PresetBar>(e, EditorPartIds::presetBar).getTransform(),
              part<FaceplatePanel>(e, EditorPartIds::faceplate).getTransform());

    const auto menu =
        part<olvenmark::presets::PresetBar>(e, EditorPartIds::presetBar).createOptionsMenu(std::nullopt);
    juce::PopupMenu::MenuItemIterator it(menu, true);
    int ticked = 0;
    while (it.next())
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    EXPECT_EQ(ticked, 250) << "150 % is ticked";
}

TEST_F(EditorPresetBarTest, HelpListsTwelveTipsAndSixSectionsOverTheWholeWindow)
{
    writeSettings("125");
    auto& e = openInWindow();
    auto& bar = part<olvenmark::presets::PresetBar>(e, EditorPartIds::presetBar);
    ASSERT_EQ(bar.tips.size(), 12u);
    EXPECT_EQ(bar.tips[0].first, "Drag up or right") << "the bar's general tips come first";
    EXPECT_EQ(bar.tips[6].first, "Command-click an EQ GAIN knob");
    EXPECT_EQ(bar.tips[11].first, "IN under a section");
    ASSERT_EQ(bar.helpSections.size(), 6u);

    // "?" at 125 %: the help zone starts 52 units from the bar's right end.
    window->click(juce::Point<float>(1600.0f - 32.0f, 26.0f) * (1500.0f / 1600.0f));
    auto* panel = bar.getHelpPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->getParentComponent(), &e);
    // In front of everything but the always-on-top children (the resize corner, the tooltip).
    for (int i = e.getIndexOfChildComponent(panel) + 1; i < e.getNumChildComponents(); ++i)
        EXPECT_TRUE(e.getChildComponent(i)->isAlwaysOnTop()) << e.getChildComponent(i)->getName();
    const auto covered = e.getLocalArea(panel, panel->getLocalBounds().toFloat());
    EXPECT_LE(covered.getX(), 0.0f);
    EXPECT_LE(covered.getY(), 0.0f);
    EXPECT_GE(covered.getRight(), static_cast<float>(e.getWidth()));
    EXPECT_GE(covered.getBottom(), static_cast<float>(e.getHeight()));

    int headings = 0, items = 0;
    for (const auto& block : panel->getText().getBlocks())
        (block.isHeading ? headings : items)++;
    EXPECT_EQ(headings, 1 + 6);
    EXPECT_EQ(items, 12 + 25);

    writeSnapshot(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), "editor-help-panel");
    panel->close();
    runMessageLoop(20);
    setParam(ParamIds::compressorThreshold, -30.0f);
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    writeSnapshot(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), "editor-with-preset-bar");
}
