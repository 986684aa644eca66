#include "common/FifoFile.h"
#include "presets/store/PresetTestSupport.h"

#include <chrono>
#include <functional>
#include <iostream>

namespace
{
const juce::String ourProduct = "product=\"Olvenmark Channel Strip\"";
const juce::String outsideSecret = "OUTSIDE-SECRET-TEXT";

juce::String presetBody(const juce::String& name)
{
    return "<OlvenmarkPreset " + ourProduct + " name=\"" + name +
           "\"><Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" "
           "value=\"9\"/></Parameters></OlvenmarkPreset>";
}

// Files a hostile or careless source could put into the preset folder. Each is written by its
// writer, which may first create things outside the preset folder.
struct HostileFile
{
    const char* label;
    std::function<void(const juce::File& file, const juce::File& outside)> write;
};

std::vector<HostileFile> hostileFiles()
{
    std::vector<HostileFile> files = {
        {"external DOCTYPE naming a file outside the folder",
         [](const juce::File& file, const juce::File& outside)
         {
             const auto dtd = outside.getChildFile("outside.dtd");
             ASSERT_TRUE(dtd.replaceWithText("<!ENTITY secret \"" + outsideSecret + "\">"));
             ASSERT_TRUE(file.replaceWithText("<?xml version=\"1.0\"?>\n<!DOCTYPE OlvenmarkPreset SYSTEM \"" +
                                              dtd.getFullPathName() + "\">\n" + presetBody("&secret;")));
         }},
        {"internal entity declaration",
         [](const juce::File& file, const juce::File&)
         {
             ASSERT_TRUE(file.replaceWithText("<!DOCTYPE OlvenmarkPreset [<!ENTITY secret \"" +
                                              outsideSecret + "\">]>" + presetBody("&secret;")));
         }},
        {"100,000 nested elements",
         [](const juce::File& file, const juce::File&)
         {
             ASSERT_TRUE(file.replaceWithText(
                 "<OlvenmarkPreset " + ourProduct + " name=\"Deep\"><Parameters stateVersion=\"8\">" +
                 juce::String::repeatedString("<a>", 100000) + juce::String::repeatedString("</a>", 100000) +
                 "</Parameters></OlvenmarkPreset>"));
         }},
        {"50 MB file",
         [](const juce::File& file, const juce::File&)
         {
             juce::FileOutputStream out(file);
             ASSERT_TRUE(out.openedOk());
             out << "<?xml version=\"1.0\"?>\n<!-- ";
             juce::MemoryBlock spaces(1 << 20);
             spaces.fillWith(' ');
             for (int i = 0; i < 50; ++i)
                 out.write(spaces.getData(), spaces.getSize());
             out << " -->\n" << presetBody("Huge");
         }},
    };

    // A device that never ends, named as the document's DTD.
    if (juce::File("/dev/zero").exists())
        files.push_back({"/dev/zero as the DTD", [](const juce::File& file, const juce::File&)
                         {
                             ASSERT_TRUE(file.replaceWithText(
                                 "<!DOCTYPE OlvenmarkPreset SYSTEM \"/dev/zero\">" + presetBody("&zero;")));
                         }});
    return files;
}

class HostilePresetFileTest : public PresetStoreTest
{
protected:
    juce::File outsideFolder() const { return root.getChildFile("outside"); }

    // Writes every hostile file into the preset folder, named so they sort before "Z Good".
    std::vector<std::pair<juce::String, juce::File>> writeHostileFiles()
    {
        presetFolder.createDirectory();
        outsideFolder().createDirectory();
        std::vector<std::pair<juce::String, juce::File>> written;
        int n = 0;
        for (const auto& hostile : hostileFiles())
        {
            const auto file = presetFolder.getChildFile("H" + juce::String(n++) + ".olvenmark-preset");
            hostile.write(file, outsideFolder());
            written.emplace_back(hostile.label, file);
        }
        return written;
    }

    juce::String everythingVisible()
    {
        auto state = createStateXml(host.parameters, currentStateVersion);
        return store.getCurrentName() + "|" + store.getCurrentUserPresetFile() + "|" + state->toString();
    }
};
} // namespace

// Each file is refused without opening anything it names, without exhausting memory or the stack,
// and without reading a huge file whole; parameters and the current preset stay as they were.
TEST_F(HostilePresetFileTest, HostileFilesAreRefusedAndChangeNothing)
{
    const auto files = writeHostileFiles();
    ASSERT_FALSE(HasFailure());

    store.loadFactoryPreset(2);
    set(ParamIds::lowGain, -2.0f);
    const auto before = allValues();

    for (const auto& [label, file] : files)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(store.loadUserPreset(file.getFullPathName())) << label;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::cout << "[ refused  ] " << label << " (" << file.getSize() << " bytes) in " << took.count()
                  << " ms\n";

        EXPECT_EQ(allValues(), before) << label;
        EXPECT_EQ(store.getCurrentName(), "Snare") << label;
        EXPECT_EQ(store.getCurrentFactoryIndex(), 2) << label;
        EXPECT_TRUE(store.isModified()) << label;
        EXPECT_FALSE(everythingVisible().contains(outsideSecret)) << label;
    }
}

// Stepping meets these files in the list like any other and passes over them in both directions.
TEST_F(HostilePresetFileTest, SteppingPassesOverHostileFiles)
{
    writeHostileFiles();
    ASSERT_FALSE(HasFailure());
    set(ParamIds::lowGain, 4.0f);
    ASSERT_TRUE(store.savePreset("Z Good").wasOk());
    const auto good = store.getCurrentUserPresetFile();

    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };

    const auto last = static_cast<int>(store.getFactoryPresets().size()) - 1;
    store.loadFactoryPreset(last);
    store.stepPreset(+1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), good);
    EXPECT_EQ(valueOf(ParamIds::lowGain), 4.0f);

    store.stepPreset(-1);
    EXPECT_EQ(store.getCurrentFactoryIndex(), last);
    store.stepPreset(-1);
    EXPECT_EQ(store.getCurrentFactoryIndex(), last - 1);
    store.stepPreset(+1);
    store.stepPreset(+1);
    EXPECT_EQ(store.getCurrentUserPresetFile(), good);
    EXPECT_EQ(announcements, 5);
    EXPECT_FALSE(everythingVisible().contains(outsideSecret));
}

// Files the store did not write but a person could have: other line ends, comments, a byte-order
// mark, escaped characters, UTF-16. They still load.
TEST_F(HostilePresetFileTest, HandEditedFilesStillLoad)
{
    const auto body = presetBody("Rock &amp; Roll &#233;");

    const auto commented =
        writeFile("commented.olvenmark-preset",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- tweaked by hand -->\r\n" +
                      body.replace("><", ">\r\n  <"));
    ASSERT_TRUE(store.loadUserPreset(commented.getFullPathName()));
    EXPECT_EQ(store.getCurrentName(), "commented");
    EXPECT_EQ(valueOf(ParamIds::lowGain), 9.0f);

    set(ParamIds::lowGain, 0.0f);
    juce::MemoryBlock utf8Bom("\xef\xbb\xbf", 3);
    utf8Bom.append(body.toRawUTF8(), body.getNumBytesAsUTF8());
    const auto withBom = presetFolder.getChildFile("bom.olvenmark-preset");
    ASSERT_TRUE(withBom.replaceWithData(utf8Bom.getData(), utf8Bom.getSize()));
    ASSERT_TRUE(store.loadUserPreset(withBom.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::lowGain), 9.0f);

    set(ParamIds::lowGain, 0.0f);
    const auto utf16 = presetFolder.getChildFile("utf16.olvenmark-preset");
    ASSERT_TRUE(utf16.replaceWithText(body, true, true, nullptr));
    ASSERT_TRUE(store.loadUserPreset(utf16.getFullPathName()));
    EXPECT_EQ(valueOf(ParamIds::lowGain), 9.0f);
}

// A FIFO named like a preset (chosen as a file, or met while stepping) is never opened: opening it
// would hold the calling thread until someone writes to it.
TEST_F(HostilePresetFileTest, AFifoIsNeitherLoadedNorWaitedOn)
{
    FifoFile fifo(presetFolder.getChildFile("A Fifo.olvenmark-preset"));
    if (!fifo.created())
        GTEST_SKIP() << "no FIFOs on this system";

    set(ParamIds::lowGain, 4.0f);
    ASSERT_TRUE(store.savePreset("Z Good").wasOk());
    const auto good = store.getCurrentUserPresetFile();
    const auto last = static_cast<int>(store.getFactoryPresets().size()) - 1;
    store.loadFactoryPreset(last);

    bool loaded = true;
    EXPECT_TRUE(finishesWithoutWaitingOn(
        fifo, [&] { loaded = store.loadUserPreset(fifo.getFile().getFullPathName()); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(store.getCurrentFactoryIndex(), last);

    // "A Fifo" is listed before "Z Good": stepping passes over it both ways.
    EXPECT_TRUE(finishesWithoutWaitingOn(fifo, [&] { store.stepPreset(+1); }));
    EXPECT_EQ(store.getCurrentUserPresetFile(), good);
    EXPECT_EQ(valueOf(ParamIds::lowGain), 4.0f);
    EXPECT_TRUE(finishesWithoutWaitingOn(fifo, [&] { store.stepPreset(-1); }));
    EXPECT_EQ(store.getCurrentFactoryIndex(), last);
}
