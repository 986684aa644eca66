/*
 * Tests the preset bar in a real window on the real parameters, with its user folder in a
 * temporary folder. Clicks and drags go to points worked out from the bar's layout at 1600 by 54.
 * The name box is read through getNameText and through rendered pixels, whose brightness inkIn and
 * brightestIn measure. Factory presets run from index 0 ("Default") to 22, with user files after
 * them.
 */
#include "presets/bar/PresetBarTestSupport.h"

#include <cmath>

// The preset bar in a real window, on the real parameters, with its user folder in a temporary
// folder: where it takes clicks, what its name box says, and what its arrows do.
namespace
{
using Zone = PresetBar::Zone;

// A snapshot at scale 1 including child components, so the pixels match what the window shows.
juce::Image render(PresetBar& bar)
{
    return bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.0f);
}

// The columns of an area whose brightest pixel stands out from the name box's fill.
struct Ink
{
    // -1 means no column in the area reached the brightness threshold.
    int first = -1, last = -1;
    float leftBrightness = 0.0f,
          rightBrightness = 0.0f; // brightest pixel of the first and last 4 inked columns
};

// Takes the brightest pixel of each column in the area; columns above 0.3 count as ink, the first
// and last of them bound the text, and up to four columns inward from each end give the left and
// right brightness used to tell prefix colour from name colour.
Ink inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    Ink ink;
    std::vector<float> columnBrightness;
    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        float most = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            most = juce::jmax(most, image.getPixelAt(x, y).getPerceivedBrightness());
        columnBrightness.push_back(most);
        if (most > 0.3f)
        {
            if (ink.first < 0)
                ink.first = x;
            ink.last = x;
        }
    }

    if (ink.first >= 0)
    {
        for (int i = 0; i < 4; ++i)
        {
            ink.leftBrightness = juce::jmax(
                ink.leftBrightness, columnBrightness[static_cast<size_t>(ink.first - area.getX() + i)]);
            ink.rightBrightness = juce::jmax(
                ink.rightBrightness, columnBrightness[static_cast<size_t>(ink.last - area.getX() - i)]);
        }
    }
    return ink;
}

// The brightest perceived brightness of any pixel in the area, for comparing hover highlights.
float brightestIn(const juce::Image& image, juce::Rectangle<int> area)
{
    float most = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = juce::jmax(most, image.getPixelAt(x, y).getPerceivedBrightness());
    return most;
}
} // namespace

TEST_F(PresetBarTest, ZonesHoldTheirLeftAndTopEdgesButNotTheirRightAndBottomOnes)
{
    // 1600 x 54: e = 52.6, the 610-wide group starts at x0 = 495, the name box at (587, 9.3).
    const auto box = bar.getNameBoxArea();
    EXPECT_EQ(box.getX(), 587.0f);
    EXPECT_NEAR(box.getY(), 9.3f, 1.0e-5f);
    EXPECT_EQ(box.getWidth(), 400.0f);
    EXPECT_EQ(box.getHeight(), 34.0f);
    const auto options = bar.getOptionsButtonArea();
    EXPECT_EQ(options.getPosition(), juce::Point<float>(1067.0f, 0.0f));
    EXPECT_EQ(options.getWidth(), 38.0f);
    EXPECT_NEAR(options.getHeight(), 52.6f, 1.0e-5f);

    struct Case
    {
        float x, y;
        Zone zone;
    };
    constexpr float below = 0.01f;
    // Edges are half-open: the previous arrow covers 587 to 621, the name 621 to 953, the next
    // arrow 953 to 987, all from 9.3 to 43.3; save covers 1009 to 1067, the menu 1067 to 1105,
    // help 1548 to 1588, all from 0 to 52.6. A point 0.01 short of a left or top edge, or on a
    // right or bottom edge, is outside.
    const Case cases[] = {
        {587.0f, 9.3f, Zone::previous},
        {587.0f - below, 20.0f, Zone::none},
        {587.0f, 9.3f - below, Zone::none},
        {621.0f - below, 43.3f - below, Zone::previous},
        {621.0f, 20.0f, Zone::name},
        {953.0f - below, 20.0f, Zone::name},
        {621.0f, 43.3f, Zone::none},
        {953.0f, 9.3f, Zone::next},
        {987.0f - below, 20.0f, Zone::next},
        {987.0f, 20.0f, Zone::none},
        {953.0f, 43.3f, Zone::none},
        {1009.0f - below, 20.0f, Zone::none},
        {1009.0f, 0.0f, Zone::save},
        {1067.0f - below, 52.6f - below, Zone::save},
        {1009.0f, 52.6f, Zone::none},
        {1067.0f, 0.0f, Zone::menu},
        {1105.0f - below, 30.0f, Zone::menu},
        {1105.0f, 30.0f, Zone::none},
        {1548.0f - below, 26.0f, Zone::none},
        {1548.0f, 0.0f, Zone::help},
        {1588.0f - below, 52.6f - below, Zone::help},
        {1588.0f, 26.0f, Zone::none},
        {1560.0f, 52.6f, Zone::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bar.zoneAt({c.x, c.y}), c.zone) << c.x << ", " << c.y;

    // The group stays centred at any width; the help button stays at the right-hand end.
    bar.setBounds(0, 0, 1000, 54);
    // At width 1000 the group starts at (1000 - 610) / 2 = 195, and the name box sits 92 in (587 -
    // 495 at full width), so it starts at 287.
    EXPECT_EQ(bar.getNameBoxArea().getX(), (1000.0f - 610.0f) / 2.0f + 92.0f);
    // Help starts 52 from the right-hand end at any width: 1548 at 1600, 948 at 1000, with the
    // zone 40 wide.
    EXPECT_EQ(bar.zoneAt({948.0f, 10.0f}), Zone::help);
    EXPECT_EQ(bar.zoneAt({988.0f, 10.0f}), Zone::none);
}

TEST_F(PresetBarTest, AClickRunsTheActionOfTheZoneItIsReleasedIn)
{
    enum class Effect
    {
        nothing,
        steppedBack,
        steppedOn,
        presetMenu,
        saveDialog,
        optionsMenu,
        helpPanel
    };
    struct Case
    {
        juce::Point<float> at;
        Effect effect;
    };
    constexpr float below = 0.01f;
    const Case cases[] = {
        {{587.0f, 9.3f}, Effect::steppedBack},
        {{620.9f, 43.2f}, Effect::steppedBack},
        {{621.0f, 9.3f}, Effect::presetMenu},
        {{953.0f - below, 26.0f}, Effect::presetMenu},
        {{953.0f, 26.0f}, Effect::steppedOn},
        {{970.0f, 43.3f}, Effect::nothing},
        {{987.0f, 26.0f}, Effect::nothing},
        {{1009.0f, 0.0f}, Effect::saveDialog},
        {{1067.0f, 52.6f - below}, Effect::optionsMenu},
        {{1105.0f, 26.0f}, Effect::nothing},
        {{1548.0f, 1.0f}, Effect::helpPanel},
        {{1588.0f, 1.0f}, Effect::nothing},
        {{300.0f, 26.0f}, Effect::nothing},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.at.x) + ", " + juce::String(c.at.y));
        // Every round starts from "Default", so a step back shows as index 22 (the last factory
        // preset) and a step on as 1.
        store.loadFactoryPreset(0);
        holdFocus();
        window.click(c.at);

        // Menus, the dialog and the panel open during the click itself; a menu may close again
        // soon after, when another process on the display takes the keyboard focus.
        const auto index = store.getCurrentFactoryIndex();
        const auto menus = visibleMenuWindows().size();
        auto* alert = visibleAlertWindow();
        auto* panel = bar.getHelpPanel();
        const bool panelShown = panel != nullptr && panel->isVisible();

        EXPECT_EQ(index, c.effect == Effect::steppedBack ? 22 : c.effect == Effect::steppedOn ? 1 : 0);
        EXPECT_EQ(menus, c.effect == Effect::presetMenu || c.effect == Effect::optionsMenu ? 1u : 0u);
        EXPECT_EQ(alert != nullptr, c.effect == Effect::saveDialog);
        EXPECT_EQ(panelShown, c.effect == Effect::helpPanel);

        // Closes whatever the click opened before the next round, so no round sees the previous
        // one's menu, dialog or panel.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop(20);
        if (alert != nullptr)
            answer(*alert, "Cancel");
        if (panelShown)
            panel->close();
        runMessageLoop(20);
    }
}

TEST_F(PresetBarTest, APressThatTurnsIntoADragDoesNothing)
{
    store.loadFactoryPreset(0);
    const auto next = centreOf(Zone::next);
    const auto previous = centreOf(Zone::previous);

    // Dragged off the arrow and released on the other arrow.
    window.press(next);
    // The release lands inside a zone, but the press started in another, so no step happens.
    window.dragBy(next, previous - next);
    window.release(previous);
    runMessageLoop(20);
    EXPECT_EQ(store.getCurrentFactoryIndex(), 0);

    // Dragged away and back: still a drag, not a click.
    window.press(next);
    // Released where it was pressed, but the movement in between already made it a drag.
    window.dragBy(next, {0.0f, 40.0f});
    window.dragBy(next + juce::Point<float>(0.0f, 40.0f), {0.0f, -40.0f});
    window.release(next);
    runMessageLoop(20);
    EXPECT_EQ(store.getCurrentFactoryIndex(), 0);
    EXPECT_TRUE(visibleMenuWindows().empty());

    // A plain click on the same arrow does step, showing the arrow itself works.
    window.click(next);
    EXPECT_EQ(store.getCurrentFactoryIndex(), 1);
}

TEST_F(PresetBarTest, ArrowsStepThroughFactoryAndUserPresetsAndAnnounceTheLoad)
{
    makeUserPreset("Alpha");
    makeUserPreset("Beta");
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };

    // Index 22 is the last factory preset, so the next step goes to the first user file.
    store.loadFactoryPreset(22);
    clickZone(Zone::next);
    EXPECT_EQ(store.getCurrentName(), "Alpha");
    clickZone(Zone::next);
    EXPECT_EQ(store.getCurrentName(), "Beta");
    clickZone(Zone::next);
    EXPECT_EQ(store.getCurrentName(), "Default") << "wraps to the first entry";
    clickZone(Zone::previous);
    EXPECT_EQ(store.getCurrentName(), "Beta");
    // Each of the four clicks announced one load.
    EXPECT_EQ(announcements, 4);
}

TEST_F(PresetBarTest, NameTextShowsThePlaceholderThePrefixOrTheFittedName)
{
    // No name, no factory index and no file: nothing is current.
    store.setCurrentPreset({}, -1, {});
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    auto text = bar.getNameText();
    EXPECT_EQ(text.name, juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")));
    EXPECT_TRUE(text.prefix.isEmpty());
    EXPECT_TRUE(text.fitted);

    store.loadFactoryPreset(1);
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    text = bar.getNameText();
    // A factory preset's category appears in capitals as a prefix, and the name alone stays
    // unfitted.
    EXPECT_EQ(text.prefix, juce::String(juce::CharPointer_UTF8("DRUMS \xc2\xb7 ")));
    EXPECT_EQ(text.name, "Kick");
    EXPECT_FALSE(text.fitted);

    // A user preset has no category: its name is drawn alone.
    makeUserPreset("My Snare");
    ASSERT_TRUE(store.loadUserPreset(store.getUserPresetFile("My Snare").getFullPathName()));
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    text = bar.getNameText();
    EXPECT_EQ(text.name, "My Snare");
    EXPECT_TRUE(text.prefix.isEmpty());
    EXPECT_TRUE(text.fitted);
}

TEST_F(PresetBarTest, AChangedParameterMarksTheNameWithinATimerPeriod)
{
    store.loadFactoryPreset(1);
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    ASSERT_EQ(bar.getNameText().name, "Kick");

    set(ParamIds::compressorThreshold, -20.0f);
    // Timed from just after the change, so the measured wait covers only the bar's timer.
    const auto changedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(runMessageLoopUntil([&] { return bar.getNameText().name == "Kick *"; }, 1000));
    const auto took = juce::Time::getMillisecondCounterHiRes() - changedAt;
    // One timer period, with room for a busy machine's late timer.
    EXPECT_LE(took, PresetBar::timerPeriodMs + 100.0);
    EXPECT_EQ(bar.getNameText().prefix, juce::String(juce::CharPointer_UTF8("DRUMS \xc2\xb7 ")));

    // Turning it back clears the mark on the next tick; a load clears it at once.
    set(ParamIds::compressorThreshold, -14.0f);
    EXPECT_TRUE(runMessageLoopUntil([&] { return bar.getNameText().name == "Kick"; }, 1000));
    set(ParamIds::compressorThreshold, -20.0f);
    ASSERT_TRUE(runMessageLoopUntil([&] { return bar.getNameText().name == "Kick *"; }, 1000));
    clickZone(Zone::next);
    // Checked right after the click, with no message loop run: a load clears the mark without
    // waiting for the timer.
    EXPECT_EQ(bar.getNameText().name, "Snare");
}

TEST_F(PresetBarTest, APrefixAndNameAreCentredTogetherInTheirOwnColours)
{
    store.loadFactoryPreset(1);
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    const auto image = render(bar);
    // The text area lies between the two arrows: 38 in from the box's left edge and 324 wide.
    const auto textArea =
        juce::Rectangle<float>(587.0f + 38.0f, 9.3f, 324.0f, 34.0f).getSmallestIntegerContainer();
    const auto ink = inkIn(image, textArea);

    ASSERT_GE(ink.first, 0);
    // The middle of the inked span; the box's middle is 587 + 200 = 787.
    const auto inkCentre = (ink.first + ink.last + 1) / 2.0f;
    EXPECT_NEAR(inkCentre, 587.0f + 200.0f, 3.0f) << "centred as one unit";
    EXPECT_GT(ink.last - ink.first, 60) << "DRUMS · Kick";
    // The prefix is in the darker category colour, the name in the light name colour.
    EXPECT_LT(ink.leftBrightness, 0.6f);
    EXPECT_GT(ink.rightBrightness, 0.75f);
}

TEST_F(PresetBarTest, ALongNameIsSqueezedIntoTheTextAreaAndAShortOneCentred)
{
    const juce::String longName =
        "A very long user preset name for the lead vocal of the second chorus, take three";
    makeUserPreset(longName);
    ASSERT_TRUE(store.loadUserPreset(store.getUserPresetFile(longName).getFullPathName()));
    runMessageLoop(PresetBar::timerPeriodMs + 50);

    // The same text area rounded to whole pixels.
    const auto textArea = juce::Rectangle<int>(625, 9, 324, 35);
    auto ink = inkIn(render(bar), textArea);
    EXPECT_TRUE(bar.getNameText().fitted);
    EXPECT_LE(ink.first, textArea.getX() + 4) << "fills the area from its left edge";
    EXPECT_GE(ink.last, textArea.getRight() - 5) << "to its right edge";

    makeUserPreset("Bass Soft");
    ASSERT_TRUE(store.loadUserPreset(store.getUserPresetFile("Bass Soft").getFullPathName()));
    runMessageLoop(PresetBar::timerPeriodMs + 50);
    ink = inkIn(render(bar), textArea);
    // A short name is centred on the box's middle, 787, and drawn at a width well under the
    // area's.
    EXPECT_NEAR((ink.first + ink.last + 1) / 2.0f, 787.0f, 3.0f);
    EXPECT_LT(ink.last - ink.first, 120);
}

TEST(PresetBarNames, AFactoryNameTooWideWithItsPrefixIsDrawnAloneAndFitted)
{
    ParameterHost host;
    std::vector<FactoryPreset> factory{
        {"Default", {}, {}, {}},
        {"Short", {}, "Keys", {}},
        {"An extraordinarily long factory preset name that runs on", {}, "Orchestral Percussion", {}}};
    // A store of its own with one category short enough to fit and one that, with its name, is too
    // wide.
    PresetStore store{host.parameters, currentStateVersion, migrateState, "Olvenmark Channel Strip", factory};
    PresetBar bar{store, faceplateTypeface()};
    // The bar is sized but never shown; the name text follows the store without painting.
    bar.setBounds(0, 0, 1600, 54);

    store.loadFactoryPreset(1);
    EXPECT_EQ(bar.getNameText().prefix, juce::String(juce::CharPointer_UTF8("KEYS \xc2\xb7 ")));

    // The name with its prefix would not fit, so the prefix is dropped and the name alone is
    // fitted.
    store.loadFactoryPreset(2);
    const auto text = bar.getNameText();
    EXPECT_TRUE(text.prefix.isEmpty());
    EXPECT_TRUE(text.fitted);
    EXPECT_EQ(text.name, factory[2].name);
}

TEST_F(PresetBarTest, TheZoneUnderThePointerIsDrawnBrighter)
{
    // The next arrow's square, rounded out to whole pixels, and the save zone.
    const auto arrow = juce::Rectangle<float>(953.0f, 9.3f, 34.0f, 34.0f).getSmallestIntegerContainer();
    const auto save = juce::Rectangle<int>(1009, 0, 58, 52);

    window.move({300.0f, 26.0f});
    const auto plain = render(bar);
    window.move(centreOf(Zone::next));
    const auto overArrow = render(bar);
    window.move(centreOf(Zone::save));
    const auto overSave = render(bar);

    EXPECT_GT(brightestIn(overArrow, arrow), brightestIn(plain, arrow) + 0.03f);
    // Hovering one zone leaves every other zone's pixels exactly as they were.
    EXPECT_FLOAT_EQ(brightestIn(overArrow, save), brightestIn(plain, save));
    EXPECT_GT(brightestIn(overSave, save), brightestIn(plain, save) + 0.03f);
    EXPECT_FLOAT_EQ(brightestIn(overSave, arrow), brightestIn(plain, arrow));
}
