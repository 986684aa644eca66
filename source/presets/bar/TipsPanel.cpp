#include "presets/bar/TipsPanel.h"

#include "presets/bar/PanelFont.h"
#include "presets/bar/PanelPalette.h"

#include <cmath>

namespace olvenmark::presets
{
//==============================================================================
PresetBar::HelpText::HelpText(std::vector<Tip> tipsToShow, std::vector<HelpSection> sectionsToShow,
                              juce::Typeface::Ptr typefaceToUse)
    : tips(std::move(tipsToShow)), sections(std::move(sectionsToShow)), typeface(std::move(typefaceToUse))
{
}

juce::Font PresetBar::HelpText::font(float pointHeight, float kerning) const
{
    return panelFontInPoints(typeface, pointHeight, kerning);
}

void PresetBar::HelpText::addHeading(const juce::String& heading, float x, float y, float width)
{
    Block block;
    block.area = {x, y, width, headingHeight};
    block.heading = heading;
    block.isHeading = true;
    blocks.push_back(std::move(block));
}

float PresetBar::HelpText::addItem(const juce::String& label, const juce::String& itemText, float x, float y,
                                   float width)
{
    juce::AttributedString string;
    string.append(label + "   ", font(15.5f, 0.04f), juce::Colour(PanelPalette::accent));
    string.append(itemText, font(15.5f, 0.0f), juce::Colour(PanelPalette::cream));
    string.setLineSpacing(3.0f);
    string.setWordWrap(juce::AttributedString::byWord);

    Block block;
    block.text.createLayout(string, width, 10000000.0f);
    block.area = {x, y, width, block.text.getHeight()};
    blocks.push_back(std::move(block));
    return blocks.back().area.getHeight() + 9.0f;
}

int PresetBar::HelpText::layout(float width)
{
    blocks.clear();

    // A window too small for the card leaves no room: nothing is laid out rather than text in
    // columns of negative width.
    const auto columnWidth = (width - columnGap) / 2.0f;
    if (!(columnWidth > 0.0f))
        return 0;

    const float columnX[2] = {0.0f, columnWidth + columnGap};
    float columnY[2] = {0.0f, 0.0f};

    addHeading("SHORTCUTS", 0.0f, 0.0f, columnWidth);
    columnY[0] = columnY[1] = 31.0f;

    for (size_t i = 0; i < tips.size(); ++i)
    {
        const auto column = i % 2;
        columnY[column] +=
            addItem(tips[i].first, tips[i].second, columnX[column], columnY[column], columnWidth);
    }

    columnY[0] = columnY[1] = juce::jmax(columnY[0], columnY[1]) + 18.0f;

    for (const auto& section : sections)
    {
        // Each section goes where the text currently ends higher, so the columns stay even.
        const size_t column = columnY[1] >= columnY[0] ? 0 : 1;
        addHeading(section.title.toUpperCase(), columnX[column], columnY[column], columnWidth);
        columnY[column] += 31.0f;

        for (const auto& [label, entryText] : section.entries)
            columnY[column] += addItem(label, entryText, columnX[column], columnY[column], columnWidth);

        columnY[column] += 14.0f;
    }

    return juce::roundToInt(juce::jmax(columnY[0], columnY[1]));
}

void PresetBar::HelpText::paint(juce::Graphics& g)
{
    for (const auto& block : blocks)
    {
        if (block.isHeading)
        {
            g.setColour(juce::Colour(PanelPalette::label));
            g.setFont(font(14.0f, 0.3f));
            g.drawText(block.heading, block.area, juce::Justification::centredLeft, true);
            g.setColour(juce::Colour(PanelPalette::rule));
            g.fillRect(block.area.getX(), block.area.getY() + headingHeight - 1.0f, block.area.getWidth(),
                       1.0f);
        }
        else
        {
            block.text.draw(g, block.area);
        }
    }
}

//==============================================================================
PresetBar::TipsPanel::TipsPanel(std::vector<Tip> tips, std::vector<HelpSection> sections,
                                juce::Typeface::Ptr typefaceToUse)
    : text(std::move(tips), std::move(sections), typefaceToUse), typeface(std::move(typefaceToUse))
{
    setName("Help");
    setWantsKeyboardFocus(true);

    viewport.setViewedComponent(&text, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId,
                                              juce::Colour(PanelPalette::label));
    addAndMakeVisible(viewport);
}

juce::Font PresetBar::TipsPanel::font(float pointHeight, float kerning) const
{
    return panelFontInPoints(typeface, pointHeight, kerning);
}

juce::Rectangle<float> PresetBar::TipsPanel::getCardArea() const
{
    return {40.0f, 30.0f, juce::jmax(0.0f, static_cast<float>(getWidth()) - 80.0f),
            juce::jmax(0.0f, static_cast<float>(getHeight()) - 60.0f)};
}

juce::Rectangle<float> PresetBar::TipsPanel::getCloseArea() const
{
    const auto cw = getCardArea().getWidth();
    return {cw - 10.0f, 46.0f, 28.0f, 28.0f};
}

void PresetBar::TipsPanel::resized()
{
    const auto card = getCardArea();
    const auto viewportWidth = juce::roundToInt(juce::jmax(0.0f, card.getWidth() - 60.0f));
    const auto viewportHeight = juce::roundToInt(juce::jmax(0.0f, card.getHeight() + 30.0f - 86.0f - 22.0f));
    viewport.setBounds(70, 86, viewportWidth, viewportHeight);

    // Narrower than the viewport by the scroll bar and a little air.
    const auto textWidth = static_cast<float>(juce::jmax(0, viewportWidth - 12));
    const auto textHeight = text.layout(textWidth);
    text.setSize(static_cast<int>(textWidth), textHeight);
}

void PresetBar::TipsPanel::paint(juce::Graphics& g)
{
    const auto card = getCardArea();
    const auto cw = card.getWidth();
    const auto ch = card.getHeight();

    g.fillAll(juce::Colour(0x99000000));

    g.setColour(juce::Colour(PanelPalette::barBackground));
    g.fillRoundedRectangle(card, 8.0f);
    g.setColour(juce::Colour(PanelPalette::label));
    g.drawRoundedRectangle({40.7f, 30.7f, juce::jmax(0.0f, cw - 1.4f), juce::jmax(0.0f, ch - 1.4f)}, 8.0f,
                           1.4f);

    g.setColour(juce::Colour(PanelPalette::accent));
    g.setFont(font(17.0f, 0.32f));
    g.drawText("HELP", juce::Rectangle<float>(70.0f, 46.0f, juce::jmax(0.0f, cw - 60.0f), 28.0f),
               juce::Justification::centredLeft, true);

    const auto l = cw + 40.0f - 30.0f - 12.0f;
    g.drawLine(l, 54.0f, l + 12.0f, 66.0f, 1.6f);
    g.drawLine(l + 12.0f, 54.0f, l, 66.0f, 1.6f);
}

void PresetBar::TipsPanel::mouseUp(const juce::MouseEvent& e)
{
    const auto card = getCardArea();
    const auto p = e.position;
    const bool outsideCard =
        p.x < card.getX() || p.y < card.getY() || p.x >= card.getRight() || p.y >= card.getBottom();

    if (outsideCard || getCloseArea().contains(p))
        close();
}

bool PresetBar::TipsPanel::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
        !mods.isAltDown())
    {
        close();
        return true;
    }
    return false;
}

void PresetBar::TipsPanel::close()
{
    setVisible(false);

    // Taken out of the parent later: close() runs inside this panel's own mouse or key handling.
    juce::MessageManager::callAsync(
        [self = juce::Component::SafePointer<Component>(this),
         parent = juce::Component::SafePointer<Component>(getParentComponent())]
        {
            if (self != nullptr && parent != nullptr && self->getParentComponent() == parent.getComponent())
                parent->removeChildComponent(self.getComponent());
        });
}
} // namespace olvenmark::presets
