// What a host's preset browser is shown, read without a processor: the factory rows, and the user's
// files exactly as the store lists and loads them (named by their files, damaged ones left out).
#include "common/FifoFile.h"
#include "presets/store/PresetCatalogue.h"
#include "presets/store/PresetTestSupport.h"

#include <functional>

namespace
{
juce::String presetText(const juce::String& product, const juce::String& name)
{
    return "<OlvenmarkPreset product=\"" + product + "\" name=\"" + name +
           "\"><Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" "
           "value=\"9\"/></Parameters></OlvenmarkPreset>";
}

class PresetCatalogueTest : public PresetStoreTest
{
protected:
    PresetCatalogue catalogue{"Olvenmark Channel Strip", presetFolder};
};

TEST_F(PresetCatalogueTest, ListsTheFactoryTableWithItsCategories)
{
    const auto expected = createFactoryPresets();
    const auto& listed = catalogue.getFactoryPresets();
    ASSERT_EQ(listed.size(), 23u);
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < listed.size(); ++i)
    {
        EXPECT_EQ(listed[i].name, expected[i].name) << i;
        EXPECT_EQ(listed[i].category, expected[i].category) << i;
    }
}

TEST_F(PresetCatalogueTest, FindsTheUserFolderTheStoreUsesWhenNoneIsGiven)
{
    PresetStore ownFolderStore{host.parameters,           currentStateVersion,    migrateState,
                               "Olvenmark Channel Strip", createFactoryPresets(), {}};
    EXPECT_EQ(PresetCatalogue("Olvenmark Channel Strip").getUserPresetFolder(),
              ownFolderStore.getUserPresetFolder());
    EXPECT_EQ(catalogue.getUserPresetFolder(), presetFolder);
}

// Every file the preset bar lists, in its order and under its name; the name a file gives inside
// (here "Kick", a factory name) does not rename it.
TEST_F(PresetCatalogueTest, ListsTheUserFilesAsTheStoreListsThemNamedByTheirFiles)
{
    ASSERT_TRUE(store.savePreset("beta").wasOk());
    ASSERT_TRUE(store.savePreset("Alpha").wasOk());
    writeFile("My Kick.olvenmark-preset", presetText("Olvenmark Channel Strip", "Kick"));
    writeFile("LOUD.OLVENMARK-PRESET", presetText("Olvenmark Channel Strip", "LOUD"));

    juce::StringArray storeNames, catalogueNames;
    for (const auto& entry : store.listAllPresets())
        if (entry.factoryIndex < 0)
            storeNames.add(entry.name);
    for (const auto& file : catalogue.findUserPresetFiles())
        if (const auto name = catalogue.userPresetName(file))
            catalogueNames.add(*name);

    EXPECT_EQ(storeNames.joinIntoString("|"), "Alpha|beta|LOUD|My Kick");
    EXPECT_EQ(catalogueNames.joinIntoString("|"), storeNames.joinIntoString("|"));
}

// Each file either loads through the store and is listed, or neither: what a host's browser shows
// can always be loaded, and a file that cannot is left out (and left as it is).
TEST_F(PresetCatalogueTest, ListsExactlyTheFilesTheStoreCanLoad)
{
    struct Case
    {
        const char* label;
        std::function<juce::File()> make;
        bool listed;
    };
    const auto ours = juce::String("Olvenmark Channel Strip");
    const std::vector<Case> cases = {
        {"a preset of ours", [&] { return writeFile("Good.olvenmark-preset", presetText(ours, "Good")); },
         true},
        {"damaged XML",
         [&] { return writeFile("Cut.olvenmark-preset", presetText(ours, "Cut").dropLastCharacters(30)); },
         false},
        {"another product's preset",
         [&] { return writeFile("Other.olvenmark-preset", presetText("Olvenmark Tape Echo", "Other")); },
         false},
        {"no parameter state",
         [&] { return writeFile("Empty.olvenmark-preset", "<OlvenmarkPreset product=\"" + ours + "\"/>"); },
         false},
        {"over the size limit",
         [&]
         {
             return writeFile("Huge.olvenmark-preset", presetText(ours, "Huge") + "<!--" +
                                                           juce::String::repeatedString(" ", 1 << 20) +
                                                           "-->");
         },
         false},
        {"nested past the depth limit",
         [&]
         {
             return writeFile("Deep.olvenmark-preset", "<OlvenmarkPreset product=\"" + ours +
                                                           "\"><Parameters stateVersion=\"8\">" +
                                                           juce::String::repeatedString("<a>", 40) +
                                                           juce::String::repeatedString("</a>", 40) +
                                                           "</Parameters></OlvenmarkPreset>");
         },
         false},
        {"a missing file", [&] { return presetFolder.getChildFile("Gone.olvenmark-preset"); }, false},
    };

    for (const auto& c : cases)
    {
        const auto file = c.make();
        const auto before = file.loadFileAsString();
        const auto name = catalogue.userPresetName(file);
        EXPECT_EQ(name.has_value(), c.listed) << c.label;
        EXPECT_EQ(store.loadUserPreset(file.getFullPathName()), c.listed) << c.label;
        if (name.has_value())
        {
            EXPECT_EQ(*name, file.getFileNameWithoutExtension()) << c.label;
        }
        EXPECT_EQ(file.loadFileAsString(), before) << c.label;
    }
}

// A file the preset bar does not list is not offered to a host either, even when it would load.
TEST_F(PresetCatalogueTest, LeavesOutFilesThePresetBarDoesNotList)
{
    const auto text = presetText("Olvenmark Channel Strip", "Hidden");
    const auto inSubfolder = presetFolder.getChildFile("Old").getChildFile("Hidden.olvenmark-preset");
    ASSERT_TRUE(inSubfolder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(inSubfolder.replaceWithText(text));
    const auto otherExtension = writeFile("Hidden.xml", text);
    const auto elsewhere = root.getChildFile("Hidden.olvenmark-preset");
    ASSERT_TRUE(elsewhere.replaceWithText(text));

    for (const auto& file : {inSubfolder, otherExtension, elsewhere})
    {
        EXPECT_FALSE(catalogue.userPresetName(file).has_value()) << file.getFullPathName();
        EXPECT_FALSE(catalogue.findUserPresetFiles().contains(file)) << file.getFullPathName();
    }
}

#if OLVENMARK_TESTS_HAVE_FIFOS
// A named pipe with the preset extension is never opened: that would wait for a writer for ever.
TEST_F(PresetCatalogueTest, NeverOpensANamedPipeInTheFolder)
{
    FifoFile fifo(presetFolder.getChildFile("Pipe.olvenmark-preset"));
    ASSERT_TRUE(fifo.created());
    std::optional<juce::String> name{"not asked"};
    EXPECT_TRUE(finishesWithoutWaitingOn(fifo, [&] { name = catalogue.userPresetName(fifo.getFile()); }));
    EXPECT_FALSE(name.has_value());
}
#endif
} // namespace
