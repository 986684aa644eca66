#include "presets/store/PresetTestSupport.h"

TEST_F(PresetStoreTest, StartsWithNoCurrentPreset)
{
    EXPECT_TRUE(store.getCurrentName().isEmpty());
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_TRUE(store.getCurrentCategory().isEmpty());
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());
    EXPECT_FALSE(store.isModified());
    EXPECT_FALSE(store.onPresetLoaded);
}

TEST(PresetFolderTest, FolderIsNamedAfterTheProductUnderTheMakersFolder)
{
    ParameterHost host;
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                          .getChildFile("Olvenmark DSP")
                          .getChildFile("Presets");

    const struct
    {
        const char* product;
        const char* folder;
    } cases[] = {
        {"Olvenmark Channel Strip", "Channel Strip"},
        {"Bus Strip", "Bus Strip"},
        {"Olvenmark ", "Olvenmark "},
        {"The Olvenmark Olvenmark Strip", "Olvenmark Strip"},
    };
    for (const auto& c : cases)
    {
        PresetStore store{host.parameters, currentStateVersion, migrateState, c.product, {}};
        EXPECT_EQ(store.getUserPresetFolder().getFullPathName(),
                  base.getChildFile(c.folder).getFullPathName());
    }
}

TEST_F(PresetStoreTest, ModifiedFollowsTheParametersWithinTolerance)
{
    store.setCurrentPreset("Start", -1, {});
    EXPECT_FALSE(store.isModified());

    auto& gain = param(ParamIds::lowGain);
    const auto start = gain.getValue();
    gain.setValueNotifyingHost(start + 0.01f);
    EXPECT_TRUE(store.isModified());
    gain.setValueNotifyingHost(start);
    EXPECT_FALSE(store.isModified());

    // A continuous knob can sit just inside or just outside the tolerance.
    auto& shape = param(ParamIds::lowShape);
    const auto shapeStart = shape.getValue();
    shape.setValueNotifyingHost(shapeStart + 0.00005f);
    EXPECT_FALSE(store.isModified());
    shape.setValueNotifyingHost(shapeStart + 0.0003f);
    EXPECT_TRUE(store.isModified());
    shape.setValueNotifyingHost(shapeStart);

    set(ParamIds::masterBypass, 1.0f);
    EXPECT_FALSE(store.isModified()) << "the bypass is not part of a preset";

    // With no current preset there is nothing to be modified.
    set(ParamIds::lowGain, 6.0f);
    store.setCurrentPreset({}, -1, {});
    set(ParamIds::lowGain, -6.0f);
    EXPECT_FALSE(store.isModified());
}

TEST_F(PresetStoreTest, RestoringSelectsByNameFormerNameOrUserFileWithoutTouchingParameters)
{
    ASSERT_TRUE(store.savePreset("My Vocal").wasOk());
    const auto myVocal = presetFolder.getChildFile("My Vocal.olvenmark-preset").getFullPathName();
    set(ParamIds::lowGain, 4.0f);
    const auto values = allValues();

    HostRecorder recorder(host);

    store.restoreCurrentPreset("Punchy Snare", false);
    EXPECT_EQ(store.getCurrentName(), "Snare");
    EXPECT_EQ(store.getCurrentFactoryIndex(), 2);
    EXPECT_EQ(store.getCurrentCategory(), "Drums");
    EXPECT_FALSE(store.isModified());

    for (const auto* name : {"Lo-Fi Cassette", "Cassette Lo-Fi"})
    {
        store.restoreCurrentPreset(name, false);
        EXPECT_EQ(store.getCurrentName(), "Cassette Lo-Fi");
        EXPECT_EQ(store.getCurrentFactoryIndex(), 21);
    }

    store.restoreCurrentPreset("Kick", true);
    EXPECT_EQ(store.getCurrentFactoryIndex(), 1);
    EXPECT_TRUE(store.isModified()) << "a project saved with edits stays marked as edited";

    store.restoreCurrentPreset("My Vocal", true);
    EXPECT_EQ(store.getCurrentName(), "My Vocal");
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), myVocal);
    EXPECT_TRUE(store.isModified());

    store.restoreCurrentPreset("my vocal", false);
    EXPECT_EQ(store.getCurrentName(), "my vocal");
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty()) << "names match exactly";

    store.restoreCurrentPreset("Gone Elsewhere", false);
    EXPECT_EQ(store.getCurrentName(), "Gone Elsewhere");
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());
    EXPECT_FALSE(store.isModified());

    store.restoreCurrentPreset({}, true);
    EXPECT_TRUE(store.getCurrentName().isEmpty());
    EXPECT_FALSE(store.isModified());

    EXPECT_EQ(allValues(), values);
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(PresetStoreTest, CurrentUserFileIsOnlyReportedWhileItIsAFileInTheFolder)
{
    ASSERT_TRUE(store.savePreset("Here").wasOk());
    const auto here = presetFolder.getChildFile("Here.olvenmark-preset");
    EXPECT_EQ(store.getCurrentUserPresetFile(), here.getFullPathName());

    // A file in a subfolder still counts as inside.
    const auto nested = presetFolder.getChildFile("Sub").getChildFile("Nested.olvenmark-preset");
    nested.getParentDirectory().createDirectory();
    ASSERT_TRUE(here.copyFileTo(nested));
    store.setCurrentPreset("Nested", -1, nested.getFullPathName());
    EXPECT_EQ(store.getCurrentUserPresetFile(), nested.getFullPathName());

    const auto outside = root.getChildFile("Outside.olvenmark-preset");
    ASSERT_TRUE(here.copyFileTo(outside));
    store.setCurrentPreset("Outside", -1, outside.getFullPathName());
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());

    store.setCurrentPreset("Folder", -1, nested.getParentDirectory().getFullPathName());
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());

    store.setCurrentPreset("Here", 3, here.getFullPathName());
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty()) << "a factory preset has no file";

    store.setCurrentPreset("Here", -1, here.getFullPathName());
    ASSERT_TRUE(here.deleteFile());
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());
}

TEST_F(PresetStoreTest, ListHasFactoryRowsThenTheFolderFilesInCaseBlindOrder)
{
    EXPECT_EQ(store.listAllPresets().size(), 23u) << "a missing folder gives no user entries";

    writeFile("beta.olvenmark-preset", "x");
    writeFile("Alpha.OLVENMARK-PRESET", "x");
    writeFile("Gamma.olvenmark-preset", "x");
    writeFile("notes.txt", "x");
    writeFile("Delta.olvenmark-preset.bak", "x");
    presetFolder.getChildFile("Folder.olvenmark-preset").createDirectory();
    presetFolder.getChildFile("Sub").createDirectory();
    ASSERT_TRUE(presetFolder.getChildFile("Sub").getChildFile("Deep.olvenmark-preset").replaceWithText("x"));

    const auto list = store.listAllPresets();
    ASSERT_EQ(list.size(), 26u);
    for (int i = 0; i < 23; ++i)
    {
        EXPECT_EQ(list[static_cast<size_t>(i)].factoryIndex, i);
        EXPECT_EQ(list[static_cast<size_t>(i)].source, "Factory");
        EXPECT_TRUE(list[static_cast<size_t>(i)].path.isEmpty());
    }
    EXPECT_EQ(list[0].name, "Default");

    const char* userNames[] = {"Alpha", "beta", "Gamma"};
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& entry = list[23 + i];
        EXPECT_EQ(entry.name, userNames[i]);
        EXPECT_EQ(entry.factoryIndex, -1);
        EXPECT_EQ(entry.source, "User");
        EXPECT_EQ(juce::File(entry.path).getParentDirectory().getFullPathName(),
                  presetFolder.getFullPathName());
    }
}

TEST_F(PresetStoreTest, CurrentPresetIsRecognisedInTheList)
{
    ASSERT_TRUE(store.savePreset("Mine").wasOk());
    const auto list = store.listAllPresets();
    const auto& mine = list.back();
    EXPECT_TRUE(store.isCurrentPreset(mine));
    EXPECT_TRUE(store.isCurrentPreset({"other name", -1, mine.path.toUpperCase(), "User"}))
        << "paths are compared without regard to case";
    EXPECT_FALSE(store.isCurrentPreset(list[0]));

    store.loadFactoryPreset(0);
    EXPECT_TRUE(store.isCurrentPreset(list[0]));
    EXPECT_FALSE(store.isCurrentPreset(mine));

    store.setCurrentPreset({}, 0, {});
    EXPECT_FALSE(store.isCurrentPreset(list[0])) << "an empty name means no current preset";
}

class PresetSteppingTest : public PresetStoreTest
{
protected:
    void SetUp() override
    {
        store.onPresetLoaded = [this] { ++announcements; };
        for (const auto* name : {"A Good", "C Good"})
        {
            set(ParamIds::lowGain, name[0] == 'A' ? 1.0f : 3.0f);
            ASSERT_TRUE(store.savePreset(name).wasOk());
        }
        writeFile("B Broken.olvenmark-preset", "<OlvenmarkPreset product=\"Other\"/>");
        announcements = 0;
    }

    juce::String pathOf(const char* fileName) const
    {
        return presetFolder.getChildFile(juce::String(fileName) + ".olvenmark-preset").getFullPathName();
    }

    int announcements = 0;
};

TEST_F(PresetSteppingTest, WithoutACurrentPresetStepsStartAtEitherEnd)
{
    store.setCurrentPreset({}, -1, {});
    store.stepPreset(+1);
    EXPECT_EQ(store.getCurrentName(), "Default");
    EXPECT_EQ(store.getCurrentFactoryIndex(), 0);

    store.setCurrentPreset({}, -1, {});
    store.stepPreset(-1);
    EXPECT_EQ(store.getCurrentName(), "C Good");
    EXPECT_EQ(valueOf(ParamIds::lowGain), 3.0f);
    EXPECT_EQ(announcements, 2);
}

TEST_F(PresetSteppingTest, StepsWrapAndSkipUnreadableFiles)
{
    ASSERT_TRUE(store.loadUserPreset(pathOf("A Good")));
    store.stepPreset(+1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), pathOf("C Good")) << "B is skipped";
    EXPECT_EQ(valueOf(ParamIds::lowGain), 3.0f);

    store.stepPreset(+1);
    EXPECT_EQ(store.getCurrentName(), "Default") << "past the last entry comes the first";
    EXPECT_EQ(valueOf(ParamIds::lowGain), 0.0f);

    store.stepPreset(-1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), pathOf("C Good"));
    store.stepPreset(-1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), pathOf("A Good")) << "B is skipped backwards too";
    store.stepPreset(-1);
    EXPECT_EQ(store.getCurrentName(), "Gentle Master Warmth");
    EXPECT_EQ(announcements, 5);
}

TEST_F(PresetSteppingTest, WhenNothingCanBeLoadedNothingChanges)
{
    // A store without factory rows whose only readable files are gone.
    PresetStore userOnly{host.parameters, currentStateVersion, migrateState, "Olvenmark Channel Strip", {},
                         presetFolder};
    int calls = 0;
    userOnly.onPresetLoaded = [&] { ++calls; };
    ASSERT_TRUE(juce::File(pathOf("A Good")).deleteFile());
    ASSERT_TRUE(juce::File(pathOf("C Good")).deleteFile());

    set(ParamIds::lowGain, -5.0f);
    userOnly.setCurrentPreset("Kept", -1, {});
    const auto before = allValues();
    userOnly.stepPreset(+1);
    userOnly.stepPreset(-1);
    EXPECT_EQ(allValues(), before);
    EXPECT_EQ(userOnly.getCurrentName(), "Kept");
    EXPECT_EQ(calls, 0);

    // And with nothing at all to step through, stepping is harmless.
    juce::File(pathOf("B Broken")).deleteFile();
    userOnly.stepPreset(+1);
    EXPECT_EQ(userOnly.getCurrentName(), "Kept");
}
