#include "settings/SettingsFile.h"
#include "common/FifoFile.h"
#include "settings/SharedServices.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

// The per-user settings file, kept in a fresh temporary folder so the user's real settings are
// never touched.
namespace
{
class SettingsFileTest : public ::testing::Test
{
protected:
    ~SettingsFileTest() override
    {
        settings.reset();
        folder.deleteRecursively();
    }

    // The settings as a process that starts now reads them; the object in use before goes first,
    // writing a change still pending.
    SettingsFile& open()
    {
        settings.reset();
        return settings.emplace(file);
    }

    // The settings object goes, as when the process ends.
    void close() { settings.reset(); }

    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-settings-test-" + juce::Uuid().toString());
    juce::File file = folder.getChildFile("Olvenmark DSP").getChildFile("Settings.xml");
    std::optional<SettingsFile> settings;
};

TEST_F(SettingsFileTest, OptionsNameTheFileInTheUsersApplicationData)
{
    const auto options = SettingsFile::options();
    EXPECT_EQ(options.applicationName, "Settings");
    EXPECT_EQ(options.filenameSuffix, ".xml");
    EXPECT_EQ(options.folderName, "Olvenmark DSP");
    EXPECT_EQ(options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE(options.commonToAllUsers);
    EXPECT_FALSE(options.ignoreCaseOfKeyNames);
    EXPECT_FALSE(options.doNotSave);
    EXPECT_EQ(options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ(options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ(options.processLock, nullptr);

    const auto standard = options.getDefaultFile();
    EXPECT_EQ(standard.getFileName(), "Settings.xml");
    EXPECT_EQ(standard.getParentDirectory().getFileName(), "Olvenmark DSP");
}

TEST_F(SettingsFileTest, NoFileUntilASizeIsChosen)
{
    auto& first = open();
    EXPECT_EQ(first.getFile(), file);
    EXPECT_EQ(first.windowSize(), 0) << "first run";

    // Opening and closing, even with the settings object destroyed, writes nothing.
    EXPECT_EQ(open().windowSize(), 0);
    close();
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(folder.exists());
}

TEST_F(SettingsFileTest, ChoosingASizeWritesItAtOnce)
{
    open().setWindowSize(125);
    ASSERT_TRUE(file.existsAsFile()) << "written without waiting for the save timer";

    const auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
    EXPECT_EQ(xml->getNumChildElements(), 1);
    const auto* value = xml->getChildByName("VALUE");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getStringAttribute("name"), "windowSize");
    EXPECT_EQ(value->getStringAttribute("val"), "125");

    // A new process reads it back, and another process on the machine (a second host) sees the same
    // file through the framework's own reader.
    EXPECT_EQ(open().windowSize(), 125);
    juce::PropertiesFile other(file, SettingsFile::options());
    EXPECT_EQ(other.getIntValue("windowSize"), 125);
}

// The services every instance shares read the settings when an editor first asks for them, not
// when the first instance is created: a size chosen in between (in another host) is the one read.
TEST_F(SettingsFileTest, TheSharedServicesReadTheFileWhenFirstAsked)
{
    open().setWindowSize(150);
    close();
    SharedServices services(ServiceLocations{file, "https://127.0.0.1:1", folder.getChildFile("cache.txt")});
    open().setWindowSize(125);
    close();

    auto& shared = services.settings();
    EXPECT_EQ(&shared, &services.settings()) << "one settings object";
    EXPECT_EQ(shared.getFile(), file);
    EXPECT_EQ(shared.windowSize(), 125);
}

TEST_F(SettingsFileTest, DamagedOrStrangeContentReadsAsNoChoice)
{
    struct Case
    {
        const char* content;
        int expected;
    };

    const Case cases[] = {
        {"", 0},
        {"not xml at all", 0},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowSize\" val=\"big\"/></PROPERTIES>", 0},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"WINDOWSIZE\" val=\"150\"/></PROPERTIES>", 0},
        // Passed on as stored: the editor decides which sizes it accepts.
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowSize\" val=\"140\"/></PROPERTIES>", 140},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        close();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText(c.content));
        EXPECT_EQ(open().windowSize(), c.expected);
        close();
        EXPECT_EQ(file.loadFileAsString(), c.content) << "reading never rewrites the file";
    }
}

// The file is read inside the host whenever an editor opens. Whatever is put there, the editor
// opens at its default size without opening anything the file names, without running out of stack
// or memory and without touching the file; picking a size then replaces it with a readable one.
TEST_F(SettingsFileTest, HostileFilesReadAsNoChoiceAndHarmNothing)
{
    const auto outside = folder.getChildFile("outside.dtd");
    const juce::String valid =
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowSize\" val=\"150\"/></PROPERTIES>";

    struct Case
    {
        const char* what;
        juce::String content;
    };

    std::vector<Case> cases = {
        {"40,000 nested elements", "<PROPERTIES><VALUE name=\"windowSize\" val=\"150\"/>" +
                                       juce::String::repeatedString("<a>", 40000) +
                                       juce::String::repeatedString("</a>", 40000) + "</PROPERTIES>"},
        {"value from a file the DOCTYPE names",
         "<!DOCTYPE PROPERTIES SYSTEM \"" + outside.getFullPathName() +
             "\"><PROPERTIES><VALUE name=\"windowSize\" val=\"&size;\"/></PROPERTIES>"},
        {"internal entity",
         "<!DOCTYPE PROPERTIES [<!ENTITY size \"150\">]><PROPERTIES><VALUE name=\"windowSize\" "
         "val=\"&size;\"/></PROPERTIES>"},
        {"larger than any settings file", valid + juce::String::repeatedString(" ", 2 << 20)},
    };

    if (juce::File("/dev/zero").exists())
        cases.push_back({"/dev/zero as the DTD",
                         "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES><VALUE "
                         "name=\"windowSize\" val=\"&zero;\"/></PROPERTIES>"});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        close();
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(outside.replaceWithText("<!ENTITY size \"150\">"));
        ASSERT_TRUE(file.replaceWithText(c.content));

        EXPECT_EQ(open().windowSize(), 0);
        close();
        EXPECT_EQ(file.loadFileAsString(), c.content) << "reading never rewrites the file";

        open().setWindowSize(125);
        EXPECT_EQ(open().windowSize(), 125) << "the choice replaced the damaged file";
    }
}

TEST_F(SettingsFileTest, AFifoInPlaceOfTheFileIsNeverOpened)
{
    FifoFile fifo(file);
    if (!fifo.created())
        GTEST_SKIP() << "no FIFOs on this system";

    int size = -1;
    EXPECT_TRUE(finishesWithoutWaitingOn(fifo, [&] { size = open().windowSize(); }));
    EXPECT_EQ(size, 0);

    // Picking a size puts a real file in its place.
    settings->setWindowSize(150);
    EXPECT_TRUE(finishesWithoutWaitingOn(fifo, [&] { size = open().windowSize(); }));
    EXPECT_EQ(size, 150);
}

TEST_F(SettingsFileTest, AnUnwritableFolderFailsSilently)
{
    folder.createDirectory();
    const auto blocker = folder.getChildFile("Olvenmark DSP");
    ASSERT_TRUE(blocker.replaceWithText("a file where the folder should be"));

    auto& chosen = open();
    chosen.setWindowSize(150);
    EXPECT_EQ(chosen.windowSize(), 150) << "kept for this session";
    EXPECT_FALSE(file.exists());
}
} // namespace
