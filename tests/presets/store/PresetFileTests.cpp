#include "presets/store/PresetTestSupport.h"

#include <set>

namespace
{
// Every parameter away from its default, at a legal value, so a round trip cannot pass by luck.
void moveEveryParameterAwayFromDefault(ParameterHost& host)
{
    for (auto* p : host.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (r == nullptr || r->getParameterID() == ParamIds::masterBypass)
            continue;
        auto target = r->convertTo0to1(r->convertFrom0to1(0.3f));
        if (std::abs(target - r->getDefaultValue()) < 0.01f)
            target = r->convertTo0to1(r->convertFrom0to1(0.8f));
        r->setValueNotifyingHost(target);
    }
}

std::vector<juce::File> filesBelow(const juce::File& folder)
{
    std::vector<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        files.push_back(entry.getFile());
    return files;
}
} // namespace

TEST_F(PresetStoreTest, SaveThenLoadRestoresEveryParameterButTheBypass)
{
    moveEveryParameterAwayFromDefault(host);
    set(ParamIds::masterBypass, 1.0f);
    const auto saved = allValues();

    ASSERT_TRUE(store.savePreset("Round Trip").wasOk());
    const auto file = presetFolder.getChildFile("Round Trip.olvenmark-preset");
    ASSERT_TRUE(file.existsAsFile());

    store.loadFactoryPreset(0);
    set(ParamIds::masterBypass, 0.0f);
    ASSERT_NE(allValues(), saved);

    HostRecorder recorder(host);
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));

    auto expected = saved;
    expected[ParamIds::masterBypass] = 0.0f; // the bypass is never taken from a file
    EXPECT_EQ(allValues(), expected);

    // Hosts and controls hear about every parameter, including the ones that did not move.
    EXPECT_EQ(recorder.changes.size(), 47u);

    EXPECT_EQ(store.getCurrentName(), "Round Trip");
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), file.getFullPathName());
    EXPECT_FALSE(store.isModified());
}

TEST_F(PresetStoreTest, LoadingKeepsAnEngagedBypass)
{
    ASSERT_TRUE(store.savePreset("Plain").wasOk());
    set(ParamIds::masterBypass, 1.0f);
    ASSERT_TRUE(store.loadUserPreset(presetFolder.getChildFile("Plain.olvenmark-preset").getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::masterBypass), 1.0f);

    // Even a file that carries a bypass of its own cannot switch it.
    const auto file = writeFile("With Bypass.olvenmark-preset",
                                "<OlvenmarkPreset product=\"Olvenmark Channel Strip\" name=\"With Bypass\">"
                                "<Parameters stateVersion=\"8\"><PARAM id=\"masterBypass\" value=\"0\"/>"
                                "</Parameters></OlvenmarkPreset>");
    ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::masterBypass), 1.0f);
}

// Whatever a file holds, the bypass keeps its value: the parameter state binds to the last child
// with an id, whatever its tag, so every copy of the bypass in a file has to be disregarded. Other
// repeated ids take the last copy, as they do in a host state.
TEST_F(PresetStoreTest, NoFileCanSwitchTheBypassHoweverItCarriesIt)
{
    const auto param = [](const char* tag, const char* id, const char* value)
    { return juce::String("<") + tag + " id=\"" + id + "\" value=\"" + value + "\"/>"; };

    const juce::String bypassCopies[] = {
        param("PARAM", "masterBypass", "0") + param("PARAM", "masterBypass", "1"),
        param("PARAM", "masterBypass", "1") + param("PARAM", "masterBypass", "0"),
        param("PARAM", "masterBypass", "1") + param("PARAM", "masterBypass", "0") +
            param("PARAM", "masterBypass", "1"),
        param("PARAM", "masterBypass", "1"),
        param("PARAM", "masterBypass", "0"),
        param("Other", "masterBypass", "1"),
        param("PARAM", "masterBypass", "0") + param("Other", "masterBypass", "1"),
    };

    for (const auto before : {0.0f, 1.0f})
    {
        for (const auto& copies : bypassCopies)
        {
            SCOPED_TRACE(copies + " with the bypass at " + juce::String(before));
            set(ParamIds::masterBypass, before);
            set(ParamIds::lowGain, 0.0f);
            const auto file =
                writeFile("Bypass.olvenmark-preset",
                          "<OlvenmarkPreset product=\"Olvenmark Channel Strip\"><Parameters "
                          "stateVersion=\"8\">" +
                              copies + param("PARAM", "lowGain", "3") + param("PARAM", "lowGain", "5") +
                              "</Parameters></OlvenmarkPreset>");
            ASSERT_TRUE(store.loadUserPreset(file.getFullPathName()));

            // What the audio thread reads, and what the host and the controls see.
            EXPECT_EQ(host.parameters.getRawParameterValue(ParamIds::masterBypass)->load(), before);
            EXPECT_EQ(valueOf(ParamIds::masterBypass), before);
            EXPECT_EQ(host.parameters.getRawParameterValue(ParamIds::lowGain)->load(), 5.0f);
            EXPECT_EQ(valueOf(ParamIds::lowGain), 5.0f);

            // The parameter state keeps one child per id, so a later save cannot bring a copy back.
            const auto state = createStateXml(host.parameters, currentStateVersion);
            int bypassChildren = 0, lowGainChildren = 0;
            for (auto* child : state->getChildIterator())
            {
                bypassChildren += child->getStringAttribute("id") == ParamIds::masterBypass ? 1 : 0;
                lowGainChildren += child->getStringAttribute("id") == ParamIds::lowGain ? 1 : 0;
            }
            EXPECT_EQ(bypassChildren, 1);
            EXPECT_EQ(lowGainChildren, 1);
        }
    }
}

// Every stored value is read by one rule, whatever the locale: the whole text one finite number
// inside the parameter's range. Anything else ("6,5" once read as 6; a low cut of 100 on its scale
// of 0 ... 8 once clamped to 8) is not guessed at: the control takes its default and the load names it.
TEST_F(PresetStoreTest, ValuesNotReadWholeAndInRangeTakeTheirDefaultsAndAreReported)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
        bool skipped;
    };
    const Case cases[] = {
        {ParamIds::outputGain, "6,5", 0.0f, true},       {ParamIds::outputGain, " 6.5 ", 6.5f, false},
        {ParamIds::outputGain, "6.5 dB", 0.0f, true},    {ParamIds::outputGain, "-6e-1", -0.6f, false},
        {ParamIds::outputGain, "", 0.0f, true},          {ParamIds::outputGain, "0x10", 0.0f, true},
        {ParamIds::lowCut, "100", 0.0f, true},           {ParamIds::lowCut, "8", 8.0f, false},
        {ParamIds::tapeType, "4", 2.0f, true},           {ParamIds::tapeType, "3", 3.0f, false},
        {ParamIds::width, "1e2", 100.0f, false},         {ParamIds::width, "inf", 100.0f, true},
        {ParamIds::compressorAttack, "nan", 1.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + "=\"" + c.text + "\"");
        for (auto* p : host.getParameters())
            p->setValueNotifyingHost(p->getDefaultValue());
        set(ParamIds::lowGain, 0.0f);
        const auto file = writeFile(
            "Read.olvenmark-preset",
            juce::String("<OlvenmarkPreset product=\"Olvenmark Channel Strip\"><Parameters "
                         "stateVersion=\"8\"><PARAM id=\"lowGain\" value=\"3\"/>") +
                "<PARAM id=\"" + c.id + "\" value=\"" + c.text + "\"/></Parameters></OlvenmarkPreset>");
        juce::StringArray skipped;
        ASSERT_TRUE(store.loadUserPreset(file.getFullPathName(), &skipped));
        EXPECT_NEAR(valueOf(c.id), c.expected, 1.0e-4f); // through the parameter's normalised form
        EXPECT_FLOAT_EQ(valueOf(ParamIds::lowGain), 3.0f); // the rest of the file is taken
        EXPECT_EQ(skipped, c.skipped ? juce::StringArray(c.id) : juce::StringArray());
    }
}

TEST_F(PresetStoreTest, SavedFileHasTheDocumentedStructure)
{
    set(ParamIds::masterBypass, 1.0f);
    set(ParamIds::lowGain, -4.5f);
    ASSERT_TRUE(store.savePreset("Layout Check").wasOk());
    const auto file = presetFolder.getChildFile("Layout Check.olvenmark-preset");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE(text.contains("\r\n"));

    auto root = juce::XmlDocument::parse(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "OlvenmarkPreset");
    ASSERT_EQ(root->getNumAttributes(), 2);
    EXPECT_EQ(root->getAttributeName(0), "product");
    EXPECT_EQ(root->getAttributeValue(0), "Olvenmark Channel Strip");
    EXPECT_EQ(root->getAttributeName(1), "name");
    EXPECT_EQ(root->getAttributeValue(1), "Layout Check");

    ASSERT_EQ(root->getNumChildElements(), 1);
    const auto* state = root->getChildElement(0);
    EXPECT_EQ(state->getTagName(), "Parameters");
    ASSERT_EQ(state->getNumAttributes(), 1) << "no host attributes in a preset";
    EXPECT_EQ(state->getAttributeName(0), "stateVersion");
    EXPECT_EQ(state->getAttributeValue(0), "8");

    std::set<juce::String> ids;
    for (const auto* param : state->getChildIterator())
    {
        EXPECT_EQ(param->getTagName(), "PARAM");
        ids.insert(param->getStringAttribute("id"));
        if (param->getStringAttribute("id") == ParamIds::lowGain)
        {
            EXPECT_EQ(param->getDoubleAttribute("value"), -4.5);
        }
    }
    EXPECT_EQ(state->getNumChildElements(), 46);
    EXPECT_EQ(ids.size(), 46u);
    EXPECT_EQ(ids.count(ParamIds::masterBypass), 0u);
    for (const auto& [id, value] : allValues())
    {
        if (id != ParamIds::masterBypass)
        {
            EXPECT_EQ(ids.count(id), 1u) << id;
        }
    }
}

TEST_F(PresetStoreTest, SavingSetsTheCurrentPresetAndAnnouncesIt)
{
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };
    set(ParamIds::punch, 30.0f);

    ASSERT_TRUE(store.savePreset("  Vox  ").wasOk());
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(store.getCurrentName(), "Vox");
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_EQ(store.getCurrentUserPresetFile(),
              presetFolder.getChildFile("Vox.olvenmark-preset").getFullPathName());
    EXPECT_FALSE(store.isModified());

    // Saving again under the same name replaces the file without asking.
    set(ParamIds::punch, -30.0f);
    ASSERT_TRUE(store.savePreset("Vox").wasOk());
    EXPECT_EQ(presetFolder.findChildFiles(juce::File::findFiles, false).size(), 1);
    set(ParamIds::punch, 0.0f);
    ASSERT_TRUE(store.loadUserPreset(store.getCurrentUserPresetFile()));
    EXPECT_EQ(valueOf(ParamIds::punch), -30.0f);
}

TEST(PresetNameTest, NamesAreCleanedIntoOneSafeFileName)
{
    const juce::String twoByte = juce::String::charToString(static_cast<juce::juce_wchar>(0xe9)); // é
    const juce::String hundredTwoByte = juce::String::repeatedString(twoByte, 100);
    const juce::String ninetyTwoByte = juce::String::repeatedString(twoByte, 90);
    const juce::String euro =
        juce::String::charToString(static_cast<juce::juce_wchar>(0x20ac)); // three bytes

    const struct
    {
        juce::String typed, cleaned;
    } cases[] = {
        {"  ..Big Drums?  ", "Big Drums"},
        {"...", ""},
        {"   ", ""},
        {". . Kick", "Kick"},
        {"Bass \"DI\" #1: a/b\\c <x>*^|,;@", "Bass DI 1 abc x"},
        {"../../etc/passwd", "etcpasswd"},
        {"\tTab\there\x1b[0m\n", "Tab here [0m"},
        {"~root", "~root"},
        {hundredTwoByte, ninetyTwoByte},
        {juce::String::repeatedString("a", 200), juce::String::repeatedString("a", 128)},
        // Over 180 bytes in fewer than 128 characters: characters go from the end, and a space
        // left at the end goes with them.
        {juce::String::repeatedString(euro, 60) + " " + euro, juce::String::repeatedString(euro, 60)},
    };

    for (const auto& c : cases)
    {
        const auto cleaned = PresetStore::sanitisePresetName(c.typed);
        EXPECT_EQ(cleaned, c.cleaned) << c.typed;
        EXPECT_LE(cleaned.getNumBytesAsUTF8(), 180u);
    }
    EXPECT_EQ(PresetStore::sanitisePresetName(hundredTwoByte).length(), 90);
}

TEST_F(PresetStoreTest, CleanedNamesAreWhatGetsSaved)
{
    ASSERT_TRUE(store.savePreset("  ..Big Drums?  ").wasOk());
    EXPECT_TRUE(presetFolder.getChildFile("Big Drums.olvenmark-preset").existsAsFile());
    EXPECT_EQ(store.getCurrentName(), "Big Drums");
    EXPECT_EQ(juce::XmlDocument::parse(presetFolder.getChildFile("Big Drums.olvenmark-preset"))
                  ->getStringAttribute("name"),
              "Big Drums");

    const auto result = store.savePreset("...");
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "Please give the preset a name.");
    EXPECT_EQ(store.getCurrentName(), "Big Drums");
}

TEST_F(PresetStoreTest, NoNameCanPlaceAFileOutsideThePresetFolder)
{
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    const juce::String hostile[] = {
        "../outside",      "..\\outside", "/outside",    "~",
        "~root",           "~/outside",   "C:\\outside", "\\\\server\\share\\outside",
        "x/../../outside", "..",          ".",           "./outside",
        "~nobody/outside"};

    for (const auto& name : hostile)
    {
        const auto result = store.savePreset(name);
        const auto predicted = store.getUserPresetFile(name);
        EXPECT_EQ(predicted.getParentDirectory().getFullPathName(), presetFolder.getFullPathName()) << name;
        if (result.wasOk())
        {
            {
                EXPECT_TRUE(predicted.existsAsFile()) << name;
            }
            EXPECT_EQ(store.getCurrentUserPresetFile(), predicted.getFullPathName()) << name;
        }
        EXPECT_FALSE(workingFolder.getChildFile(PresetStore::sanitisePresetName(name) + ".olvenmark-preset")
                         .existsAsFile())
            << name;
    }

    // Everything written lies directly in the preset folder.
    for (const auto& file : filesBelow(root))
        EXPECT_EQ(file.getParentDirectory().getFullPathName(), presetFolder.getFullPathName());
    EXPECT_GE(filesBelow(presetFolder).size(), 5u);
}

TEST_F(PresetStoreTest, AFolderThatCannotBeCreatedIsReported)
{
    // A plain file where the preset folder belongs makes creating it fail, even for root.
    presetFolder.getParentDirectory().createDirectory();
    ASSERT_TRUE(presetFolder.replaceWithText("not a folder"));

    const auto result = store.savePreset("Anything");
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "Couldn't create " + presetFolder.getFullPathName());
    EXPECT_EQ(presetFolder.loadFileAsString(), "not a folder");
}

TEST_F(PresetStoreTest, AFileThatCannotBeWrittenIsReportedAndChangesNothing)
{
    store.loadFactoryPreset(4);
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };

    // A folder that is in the way of the file: the write fails however privileged the process is.
    const auto target = presetFolder.getChildFile("Blocked.olvenmark-preset");
    ASSERT_TRUE(target.createDirectory().wasOk());
    ASSERT_TRUE(target.getChildFile("keep.txt").replaceWithText("x"));

    const auto result = store.savePreset("Blocked");
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(),
              "Couldn't save " + target.getFullPathName() + ". The folder may be read-only.");
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(store.getCurrentName(), "Overheads");
    EXPECT_EQ(store.getCurrentFactoryIndex(), 4);
    EXPECT_TRUE(target.getChildFile("keep.txt").existsAsFile());
    EXPECT_EQ(filesBelow(presetFolder).size(), 1u) << "no temporary file is left behind";
}

TEST_F(PresetStoreTest, DeletingRemovesOnlyFilesInsideThePresetFolder)
{
    ASSERT_TRUE(store.savePreset("Keep").wasOk());
    ASSERT_TRUE(store.savePreset("Gone").wasOk());
    const auto outside = root.getChildFile("outside.olvenmark-preset");
    ASSERT_TRUE(outside.replaceWithText("precious"));
    const auto inside = presetFolder.getChildFile("Keep.olvenmark-preset");

    const juce::String refused[] = {
        outside.getFullPathName(),
        presetFolder.getFullPathName() + "/../outside.olvenmark-preset",
        presetFolder.getFullPathName() + "/../../outside.olvenmark-preset",
        "outside.olvenmark-preset",
        presetFolder.getFullPathName(),
        {},
    };
    for (const auto& path : refused)
    {
        const auto result = store.deleteUserPreset({"x", -1, path, "User"});
        EXPECT_TRUE(result.failed()) << path;
        EXPECT_EQ(result.getErrorMessage(), "Couldn't delete " + path + ". The folder may be read-only.");
    }
    EXPECT_EQ(outside.loadFileAsString(), "precious");
    EXPECT_TRUE(presetFolder.isDirectory());

    // A factory entry is never a file to delete, whatever path it carries.
    EXPECT_TRUE(store.deleteUserPreset({"Kick", 1, inside.getFullPathName(), "Factory"}).failed());
    EXPECT_TRUE(inside.existsAsFile());

    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };
    EXPECT_TRUE(store.deleteUserPreset({"Keep", -1, inside.getFullPathName(), "User"}).wasOk());
    EXPECT_FALSE(inside.existsAsFile());
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(store.getCurrentName(), "Gone") << "deleting another file keeps the current preset";
}

TEST_F(PresetStoreTest, DeletingTheCurrentPresetLeavesNoCurrentPreset)
{
    ASSERT_TRUE(store.savePreset("Current").wasOk());
    const auto entries = store.listAllPresets();
    ASSERT_EQ(entries.back().name, "Current");

    EXPECT_TRUE(store.deleteUserPreset(entries.back()).wasOk());
    EXPECT_TRUE(store.getCurrentName().isEmpty());
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());
    EXPECT_FALSE(store.isModified());
}

TEST_F(PresetStoreTest, AFileThatCannotBeDeletedIsReported)
{
    // A non-empty folder with a preset's name inside the preset folder cannot be removed as a file.
    const auto blocked = presetFolder.getChildFile("Stuck.olvenmark-preset");
    ASSERT_TRUE(blocked.createDirectory().wasOk());
    ASSERT_TRUE(blocked.getChildFile("keep.txt").replaceWithText("x"));

    const auto result = store.deleteUserPreset({"Stuck", -1, blocked.getFullPathName(), "User"});
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(),
              "Couldn't delete " + blocked.getFullPathName() + ". The folder may be read-only.");
    EXPECT_TRUE(blocked.getChildFile("keep.txt").existsAsFile());
}

// Host projects remember the current preset by name and look it up among the factory rows first,
// so a user file named like a row (or like a row's former name) would come back as that factory
// row, marked unmodified, holding the user's values. Such names are refused before anything is
// written; names that merely contain a factory name are fine.
TEST_F(PresetStoreTest, FactoryNamesAreRefusedForUserPresets)
{
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };
    store.loadFactoryPreset(2);
    set(ParamIds::punch, 30.0f);

    const std::pair<const char*, const char*> refused[] = {
        {"Kick", "\"Kick\" is the name of a factory preset. Please give the preset another name."},
        {"  kick ", "\"kick\" is the name of a factory preset. Please give the preset another name."},
        {"DEFAULT?", "\"DEFAULT\" is the name of a factory preset. Please give the preset another name."},
        {"Punchy Snare",
         "\"Punchy Snare\" is the name of a factory preset. Please give the preset another name."},
    };
    for (const auto& [name, message] : refused)
    {
        const auto result = store.savePreset(name);
        EXPECT_TRUE(result.failed()) << name;
        EXPECT_EQ(result.getErrorMessage(), message);
        EXPECT_EQ(store.getCurrentName(), "Snare") << name;
        EXPECT_TRUE(store.isModified()) << name;
    }
    EXPECT_FALSE(presetFolder.exists() && presetFolder.getNumberOfChildFiles(juce::File::findFiles) > 0);
    EXPECT_EQ(announcements, 0);

    ASSERT_TRUE(store.savePreset("Kick 2").wasOk());
    EXPECT_EQ(store.getCurrentName(), "Kick 2");

    // So a restored project names the user's file, never the factory row.
    store.restoreCurrentPreset("Kick 2", false);
    EXPECT_EQ(store.getCurrentFactoryIndex(), -1);
    EXPECT_EQ(store.getCurrentUserPresetFile(),
              presetFolder.getChildFile("Kick 2.olvenmark-preset").getFullPathName());
}
