#include "presets/store/PresetTestSupport.h"

#include <algorithm>

namespace
{
juce::String presetText(const juce::String& rootAttributes, const juce::String& stateAttributes,
                        const juce::String& params, const juce::String& rootTag = "OlvenmarkPreset")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootTag + " " + rootAttributes +
           "><Parameters " + stateAttributes + ">" + params + "</Parameters></" + rootTag + ">";
}

const juce::String ourProduct = "product=\"Olvenmark Channel Strip\"";
} // namespace

// A file the store cannot use must leave everything as it was: parameters, the current preset and
// the file itself.
TEST_F(PresetStoreTest, UnusableFilesAreRefusedAndLoseNothing)
{
    const juce::String unusable[][2] = {
        {"not xml", "this is not a preset"},
        {"empty", ""},
        {"truncated", "<?xml version=\"1.0\"?><OlvenmarkPreset product=\"Olvenmark Channel Strip\"><Param"},
        {"wrong root",
         presetText(ourProduct, "stateVersion=\"8\"", "<PARAM id=\"lowGain\" value=\"5\"/>", "OtherPreset")},
        {"no state", "<OlvenmarkPreset " + ourProduct + " name=\"x\"><Settings/></OlvenmarkPreset>"},
        {"other product", presetText("product=\"Olvenmark Bus Strip\"", "stateVersion=\"8\"",
                                     "<PARAM id=\"lowGain\" value=\"5\"/>")},
        {"product in other case", presetText("product=\"olvenmark channel strip\"", "stateVersion=\"8\"",
                                             "<PARAM id=\"lowGain\" value=\"5\"/>")},
        {"no product", presetText("name=\"x\"", "stateVersion=\"8\"", "<PARAM id=\"lowGain\" value=\"5\"/>")},
    };

    store.loadFactoryPreset(2);
    set(ParamIds::lowGain, -2.0f);
    const auto before = allValues();

    for (const auto& [label, text] : unusable)
    {
        const auto file = writeFile(label + ".olvenmark-preset", text);
        EXPECT_FALSE(store.loadUserPreset(file.getFullPathName())) << label;
        EXPECT_EQ(allValues(), before) << label;
        EXPECT_EQ(store.getCurrentName(), "Snare") << label;
        EXPECT_EQ(store.getCurrentFactoryIndex(), 2) << label;
        EXPECT_TRUE(store.isModified()) << label;
        EXPECT_EQ(file.loadFileAsString(), text) << label;
    }

    for (const auto& path :
         {presetFolder.getChildFile("missing.olvenmark-preset").getFullPathName(),
          presetFolder.getFullPathName(), juce::String("relative.olvenmark-preset"), juce::String()})
    {
        EXPECT_FALSE(store.loadUserPreset(path)) << path;
        EXPECT_EQ(allValues(), before);
        EXPECT_EQ(store.getCurrentName(), "Snare");
    }
}

TEST_F(PresetStoreTest, RootTagIsMatchedWithoutRegardToCase)
{
    const auto file = writeFile("lower.olvenmark-preset",
                                presetText(ourProduct + " name=\"Lower\"", "stateVersion=\"8\"",
                                           "<PARAM id=\"lowGain\" value=\"5\"/>", "olvenmarkpreset"));
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::lowGain), 5.0f);
    EXPECT_EQ(store.getCurrentName(), "lower");
}

TEST_F(PresetStoreTest, MissingAndNonFiniteValuesTakeTheirDefaults)
{
    set(ParamIds::tapeBias, 50.0f);
    set(ParamIds::limit, -6.0f);
    set(ParamIds::width, 140.0f);
    set(ParamIds::punch, 60.0f);

    // Only three PARAMs, two of them not numbers a parameter can hold.
    const auto file =
        writeFile("sparse.olvenmark-preset",
                  presetText(ourProduct + " name=\"Sparse\"", "stateVersion=\"8\"",
                             "<PARAM id=\"limit\" value=\"nan\"/><PARAM id=\"width\" value=\"inf\"/>"
                             "<PARAM id=\"lowGain\" value=\"3\"/><PARAM id=\"unknownId\" value=\"7\"/>"));
    const auto text = file.loadFileAsString();
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));

    EXPECT_EQ(valueOf(ParamIds::tapeBias), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::limit), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::width), 100.0f);
    EXPECT_EQ(valueOf(ParamIds::punch), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::lowGain), 3.0f);
    for (const auto& [id, value] : allValues())
        EXPECT_TRUE(std::isfinite(value)) << id;
    EXPECT_FALSE(store.isModified());
    EXPECT_EQ(file.loadFileAsString(), text) << "loading never rewrites the file";
}

TEST_F(PresetStoreTest, OldFilesAreMigratedAndNewerOnesLoadAsTheyStand)
{
    // Version 3: a lowShape of 1 meant shelf; thresholds were still on the old scale.
    const auto old =
        writeFile("old.olvenmark-preset", presetText(ourProduct + " name=\"Old\"", "stateVersion=\"3\"",
                                                     "<PARAM id=\"lowShape\" value=\"1\"/>"
                                                     "<PARAM id=\"lowDynamicThreshold\" value=\"-20\"/>"
                                                     "<PARAM id=\"highShelfFreq\" value=\"1\"/>"));
    ASSERT_TRUE(store.loadUserPreset(old.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::lowShape), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::lowDynamicThreshold), -36.0f);
    EXPECT_EQ(valueOf(ParamIds::highShelfFreq), 2.0f);
    EXPECT_EQ(valueOf(ParamIds::transientPosition), 0.0f) << "files before version 6 had the shaper in front";

    // Without a version the file is as old as they come.
    const auto unversioned =
        writeFile("unversioned.olvenmark-preset",
                  presetText(ourProduct, "", "<PARAM id=\"compressorRatio\" value=\"2\"/>"));
    ASSERT_TRUE(store.loadUserPreset(unversioned.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::compressorRatio), 8.0f);

    // A newer file is not migrated at all.
    const auto newer =
        writeFile("newer.olvenmark-preset", presetText(ourProduct + " name=\"Newer\"", "stateVersion=\"12\"",
                                                       "<PARAM id=\"lowDynamicThreshold\" value=\"-20\"/>"
                                                       "<PARAM id=\"highShelfFreq\" value=\"1\"/>"));
    ASSERT_TRUE(store.loadUserPreset(newer.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::lowDynamicThreshold), -20.0f);
    EXPECT_EQ(valueOf(ParamIds::highShelfFreq), 1.0f);
    EXPECT_EQ(store.getCurrentName(), "newer");
    EXPECT_FALSE(store.isModified());

    // What the store saves afterwards is a current file again.
    ASSERT_TRUE(store.savePreset("Newer").wasOk());
    auto saved = juce::XmlDocument::parse(presetFolder.getChildFile("Newer.olvenmark-preset"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getChildByName("Parameters")->getIntAttribute("stateVersion"), 8);
}

// A user preset is named by its file, as the list shows it: the name a file carries inside is
// not what it is called. A file that calls itself "Kick" is a user preset called after its file,
// never the factory Kick, and a saved host state names the file.
TEST_F(PresetStoreTest, AUserPresetIsNamedByItsFileWhateverNameItCarries)
{
    const struct
    {
        juce::String fileName, nameAttribute;
    } cases[] = {
        {"From File Name", {}},
        {"File", " name=\"Inside\""},
        {"Empty", " name=\"\""},
        {"Mine", " name=\"Kick\""},
        {"Old Snare", " name=\"Punchy Snare\""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        store.loadFactoryPreset(0);
        const auto file = writeFile(c.fileName + ".olvenmark-preset",
                                    presetText(ourProduct + c.nameAttribute, "stateVersion=\"8\"",
                                               "<PARAM id=\"lowGain\" value=\"-7\"/>"));
        ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
        EXPECT_EQ(valueOf(ParamIds::lowGain), -7.0f);
        EXPECT_EQ(store.getCurrentName(), c.fileName);
        EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
        EXPECT_TRUE(store.getCurrentCategory().isEmpty());
        EXPECT_EQ(store.getCurrentUserPresetFile(), file.getFullPathName());
        EXPECT_FALSE(store.isModified());

        // What a host state carries brings back the file, not a factory row.
        store.loadFactoryPreset(1);
        store.restoreCurrentPreset(c.fileName, false);
        EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
        EXPECT_EQ(store.getCurrentUserPresetFile(), file.getFullPathName());
    }
}

// Names come from files and file names the store did not write: they are kept at the lengths a
// save allows, so that the host state that carries the current name stays loadable, and control
// characters (line breaks, terminal escapes) become spaces before anything shows or prints them.
TEST_F(PresetStoreTest, NamesFromFilesAreCutToTheSavedLengthAndLoseControlCharacters)
{
    const juce::String e = juce::String::charToString(static_cast<juce::juce_wchar>(0xe9)); // two bytes
    const juce::String nextLine = juce::String::charToString(static_cast<juce::juce_wchar>(0x85));
    const auto a = [](int n) { return juce::String::repeatedString("a", n); };

    const struct
    {
        juce::String fileName, loaded;
    } cases[] = {
        {a(200), a(128)},
        {juce::String::repeatedString(e, 110), juce::String::repeatedString(e, 90)},
        {a(127) + " bc", a(127)},
        {juce::String::charToString(27) + "[2J title" + juce::String::charToString(7) + "Evil",
         " [2J title Evil"},
        {"Tab\tEnd" + nextLine + juce::String::charToString(127), "Tab End  "},
        {"Rock & Roll " + e, "Rock & Roll " + e},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.loaded);
        const auto file = writeFile(c.fileName + ".olvenmark-preset",
                                    presetText(ourProduct + " name=\"Named\"", "stateVersion=\"8\"", ""));
        ASSERT_TRUE(file.existsAsFile());
        ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
        EXPECT_EQ(store.getCurrentName(), c.loaded);
    }

    // A name a host state carries goes the same way.
    store.restoreCurrentPreset(a(200000), false);
    EXPECT_EQ(store.getCurrentName(), a(128));

#if !JUCE_WINDOWS
    // A file name may hold a line break of its own; the listed name and the loaded one agree, so
    // a host state naming it still finds the file.
    const auto broken =
        writeFile("Line\nBreak.olvenmark-preset", presetText(ourProduct, "stateVersion=\"8\"", ""));
    ASSERT_TRUE(store.loadUserPreset(broken.getFullPathName()));
    EXPECT_EQ(store.getCurrentName(), "Line Break");
    const auto list = store.listAllPresets();
    const auto listed =
        std::find_if(list.begin(), list.end(),
                     [&](const PresetEntry& entry) { return entry.path == broken.getFullPathName(); });
    ASSERT_NE(listed, list.end());
    EXPECT_EQ(listed->name, "Line Break");

    store.loadFactoryPreset(0);
    store.restoreCurrentPreset("Line\nBreak", false);
    EXPECT_EQ(store.getCurrentUserPresetFile(), broken.getFullPathName());
#endif
}
