/*
 * Drives saving, replacing, deleting and loading through the bar's real interface. The tests click
 * zones, pick menu items with the keyboard and answer the AlertWindows the bar opens by button
 * text. Then they check the files left in the temporary preset folder and the store's current
 * name, file and modified state. The read-only cases run under a ReadOnlyFolder and are skipped
 * where the machine cannot make the folder read-only.
 */
#include "common/ReadOnlyFolder.h"
#include "presets/bar/PresetBarTestSupport.h"

// SAVE, "Save as...", replacing, deleting and every failure the store reports, through the real
// dialogs and message boxes, on real files in a temporary folder.
namespace
{
using Zone = PresetBar::Zone;

// The description starts with the window's name and ". "; the rest is the message. If that prefix
// is missing, fromFirstOccurrenceOf returns an empty string, so the comparison fails visibly.
juce::String messageOf(const juce::AlertWindow& alert)
{
    return alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
}

// User presets are the entries with a negative factoryIndex, kept in listAllPresets' order, which
// the tests expect to be by name.
std::vector<juce::String> userPresetNames(const PresetStore& store)
{
    std::vector<juce::String> names;
    for (const auto& entry : store.listAllPresets())
        if (entry.factoryIndex < 0)
            names.push_back(entry.name);
    return names;
}

// Key codes handed to chooseFromMenu to move through and pick from an open menu.
const int down = juce::KeyPress::downKey;
const int right = juce::KeyPress::rightKey;
const int enter = juce::KeyPress::returnKey;

class PresetBarSavingTest : public PresetBarTest
{
protected:
    PresetBarSavingTest()
    {
        // The menus follow the system pointer as well as the keys; keep it out of their way.
        juce::Desktop::setMousePosition({1, 1});
    }

    // Opens a zone's menu and picks an item with the keys.
    void choose(Zone zone, std::initializer_list<int> keys)
    {
        EXPECT_TRUE(chooseFromMenu(
            [&]
            {
                holdFocus();
                clickZone(zone);
            },
            keys))
            << "the menu did not stay open";
    }

    // Opens the save dialog through "Save as..." in the "···" menu.
    juce::AlertWindow* openSaveAsDialog()
    {
        // Callers must ASSERT on the result, because it is null when no window appears.
        choose(Zone::menu, {down, enter}); // the version line is disabled: "Save as..." is the first choice
        return waitForAlertWindow();
    }

    // ASSERT_NE here returns only from this helper, not from the test, so a missing field stops
    // the save but the test runs on and fails on its later checks.
    void saveThroughDialog(juce::AlertWindow& dialog, const juce::String& name)
    {
        auto* field = dialog.getTextEditor("name");
        ASSERT_NE(field, nullptr);
        field->setText(name);
        answer(dialog, "Save");
    }
};
} // namespace

TEST_F(PresetBarSavingTest, SaveOpensTheDialogWhenNoUserFileIsCurrent)
{
    // A factory preset is current, so SAVE has no user file to overwrite and opens the dialog.
    store.loadFactoryPreset(1);
    set(ParamIds::inputGain, 4.0f);
    clickZone(Zone::save);

    auto* dialog = waitForAlertWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Save preset");
    EXPECT_EQ(messageOf(*dialog), "Name for this preset:");
    EXPECT_EQ(dialog->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ(buttonTexts(*dialog), (std::vector<juce::String>{"Save", "Cancel"}));
    ASSERT_NE(dialog->getTextEditor("name"), nullptr);
    EXPECT_EQ(dialog->getTextEditor("name")->getText(), "") << "a factory preset's name is not offered";

    // The surrounding spaces are trimmed: the file is "Kick Mk2", as the next lines check.
    saveThroughDialog(*dialog, "  Kick Mk2  ");
    const auto file = presetFolder.getChildFile("Kick Mk2.olvenmark-preset");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(store.getCurrentUserPresetFile(), file.getFullPathName());
    EXPECT_EQ(bar.getNameText().name, "Kick Mk2");
    EXPECT_EQ(visibleAlertWindow(), nullptr) << "a success shows nothing";

    // Cancel writes nothing.
    store.loadFactoryPreset(0);
    clickZone(Zone::save);
    dialog = waitForAlertWindow();
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("name")->setText("Never");
    answer(*dialog, "Cancel");
    EXPECT_EQ(userPresetNames(store), std::vector<juce::String>{"Kick Mk2"});
}

TEST_F(PresetBarSavingTest, SaveOverwritesTheCurrentUserFileWithoutAsking)
{
    const auto file = makeUserPreset("Verse");
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
    set(ParamIds::inputGain, -5.0f);
    int announcements = 0;
    // Set after the load, so only the save itself is counted.
    store.onPresetLoaded = [&] { ++announcements; };

    clickZone(Zone::save);
    runMessageLoop(100);
    EXPECT_EQ(visibleAlertWindow(), nullptr) << "no dialog and no question";
    EXPECT_EQ(announcements, 1);
    EXPECT_FALSE(store.isModified());
    EXPECT_EQ(userPresetNames(store), std::vector<juce::String>{"Verse"});

    store.loadFactoryPreset(0);
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
    // Reloading after another preset proves the value came from disk, not from the live
    // parameters.
    EXPECT_FLOAT_EQ(valueOf(ParamIds::inputGain), -5.0f) << "the file holds the new value";
}

TEST_F(PresetBarSavingTest, AFileRenamedByHandIsSavedUnderItsFileName)
{
    // Renamed by hand: the file is "Renamed", the name inside it still "Original", and another file
    // owns that name now. The preset is called after its file, so SAVE writes that file back and
    // leaves the other one alone.
    const auto original = makeUserPreset("Original");
    const auto renamed = presetFolder.getChildFile("Renamed.olvenmark-preset");
    ASSERT_TRUE(original.moveFileTo(renamed));
    // A second file now carries the name "Original", with its own output gain of 6 to tell it
    // apart.
    makeUserPreset("Original", ParamIds::outputGain, 6.0f);
    ASSERT_TRUE(store.loadUserPreset(renamed.getFullPathName()));
    ASSERT_EQ(store.getCurrentName(), "Renamed");
    set(ParamIds::inputGain, -5.0f);

    clickZone(Zone::save);
    runMessageLoop(100);
    EXPECT_EQ(visibleAlertWindow(), nullptr) << "no dialog and no question";
    EXPECT_EQ(userPresetNames(store), (std::vector<juce::String>{"Original", "Renamed"}));
    ASSERT_TRUE(store.loadUserPreset(store.getUserPresetFile("Original").getFullPathName()));
    EXPECT_FLOAT_EQ(valueOf(ParamIds::outputGain), 6.0f) << "the other file is untouched";
    ASSERT_TRUE(store.loadUserPreset(renamed.getFullPathName()));
    EXPECT_FLOAT_EQ(valueOf(ParamIds::inputGain), -5.0f) << "the renamed file holds the new value";
}

TEST_F(PresetBarSavingTest, ReplacingIsAskedOnlyForAnotherExistingFile)
{
    const auto current = makeUserPreset("Current");
    const auto other = makeUserPreset("Other", ParamIds::outputGain, 6.0f);
    ASSERT_TRUE(store.loadUserPreset(current.getFullPathName()));
    set(ParamIds::inputGain, 2.0f);

    // The dialog starts with the current file's name; saving under it does not ask.
    auto* dialog = openSaveAsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditor("name")->getText(), "Current");
    // Saved under its own name: no replace question, and the modified state clears.
    answer(*dialog, "Save");
    runMessageLoop(100);
    EXPECT_EQ(visibleAlertWindow(), nullptr);
    EXPECT_FALSE(store.isModified());

    // Another file's name asks first; Cancel leaves it alone.
    set(ParamIds::inputGain, 7.0f);
    dialog = openSaveAsDialog();
    ASSERT_NE(dialog, nullptr);
    saveThroughDialog(*dialog, "Other");
    auto* question = waitForAlertWindow();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Replace preset");
    EXPECT_EQ(messageOf(*question), "\"Other\" already exists. Replace it?");
    EXPECT_EQ(question->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(buttonTexts(*question), (std::vector<juce::String>{"Replace", "Cancel"}));
    answer(*question, "Cancel");
    // Cancelling the question keeps the old current file and leaves the unsaved change pending.
    EXPECT_EQ(store.getCurrentName(), "Current");
    EXPECT_TRUE(store.isModified());

    // The question is about the file the cleaned name would write, whatever was typed around it.
    dialog = openSaveAsDialog();
    ASSERT_NE(dialog, nullptr);
    // Leading spaces, the "../" and the "?" are all dropped, so this names the same file as
    // "Other" and asks the same question.
    saveThroughDialog(*dialog, "  ../Other?");
    question = waitForAlertWindow();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(messageOf(*question), "\"Other\" already exists. Replace it?");
    answer(*question, "Replace");
    EXPECT_EQ(store.getCurrentUserPresetFile(), other.getFullPathName());
    EXPECT_FLOAT_EQ(valueOf(ParamIds::inputGain), 7.0f);
    store.loadFactoryPreset(0);
    ASSERT_TRUE(store.loadUserPreset(other.getFullPathName()));
    EXPECT_FLOAT_EQ(valueOf(ParamIds::inputGain), 7.0f) << "replaced";
    EXPECT_FALSE(root.getChildFile("Presets").getChildFile("Other.olvenmark-preset").exists())
        << "nothing typed reaches the file system as a path";

    // A new name does not ask.
    dialog = openSaveAsDialog();
    ASSERT_NE(dialog, nullptr);
    saveThroughDialog(*dialog, "Brand New");
    runMessageLoop(100);
    EXPECT_EQ(visibleAlertWindow(), nullptr);
    // The earlier replace left three files, in name order.
    EXPECT_EQ(userPresetNames(store), (std::vector<juce::String>{"Brand New", "Current", "Other"}));
}

TEST_F(PresetBarSavingTest, FailuresAreShownWithTheStoresMessage)
{
    struct Case
    {
        juce::String typed;
        juce::String message;
    };
    // "..." cleans down to nothing, so it gets the same message as a blank name; "Kick" collides
    // with a factory preset.
    const Case cases[] = {
        {"...", "Please give the preset a name."},
        {"  ", "Please give the preset a name."},
        {"Kick", "\"Kick\" is the name of a factory preset. Please give the preset another name."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Resetting to "Default" each round makes SAVE open the dialog and gives the name checked
        // after each failure.
        store.loadFactoryPreset(0);
        clickZone(Zone::save);
        auto* dialog = waitForAlertWindow();
        ASSERT_NE(dialog, nullptr);
        saveThroughDialog(*dialog, c.typed);

        auto* box = waitForAlertWindow();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Preset");
        EXPECT_EQ(messageOf(*box), c.message);
        EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ(buttonTexts(*box), std::vector<juce::String>{"OK"});
        answer(*box, "OK");
        EXPECT_EQ(store.getCurrentName(), "Default");
    }
    // No case may have written a file.
    EXPECT_TRUE(userPresetNames(store).empty());
}

TEST_F(PresetBarSavingTest, SavingIntoAReadOnlyFolderIsReported)
{
    const auto current = makeUserPreset("Locked");
    ASSERT_TRUE(store.loadUserPreset(current.getFullPathName()));
    set(ParamIds::inputGain, -7.0f);

    // Made after the current file exists, so only the save is blocked, not the setup.
    const ReadOnlyFolder readOnly(presetFolder);
    if (!readOnly.holds())
        GTEST_SKIP() << "this machine cannot make a folder read-only for the test";

    // SAVE on the current file: no dialog, just the failure.
    clickZone(Zone::save);
    auto* box = waitForAlertWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Preset");
    EXPECT_EQ(messageOf(*box),
              "Couldn't save " + current.getFullPathName() + ". The folder may be read-only.");
    answer(*box, "OK");
    // The failed save leaves the change unsaved.
    EXPECT_TRUE(store.isModified()) << "nothing was saved";

    // A new name through the dialog.
    auto* dialog = openSaveAsDialog();
    ASSERT_NE(dialog, nullptr);
    saveThroughDialog(*dialog, "Fresh");
    box = waitForAlertWindow();
    ASSERT_NE(box, nullptr);
    // The message names the path the save would have written.
    EXPECT_EQ(messageOf(*box), "Couldn't save " + store.getUserPresetFile("Fresh").getFullPathName() +
                                   ". The folder may be read-only.");
    answer(*box, "OK");
    EXPECT_EQ(store.getCurrentName(), "Locked");
    EXPECT_FALSE(store.getUserPresetFile("Fresh").exists());
}

TEST_F(PresetBarSavingTest, DeleteAsksThenRemovesTheCurrentFileOrReportsWhyNot)
{
    const auto file = makeUserPreset("Old Take");
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };

    // "···": version line (disabled), Save as..., Delete "Old Take".
    bar.versionLine = "Version 1.2.0 (RLX00072)";
    choose(Zone::menu, {down, down, enter});
    auto* question = waitForAlertWindow();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Delete preset");
    EXPECT_EQ(messageOf(*question), "Delete \"Old Take\"? This can't be undone.");
    EXPECT_EQ(question->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(buttonTexts(*question), (std::vector<juce::String>{"Delete", "Cancel"}));
    answer(*question, "Cancel");
    // Cancel deletes nothing.
    EXPECT_TRUE(file.existsAsFile());

    // In a read-only folder the delete fails with the store's message.
    {
        const ReadOnlyFolder readOnly(presetFolder);
        if (!readOnly.holds())
            GTEST_SKIP() << "this machine cannot make a folder read-only for the test";
        {
            choose(Zone::menu, {down, down, enter});
            question = waitForAlertWindow();
            ASSERT_NE(question, nullptr);
            answer(*question, "Delete");
            auto* box = waitForAlertWindow();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->getName(), "Preset");
            EXPECT_EQ(messageOf(*box),
                      "Couldn't delete " + file.getFullPathName() + ". The folder may be read-only.");
            answer(*box, "OK");
            EXPECT_TRUE(file.existsAsFile());
            EXPECT_EQ(store.getCurrentName(), "Old Take");
        }
    }

    choose(Zone::menu, {down, down, enter});
    question = waitForAlertWindow();
    ASSERT_NE(question, nullptr);
    answer(*question, "Delete");
    // A success shows no box, the file is gone, and the one announcement is this delete's, not the
    // cancel's or the failed attempt's.
    runMessageLoop(50);
    EXPECT_EQ(visibleAlertWindow(), nullptr);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(announcements, 1);
    // With no current preset the name shows the placeholder.
    EXPECT_EQ(bar.getNameText().name, juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")));
}

TEST_F(PresetBarSavingTest, AnUnreadableFileChosenFromTheMenuIsReported)
{
    makeUserPreset("Good");
    // A truncated root tag, so the file cannot be parsed.
    writeFile("Broken.olvenmark-preset", "<OlvenmarkPreset product=\"Olvenmark Channel Strip\"");
    // Index 3 is "Toms", the name that must survive the failed load.
    store.loadFactoryPreset(3);
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };

    // Factory presets: Default, then the five category submenus; then the user files, "Broken" first.
    choose(Zone::name, {down, down, down, down, down, down, down, enter});

    auto* box = waitForAlertWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Preset not loaded");
    EXPECT_EQ(messageOf(*box),
              "\"Broken\" couldn't be read. The file may be damaged or from a newer version.");
    EXPECT_EQ(buttonTexts(*box), std::vector<juce::String>{"OK"});
    answer(*box, "OK");
    EXPECT_EQ(store.getCurrentName(), "Toms") << "nothing changed";
    EXPECT_EQ(announcements, 0);

    // The next one down loads and is announced.
    choose(Zone::name, {down, down, down, down, down, down, down, down, enter});
    // The pick reaches the store through the message loop, so the test waits for the load.
    runMessageLoopUntil([&] { return store.getCurrentName() == "Good"; });
    EXPECT_EQ(store.getCurrentName(), "Good");
    EXPECT_EQ(announcements, 1);
}

TEST_F(PresetBarSavingTest, AMenuPickLoadsTheFactoryPresetFromItsCategory)
{
    store.loadFactoryPreset(0);
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };

    // Three downs reach "Guitar"; right opens the submenu on its first row and one down moves to
    // the second, factory index 9.
    choose(Zone::name, {down, down, down, right, down, enter}); // Guitar, second row: Crunch Rhythm
    runMessageLoopUntil([&] { return store.getCurrentFactoryIndex() == 9; });
    EXPECT_EQ(store.getCurrentName(), "Crunch Rhythm");
    EXPECT_EQ(announcements, 1);
    // Picking an item closes every menu, the submenu included.
    EXPECT_TRUE(visibleMenuWindows().empty());
}

TEST_F(PresetBarSavingTest, TheSizeSubmenuReportsTheChosenSize)
{
    std::vector<int> chosen;
    bar.onSizeChosen = [&](int percent) { chosen.push_back(percent); };
    bar.currentSize = 125;

    // Save as..., Show presets folder (Delete is disabled without a user file), Size.
    choose(Zone::menu, {down, down, down, right, down, down, enter});
    runMessageLoopUntil([&] { return !chosen.empty(); });
    EXPECT_EQ(chosen, std::vector<int>{150});
    // The bar updates currentSize itself as well as calling onSizeChosen.
    EXPECT_EQ(bar.currentSize, 150);
}

TEST_F(PresetBarSavingTest, DialogsAndBoxesCloseWithTheBarAndTheirAnswersGoNowhere)
{
    store.loadFactoryPreset(0);
    // A second bar replaces the fixture's bar in the window, so it can be destroyed while its
    // dialog is open.
    auto doomed = std::make_unique<PresetBar>(store, faceplateTypeface());
    doomed->setBounds(0, 0, 1600, 54);
    window.area().addAndMakeVisible(*doomed);
    window.area().removeChildComponent(&bar);

    // The left edge of the save zone, which opens the dialog because "Default" is current.
    window.click({1009.0f, 20.0f});
    auto* dialog = waitForAlertWindow();
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("name")->setText("Orphan");
    // Destroying the bar must close its dialog, and the pending answer must write no file.
    doomed.reset();
    runMessageLoop(50);
    EXPECT_EQ(visibleAlertWindow(), nullptr);
    EXPECT_FALSE(store.getUserPresetFile("Orphan").exists());
}
