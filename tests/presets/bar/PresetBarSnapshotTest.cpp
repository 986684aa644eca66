#include "common/Snapshots.h"
#include "presets/bar/FaceplateHelpTexts.h"
#include "presets/bar/PresetBarTestSupport.h"

// Pictures of the bar and the help panel as the editor shows them, written as PNG files for a look
// by eye (the folder is printed; OLVENMARK_SNAPSHOT_DIR chooses another).
namespace
{
// The window behind the bar and the panel: the faceplate picture below the 54-pixel bar.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff1c262e));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(panel, juce::Rectangle<float>(0.0f, 54.0f, 1600.0f, 720.0f));
    }

    juce::Image panel = resourceImage("panel_bg_jpg");
};

class PresetBarSnapshotTest : public PresetBarTest
{
protected:
    void snapshotBar(const juce::String& name)
    {
        runMessageLoop(PresetBar::timerPeriodMs + 50);
        writeSnapshot(bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.0f), name);
        // The centre group at twice the size, as a high-density screen shows it.
        writeSnapshot(bar.createComponentSnapshot({480, 0, 640, 54}, true, 2.0f), name + "-detail");
    }
};
} // namespace

TEST_F(PresetBarSnapshotTest, BarWithAFactoryPresetAModifiedOneAndALongUserName)
{
    store.loadFactoryPreset(1);
    snapshotBar("preset-bar-factory");
    EXPECT_EQ(bar.getNameText().name, "Kick");

    set(ParamIds::compressorThreshold, -24.0f);
    window.move(centreOf(PresetBar::Zone::next)); // the hovered arrow is drawn brighter
    snapshotBar("preset-bar-modified");
    EXPECT_EQ(bar.getNameText().name, "Kick *");
    window.move({300.0f, 26.0f});

    const juce::String longName = "Lead vocal, second verse, warm and close with the de-esser pushed hard";
    makeUserPreset(longName);
    ASSERT_TRUE(store.loadUserPreset(store.getUserPresetFile(longName).getFullPathName()));
    snapshotBar("preset-bar-long-user-name");
    EXPECT_TRUE(bar.getNameText().fitted);
}

TEST_F(PresetBarSnapshotTest, HelpPanelOverTheWindow)
{
    Backdrop backdrop;
    backdrop.setBounds(window.area().getLocalBounds());
    window.area().addAndMakeVisible(backdrop);
    backdrop.toBack();
    for (const auto& tip : faceplateTips())
        bar.tips.push_back(tip);
    bar.helpSections = faceplateHelpSections();
    store.loadFactoryPreset(13);

    window.click(centreOf(PresetBar::Zone::help));
    auto* panel = bar.getHelpPanel();
    ASSERT_NE(panel, nullptr);
    writeSnapshot(window.area().createComponentSnapshot(window.area().getLocalBounds(), true, 1.0f),
                  "help-panel");

    panel->getViewport().setViewPosition(0, 10000);
    writeSnapshot(window.area().createComponentSnapshot(window.area().getLocalBounds(), true, 1.0f),
                  "help-panel-scrolled");
}
