#include "editor/faceplate/UpdateTag.h"
#include "common/LocalHttpServer.h"
#include "common/Snapshots.h"
#include "common/SyntheticInput.h"
#include "editor/faceplate/FaceplateResources.h"
#include "presets/bar/PanelPalette.h"
#include "settings/UpdateCheck.h"

#include <gtest/gtest.h>

#include <memory>

// The "UPDATE AVAILABLE" tag placed where the editor puts it on the faceplate, over a stand-in
// faceplate that counts the clicks reaching it, in a real window. Its check caches in a fresh
// temporary folder and asks a server on 127.0.0.1.
namespace
{
const juce::Rectangle<int> tagBounds{74, 93, 230, 42};
constexpr juce::int64 hourMs = 60 * 60 * 1000;

juce::Typeface::Ptr faceplateTypeface()
{
    const auto font = findNamedResource("ArchivoNarrowBold_ttf");
    return font ? juce::Typeface::createSystemTypefaceFor(font->data, static_cast<size_t>(font->size))
                : nullptr;
}

struct ClickCounter : juce::Component
{
    void mouseUp(const juce::MouseEvent&) override { ++clicks; }
    int clicks = 0;
};

class UpdateTagTest : public ::testing::Test
{
protected:
    UpdateTagTest()
    {
        faceplate.setBounds(0, 0, 1600, 720);
        window.area().addAndMakeVisible(faceplate);
    }

    ~UpdateTagTest() override
    {
        tag.reset();
        check.reset();
        folder.deleteRecursively();
    }

    // A check whose cache was written `ageHours` ago with the given versions text.
    void makeCheck(const juce::String& site, const juce::String& cachedText, int ageHours)
    {
        tag.reset();
        const auto cache = folder.getChildFile("update-check.txt");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(cache.replaceWithText(juce::String(juce::Time::currentTimeMillis() - ageHours * hourMs) +
                                              "\n" + cachedText,
                                          false, false, nullptr));
        check = std::make_unique<UpdateCheck>("Olvenmark Channel Strip", "1.2.0",
                                              site + "/downloads/versions.txt",
                                              site + "/download/channel-strip/", cache);
    }

    UpdateTag& makeTag()
    {
        tag = std::make_unique<UpdateTag>(check.get(), faceplateTypeface());
        tag->setBounds(tagBounds);
        tag->openDownloadPage = [this](const juce::URL& url) { opened.add(url.toString(false)); };
        faceplate.addAndMakeVisible(*tag);
        return *tag;
    }

    juce::Image render() const
    {
        juce::Image image(juce::Image::ARGB, tag->getWidth(), tag->getHeight(), true);
        juce::Graphics g(image);
        tag->paintEntireComponent(g, false);
        return image;
    }

    // Pixels of the picture inside `area` whose colour is close to `ink` and mostly opaque.
    static int inkPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                count += c.getAlpha() > 200 && std::abs(c.getRed() - ink.getRed()) < 6 &&
                         std::abs(c.getGreen() - ink.getGreen()) < 6 &&
                         std::abs(c.getBlue() - ink.getBlue()) < 6;
            }

        return count;
    }

    static bool isBlank(const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    // A point in the tag's upper part and one on its text line, in window coordinates.
    static juce::Point<float> upper()
    {
        return tagBounds.toFloat().getTopLeft() + juce::Point<float>(40, 10);
    }
    static juce::Point<float> lower()
    {
        return tagBounds.toFloat().getTopLeft() + juce::Point<float>(40, 30);
    }

    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-update-tag-test-" + juce::Uuid().toString());
    TestWindow window;
    ClickCounter faceplate;
    std::unique_ptr<UpdateCheck> check;
    std::unique_ptr<UpdateTag> tag;
    juce::StringArray opened;
};

TEST_F(UpdateTagTest, NothingToShowDrawsNothingAndLetsEveryClickThrough)
{
    for (const auto* cached : {"", "Olvenmark Channel Strip 1.2.0", "Olvenmark Channel Strip 1.1.9"})
    {
        SCOPED_TRACE(cached);
        makeCheck("http://127.0.0.1:9", cached, 1);
        makeTag();
        EXPECT_FALSE(tag->isShowingUpdate());
        EXPECT_TRUE(isBlank(render()));

        faceplate.clicks = 0;
        window.click(upper());
        window.click(lower());
        EXPECT_EQ(faceplate.clicks, 2);
        EXPECT_TRUE(opened.isEmpty());
    }

    // Without a check (none in this process) the tag never shows either.
    check.reset();
    makeTag();
    tag->timerCallback();
    EXPECT_FALSE(tag->isShowingUpdate());
    EXPECT_TRUE(isBlank(render()));
}

TEST_F(UpdateTagTest, ANewerVersionShowsTheTagWhoseTextLineOpensTheDownloadPage)
{
    makeCheck("http://127.0.0.1:9", "Olvenmark Channel Strip 1.2.1\n", 23);
    makeTag();
    EXPECT_TRUE(tag->isShowingUpdate()) << "a fresh cache answers as the editor opens";

    // Amber text on the line (0, 22, width, 20) only; the upper part stays clear.
    const auto ink = juce::Colour(PanelPalette::amberInk);
    const auto picture = render();
    writeSnapshot(picture, "update_tag");
    EXPECT_GT(inkPixels(picture, {0, 22, tagBounds.getWidth(), 20}, ink), 40);
    EXPECT_TRUE(isBlank(picture.getClippedImage({0, 0, tagBounds.getWidth(), 22})));
    EXPECT_TRUE(isBlank(picture.getClippedImage({190, 0, tagBounds.getWidth() - 190, 42}))) << "left-aligned";

    // The pointer on the text line brightens the ink by a quarter.
    const auto bright = ink.brighter(0.25f);
    EXPECT_EQ(bright, juce::Colour(0xffecb965));
    window.move(lower());
    EXPECT_GT(inkPixels(render(), {0, 22, tagBounds.getWidth(), 20}, bright), 40);
    EXPECT_EQ(inkPixels(render(), {0, 22, tagBounds.getWidth(), 20}, ink), 0);
    window.move(tagBounds.toFloat().getBottomRight() + juce::Point<float>(50, 50));
    EXPECT_GT(inkPixels(render(), {0, 22, tagBounds.getWidth(), 20}, ink), 40);

    // A click on the text line opens the download page; one above it reaches the faceplate; a drag
    // that ends on the line opens nothing.
    window.click(lower());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], "http://127.0.0.1:9/download/channel-strip/");
    EXPECT_EQ(faceplate.clicks, 0);

    window.click(upper());
    EXPECT_EQ(faceplate.clicks, 1);
    EXPECT_EQ(opened.size(), 1);

    window.press(lower());
    window.dragBy(lower(), {30, 0});
    window.release(lower() + juce::Point<float>(30, 0));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(UpdateTagTest, TheTagAppearsWithinATickOfTheAnswerAndOnlyTheFirstTagAsks)
{
    // The server holds the request until the test lets it answer.
    juce::WaitableEvent answer;
    LocalHttpServer server(
        [&answer](const juce::String&)
        {
            answer.wait(10000);
            LocalHttpServer::Reply reply;
            reply.body = "Olvenmark Channel Strip 1.2.1\n";
            return reply;
        });

    makeCheck(server.address(), "", 25);
    makeTag();
    // The tag was made while the request is still unanswered: the editor never waits for it.
    EXPECT_TRUE(check->isCheckRunning());
    EXPECT_FALSE(tag->isShowingUpdate());
    tag->timerCallback();
    EXPECT_FALSE(tag->isShowingUpdate());

    answer.signal();
    ASSERT_TRUE(check->waitUntilFinished(10000));
    EXPECT_TRUE(check->isUpdateAvailable());
    EXPECT_FALSE(tag->isShowingUpdate()) << "shown by the next tick";
    tag->timerCallback();
    EXPECT_TRUE(tag->isShowingUpdate());
    EXPECT_FALSE(isBlank(render()));

    // A second editor's tag shows the known result at once and asks no one.
    UpdateTag second(check.get(), faceplateTypeface());
    EXPECT_TRUE(second.isShowingUpdate());
    EXPECT_EQ(server.requestCount(), 1);
}
} // namespace
