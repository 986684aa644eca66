#include "common/Snapshots.h"
#include "editor/EditorFixture.h"
#include "editor/EditorUpdateSite.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

// The update tag in the real editor: the process's check starts only when an editor opens, and the
// tag on the faceplate shows what it found.
namespace
{
class EditorUpdateTagTest : public EditorFixture
{
protected:
    ~EditorUpdateTagTest() override
    {
        // Leave the site as the other tests expect it: nothing new, checked just now.
        site.setVersionsText("");
        site.writeCache(0, "");
    }

    EditorUpdateSite& site = EditorUpdateSite::get();
};

TEST_F(EditorUpdateTagTest, NoRequestBeforeAnEditorOpensThenTheTagShowsTheAnswer)
{
    site.writeCache(25, "Olvenmark Channel Strip 1.2.0\n");
    site.setVersionsText("Olvenmark Channel Strip 1.2.1\n");
    const auto asked = site.site().requestCount();

    // The processor (and with it the process's services) exists; nothing has been asked yet.
    auto& check = processor.getServices().updateCheck();
    juce::Thread::sleep(100);
    EXPECT_FALSE(check.hasStarted());
    EXPECT_EQ(site.site().requestCount(), asked);

    open();
    auto& tag = part<UpdateTag>(*editor, EditorPartIds::updateTag);
    EXPECT_EQ(tag.getParentComponent(), &part<FaceplatePanel>(*editor, EditorPartIds::faceplate));
    EXPECT_EQ(tag.getBounds(), juce::Rectangle<int>(74, 93, 230, 42));
    EXPECT_TRUE(check.hasStarted());
    ASSERT_TRUE(check.waitUntilFinished(10000));
    EXPECT_EQ(site.site().requestCount(), asked + 1);

    // Shown by the tag's own one-second timer.
    EXPECT_TRUE(runMessageLoopUntil([&tag] { return tag.isShowingUpdate(); }, 2500));

    // Another editor of the process shows it at once and asks no one.
    open();
    EXPECT_TRUE(part<UpdateTag>(*editor, EditorPartIds::updateTag).isShowingUpdate());
    EXPECT_EQ(site.site().requestCount(), asked + 1);
}

TEST_F(EditorUpdateTagTest, TheWindowWithTheTagShownAndClicked)
{
    site.writeCache(2, "Olvenmark Channel Strip 1.3.0\n");
    openInWindow();
    auto& tag = part<UpdateTag>(*editor, EditorPartIds::updateTag);
    ASSERT_TRUE(tag.isShowingUpdate());
    juce::StringArray opened;
    tag.openDownloadPage = [&opened](const juce::URL& url) { opened.add(url.toString(false)); };

    const auto picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    writeSnapshot(picture, "editor_update_tag");

    // Amber ink on the tag's text line, under the serial legend.
    const auto line = editor->getLocalArea(&part<FaceplatePanel>(*editor, EditorPartIds::faceplate),
                                           juce::Rectangle<int>(74, 93 + 22, 120, 20));
    int amber = 0;

    for (int y = line.getY(); y < line.getBottom(); ++y)
        for (int x = line.getX(); x < line.getRight(); ++x)
        {
            const auto c = picture.getPixelAt(x, y);
            amber += c.getRed() > 180 && c.getGreen() > 120 && c.getGreen() < 200 && c.getBlue() < 110;
        }

    EXPECT_GT(amber, 20);

    // Clicking the text line opens the download page; the upper part of the tag is the faceplate's.
    window->click(onWindow({114, 93 + 30}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("/download/channel-strip/"));
    window->click(onWindow({114, 93 + 10}));
    EXPECT_EQ(opened.size(), 1);
}
} // namespace
