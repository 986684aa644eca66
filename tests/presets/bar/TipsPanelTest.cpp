#include "presets/bar/FaceplateHelpTexts.h"
#include "presets/bar/PresetBarTestSupport.h"

#include <map>
#include <optional>

// The help panel opened from the bar's "?" over the whole window: its two-column layout with the
// texts the plug-in ships, and the ways it closes.
namespace
{
using Zone = PresetBar::Zone;

class TipsPanelTest : public PresetBarTest
{
protected:
    TipsPanelTest()
    {
        for (const auto& tip : faceplateTips())
            bar.tips.push_back(tip);
        bar.helpSections = faceplateHelpSections();
    }

    PresetBar::TipsPanel& open(std::optional<juce::Point<float>> at = {})
    {
        window.click(at.value_or(centreOf(Zone::help)));
        auto* panel = bar.getHelpPanel();
        EXPECT_NE(panel, nullptr);
        return *panel;
    }

    bool isOpen()
    {
        auto* panel = bar.getHelpPanel();
        return panel != nullptr && panel->isVisible();
    }
};
} // namespace

TEST_F(TipsPanelTest, ShortcutsAlternateBetweenColumnsAndSectionsFillTheShorterOne)
{
    auto& panel = open();
    ASSERT_TRUE(isOpen());

    // The card inside a 1600 x 774 window: viewport (70, 86, 1460, 636), text 1448 wide.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 1600, 774));
    EXPECT_EQ(panel.getViewport().getBounds(), juce::Rectangle<int>(70, 86, 1460, 636));
    auto& text = panel.getText();
    EXPECT_EQ(text.getWidth(), 1448);
    const float colw = (1448.0f - 36.0f) / 2.0f;
    const float rightX = colw + 36.0f;

    const auto& blocks = text.getBlocks();
    ASSERT_EQ(blocks.size(), 1u + 12u + 6u + 25u);

    EXPECT_TRUE(blocks[0].isHeading);
    EXPECT_EQ(blocks[0].heading, "SHORTCUTS");
    EXPECT_EQ(blocks[0].area, juce::Rectangle<float>(0.0f, 0.0f, colw, 26.0f));

    // Twelve tips: six rows a column, even ones left, odd ones right, each below the one before.
    float end[2] = {31.0f, 31.0f};
    for (size_t i = 0; i < 12; ++i)
    {
        const auto& block = blocks[1 + i];
        const auto column = i % 2;
        EXPECT_FALSE(block.isHeading);
        EXPECT_EQ(block.area.getX(), column == 0 ? 0.0f : rightX) << i;
        EXPECT_EQ(block.area.getWidth(), colw);
        EXPECT_FLOAT_EQ(block.area.getY(), end[column]) << i;
        EXPECT_GT(block.area.getHeight(), 15.0f);
        end[column] = block.area.getBottom() + 9.0f;
    }

    // Both columns restart level below the shortcuts; each section then goes to the column that
    // ends higher, the left one on a tie (so the first, Input, goes left).
    const auto sectionsTop = juce::jmax(end[0], end[1]) + 18.0f;
    end[0] = end[1] = sectionsTop;
    std::vector<juce::String> headings;
    std::map<juce::String, float> headingX;
    size_t i = 13;
    for (const auto& section : faceplateHelpSections())
    {
        const auto& heading = blocks[i++];
        ASSERT_TRUE(heading.isHeading);
        headings.push_back(heading.heading);
        headingX[heading.heading] = heading.area.getX();
        const size_t column = end[1] >= end[0] ? 0 : 1;
        EXPECT_EQ(heading.area.getX(), column == 0 ? 0.0f : rightX) << heading.heading;
        EXPECT_FLOAT_EQ(heading.area.getY(), end[column]) << heading.heading;

        auto y = end[column] + 31.0f;
        for (size_t k = 0; k < section.entries.size(); ++k)
        {
            const auto& entry = blocks[i++];
            EXPECT_EQ(entry.area.getX(), heading.area.getX());
            EXPECT_FLOAT_EQ(entry.area.getY(), y);
            y = entry.area.getBottom() + 9.0f;
        }
        end[column] = y + 14.0f;
    }

    EXPECT_EQ(headings,
              (std::vector<juce::String>{"INPUT", "EQ", "COMPRESSOR", "TRANSIENT", "TAPE", "OUTPUT"}));
    EXPECT_EQ(headingX["INPUT"], 0.0f);
    EXPECT_EQ(headingX["EQ"], rightX) << "after Input the right column is the shorter one";
    EXPECT_EQ(text.getHeight(), juce::roundToInt(juce::jmax(end[0], end[1])));

    // The items carry the label, three spaces and the text, wrapped within the column.
    EXPECT_GT(text.getHeight(), panel.getViewport().getHeight()) << "taller than the card: it scrolls";
    EXPECT_TRUE(panel.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE(panel.getViewport().getHorizontalScrollBar().isVisible());
}

TEST_F(TipsPanelTest, ClicksOutsideTheCardOrOnTheCrossCloseIt)
{
    // Card (40, 30, 1520, 714); close zone x in [1510, 1538), y in [46, 74).
    struct Case
    {
        juce::Point<float> at;
        bool closes;
    };
    constexpr float below = 0.01f;
    const Case cases[] = {
        {{40.0f - below, 400.0f}, true},
        {{40.0f, 400.0f}, false},
        {{800.0f, 30.0f - below}, true},
        {{800.0f, 30.0f}, false},
        {{1560.0f, 400.0f}, true},
        {{1560.0f - below, 400.0f}, false},
        {{800.0f, 744.0f}, true},
        {{800.0f, 744.0f - below}, false},
        {{1510.0f - below, 60.0f}, false},
        {{1510.0f, 46.0f}, true},
        {{1538.0f - below, 74.0f - below}, true},
        {{1538.0f, 60.0f}, false},
        {{1524.0f, 74.0f}, false},
        {{1524.0f, 46.0f - below}, false},
        {{400.0f, 300.0f}, false}, // on the text
        {{5.0f, 5.0f}, true},      // on the dimmed bar
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.at.x) + ", " + juce::String(c.at.y));
        auto& panel = open();
        ASSERT_TRUE(isOpen());
        window.click(c.at);
        EXPECT_EQ(!panel.isVisible(), c.closes);
        runMessageLoop(20);
        EXPECT_EQ(panel.getParentComponent() == nullptr, c.closes)
            << "taken out of the window after the click";
        if (panel.isVisible())
            panel.close();
        runMessageLoop(20);
    }
}

TEST_F(TipsPanelTest, EscapeClosesItButShiftEscapeDoesNot)
{
    auto& panel = open();
    ASSERT_TRUE(window.focus(panel));

    // Each key goes to the panel with the focus (parallel tests on the display may take it away).
    const auto press = [&](const juce::KeyPress& key)
    {
        EXPECT_TRUE(window.focus(panel));
        return window.key(key);
    };

    for (const auto modifier : {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::altModifier,
                                juce::ModifierKeys::ctrlModifier})
        EXPECT_FALSE(press(juce::KeyPress(juce::KeyPress::escapeKey, modifier, 0))) << modifier;
    EXPECT_FALSE(press(juce::KeyPress('a')));
    EXPECT_TRUE(panel.isVisible());

    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(TipsPanelTest, OpeningAgainBuildsAFreshPanelAtTheTop)
{
    auto& first = open();
    first.getViewport().setViewPosition(0, 300);
    ASSERT_GT(first.getViewport().getViewPositionY(), 0);
    first.close();
    runMessageLoop(20);

    const juce::Component::SafePointer<juce::Component> old(&first);
    auto& second = open();
    EXPECT_EQ(old.getComponent(), nullptr) << "the old panel is deleted";
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(second.getViewport().getViewPositionY(), 0);
    EXPECT_EQ(window.area().getIndexOfChildComponent(&second), window.area().getNumChildComponents() - 1)
        << "in front of everything";
}

TEST_F(TipsPanelTest, TheBarsScaleCarriesOverAndTinyWindowsFailQuietly)
{
    // An editor at 75 %: the bar is scaled by the editor; the panel covers the window at that scale.
    // The bar sits in an editor-sized component; the window itself keeps its size.
    juce::Component editor;
    editor.setBounds(0, 0, 1200, 580);
    window.area().addAndMakeVisible(editor);
    editor.addAndMakeVisible(bar);
    bar.setTransform(juce::AffineTransform::scale(0.75f));
    auto& panel = open(centreOf(Zone::help) * 0.75f);
    EXPECT_EQ(panel.getTransform(), juce::AffineTransform::scale(0.75f));
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 1600, 774));
    panel.close();
    runMessageLoop(20);

    // Too small for the card: nothing to lay out, no failure.
    bar.setTransform({});
    editor.setSize(100, 50);
    bar.setBounds(0, 0, 100, 54);
    auto& tiny = open(juce::Point<float>(60.0f, 5.0f)); // above the name box, which overlaps at this width
    EXPECT_EQ(tiny.getCardArea(), juce::Rectangle<float>(40.0f, 30.0f, 20.0f, 0.0f));
    EXPECT_EQ(tiny.getViewport().getBounds(), juce::Rectangle<int>(70, 86, 0, 0));
    EXPECT_TRUE(tiny.getText().getBlocks().empty());
    EXPECT_NO_THROW(tiny.createComponentSnapshot(tiny.getLocalBounds()));
}
