// The plug-in's editor as a host shows it: the built bundle loaded through JUCE's VST3 hosting, its
// view embedded in a host window on the X display, and the pixels read back from the X server.
#include "common/Snapshots.h"
#include "common/WindowTestEnvironment.h"
#include "host/HostedInstance.h"
#include "host/XWindowGrab.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace
{
juce::File bundle()
{
    return juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::Point<int> sizeFor(int percent)
{
    return percent == 100   ? juce::Point<int>(1200, 580)
           : percent == 125 ? juce::Point<int>(1500, 726)
                            : juce::Point<int>(1800, 871);
}

class HostedEditor : public ::testing::Test
{
protected:
    // The plug-in keeps its settings file under the user's home folder: a fresh one per test, so
    // the real user's settings are never read or written.
    void SetUp() override
    {
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("olvenmark-host-home-" + juce::Uuid().toString());
        home.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        settingsFile = home.getChildFile("Olvenmark DSP").getChildFile("Settings.xml");

        format.findAllTypesForFile(types, bundle().getFullPathName());
        ASSERT_EQ(types.size(), 1);
    }

    void TearDown() override
    {
        close();
        setenv("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    void writeSettings(const juce::String& windowSize)
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE "
                                     "name=\"windowSize\" val=\"" +
                                     windowSize + "\"/>\n</PROPERTIES>\n");
    }

    juce::String storedWindowSize() const
    {
        if (const auto xml = juce::parseXML(settingsFile))
            if (auto* value = xml->getChildByAttribute("name", "windowSize"))
                return value->getStringAttribute("val");

        return {};
    }

    // Creates an instance, opens its editor in a host window at the screen's top-left corner and
    // lets the plug-in's view attach and size itself.
    juce::AudioProcessorEditor& open()
    {
        close();
        instance = olvenmark::test::createInstance(format, *types[0], 48000.0, 512);
        window.reset(instance->createEditorIfNeeded());
        EXPECT_NE(window, nullptr);
        window->setTopLeftPosition(0, 0);
        window->addToDesktop(0);
        window->setVisible(true);
        settle();
        return *window;
    }

    // Called from the test body, never from a message callback: the framework's host-side run loop
    // on Linux calls the callbacks one poll found ready even after an earlier one in that batch
    // deleted the last instance (and with it the run loop's handler table), so a host that deletes
    // its last instance inside a callback crashes whenever the plug-in has a message waiting.
    void close()
    {
        window.reset();
        instance.reset();
    }

    // Runs the message loop until the host window's size has stayed the same for a while.
    void settle()
    {
        auto last = window->getBounds();
        auto stableSince = juce::Time::getMillisecondCounterHiRes();
        const auto end = stableSince + 3000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end &&
               juce::Time::getMillisecondCounterHiRes() - stableSince < 300.0)
        {
            runMessageLoop(20);

            if (window->getBounds() != last)
            {
                last = window->getBounds();
                stableSince = juce::Time::getMillisecondCounterHiRes();
            }
        }
    }

    // What the screen shows of the host window.
    juce::Image screenImage()
    {
        runMessageLoop(300);
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
        const auto visible = window->getScreenBounds().getIntersection(screen) - window->getScreenPosition();
        return grabXWindow(window->getPeer()->getNativeHandle(), visible);
    }

    juce::File home, settingsFile;
    juce::String previousHome;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> window;
};

TEST_F(HostedEditor, OpensAtEachRememberedSizeShowingTheFaceplate)
{
    for (const auto percent : {100, 125, 150})
    {
        SCOPED_TRACE(percent);
        writeSettings(juce::String(percent));
        auto& w = open();
        ASSERT_EQ(juce::Point<int>(w.getWidth(), w.getHeight()), sizeFor(percent));

        const auto image = screenImage();
        ASSERT_TRUE(image.isValid()) << "the window could not be read back from the X server";
        writeSnapshot(image, "host-editor-" + juce::String(percent));

        // What the plug-in drew, scaled to the window: the slate strip where the preset bar goes,
        // and the cream glass of the gain-reduction meter at its place on the faceplate.
        const auto scale = static_cast<float>(w.getWidth()) / 1600.0f;
        const auto strip = image.getPixelAt(juce::roundToInt(400 * scale), juce::roundToInt(20 * scale));
        EXPECT_LT(strip.getPerceivedBrightness(), 0.25f) << strip.toDisplayString(false);
        const auto glass =
            image.getPixelAt(juce::roundToInt(760 * scale), juce::roundToInt((54 + 40) * scale));
        EXPECT_GT(glass.getPerceivedBrightness(), 0.6f) << glass.toDisplayString(false);
        EXPECT_GT(glass.getRed(), glass.getBlue()) << "cream, not grey: " << glass.toDisplayString(false);
    }

    EXPECT_EQ(storedWindowSize(), "150") << "opening never writes the size";
}

TEST_F(HostedEditor, HostResizeKeepsTheAspectRatioAndTheRememberedSize)
{
    writeSettings("125");
    auto& w = open();
    ASSERT_EQ(juce::Point<int>(w.getWidth(), w.getHeight()), sizeFor(125));

    for (const auto target :
         {juce::Point<int>(1400, 900), juce::Point<int>(1100, 400), juce::Point<int>(2000, 1200)})
    {
        w.setSize(target.x, target.y);
        settle();
        EXPECT_NEAR(static_cast<double>(w.getWidth()) / w.getHeight(), 1600.0 / 774.0, 0.01)
            << w.getWidth() << " x " << w.getHeight();
        EXPECT_GE(w.getWidth(), 1000);
        EXPECT_LE(w.getWidth(), 2400);
    }

    close();
    EXPECT_EQ(storedWindowSize(), "125") << "dragging to a size does not change the remembered one";
}

TEST_F(HostedEditor, UnusableRememberedSizeOpensAtTheDisplayDefaultAndStays)
{
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto expected = main != nullptr && main->userArea.getWidth() >= 1620 ? 125 : 100;

    writeSettings("110");
    auto& w = open();
    EXPECT_EQ(juce::Point<int>(w.getWidth(), w.getHeight()), sizeFor(expected));
    close();
    EXPECT_EQ(storedWindowSize(), "110");

    // No file at all: the same default, and still no file afterwards.
    settingsFile.deleteFile();
    auto& fresh = open();
    EXPECT_EQ(juce::Point<int>(fresh.getWidth(), fresh.getHeight()), sizeFor(expected));
    close();
    EXPECT_FALSE(settingsFile.exists());
}
} // namespace
