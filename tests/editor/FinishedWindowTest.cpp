#include "common/Snapshots.h"
#include "editor/EditorFixture.h"
#include "editor/EditorUpdateSite.h"
#include "presets/bar/TipsPanel.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

// The whole plug-in window as a user meets it: the preset bar with its help texts across the top,
// the faceplate below with "UPDATE AVAILABLE" under the serial number.
namespace
{
class FinishedWindowTest : public EditorFixture
{
protected:
    ~FinishedWindowTest() override
    {
        // Leave the site as the other tests expect it: nothing new, checked just now.
        site.writeCache(0, "");
    }

    EditorUpdateSite& site = EditorUpdateSite::get();
};

TEST_F(FinishedWindowTest, HelpShowsTheTwelveTipsThenTheSixSectionsAndTheTagShows)
{
    site.writeCache(3, "Olvenmark Channel Strip 1.3.0\n");
    writeSettings("125");
    auto& e = openInWindow();
    auto& bar = part<olvenmark::presets::PresetBar>(e, EditorPartIds::presetBar);
    ASSERT_TRUE(part<UpdateTag>(e, EditorPartIds::updateTag).isShowingUpdate());
    ASSERT_EQ(juce::Point<int>(e.getWidth(), e.getHeight()), juce::Point<int>(1500, 726));

    // The bar's six general tips, then the faceplate's six.
    const char* const tipTitles[] = {"Drag up or right",
                                     "Shift-drag",
                                     "Double-click a knob",
                                     "Click a printed value",
                                     "Rest the pointer on a knob",
                                     "Click the preset name",
                                     "Command-click an EQ GAIN knob",
                                     "Option-drag a THRESH knob",
                                     "Right-click an EQ GAIN knob",
                                     "Click METER IN | OUT",
                                     "Click the output meter",
                                     "IN under a section"};
    ASSERT_EQ(bar.tips.size(), 12u);

    for (size_t i = 0; i < bar.tips.size(); ++i)
        EXPECT_EQ(bar.tips[i].first, tipTitles[i]) << i;

    // The first picture: the whole window as it opens.
    writeSnapshot(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), "finished-window");

    // "?" through the window: the panel lists the shortcuts heading and the twelve tips, and only
    // then the six section headings in strip order, each followed by its entries.
    window->click(juce::Point<float>(1600.0f - 32.0f, 26.0f) * (1500.0f / 1600.0f));
    auto* panel = bar.getHelpPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());

    juce::StringArray sequence;

    for (const auto& block : panel->getText().getBlocks())
        sequence.add(block.isHeading ? block.heading : "-");

    EXPECT_EQ(sequence.joinIntoString(" "), "SHORTCUTS - - - - - - - - - - - - "
                                            "INPUT - - - EQ - - - - COMPRESSOR - - - - - - "
                                            "TRANSIENT - - - TAPE - - - - - OUTPUT - - - -");

    writeSnapshot(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), "finished-window-help");
    panel->close();
    runMessageLoop(20);
}
} // namespace
