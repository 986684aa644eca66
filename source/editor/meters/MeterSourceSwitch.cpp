/*
 * Prints the METER IN | OUT legend and hosts a lamp button that flips the shared MeterView's
 * output meter source between input and output. A click on the lamp stores the new source, then
 * refresh() sets the lamp's toggle state and repaints, so the lit word in paint() follows the
 * stored value. The constructor calls refresh() once, so a newly built switch starts in step with
 * the source the view already holds.
 */
#include "editor/meters/MeterSourceSwitch.h"

#include "presets/bar/PanelFont.h"
#include "presets/bar/PanelPalette.h"

#include <utility>

namespace
{
const juce::Colour litInk{0xfffff3cf};
} // namespace

MeterSourceSwitch::MeterSourceSwitch(MeterView meterView, juce::Typeface::Ptr faceplateTypeface)
    : view(meterView), typeface(std::move(faceplateTypeface))
{
    const juce::String tip = "Output meter: OUT (after LEVEL) or IN (after the Input LEVEL)";
    setTitle("Output meter source");
    setTooltip(tip);
    lamp.setTitle("Output meter shows the input");
    lamp.setTooltip(tip);
    addAndMakeVisible(lamp);
    lamp.onClick = [this]
    {
        // Anything other than input counts as output here, so a click always moves to input unless
        // the source is already input.
        view.outputMeterSource.store(
            view.outputMeterSource.load() == MeterSource::input ? MeterSource::output : MeterSource::input);
        refresh();
    };
    refresh();
}

void MeterSourceSwitch::refresh()
{
    // The lamp is set without notifying its listeners, so syncing it from the view does not start
    // another change.
    lamp.setToggleState(view.outputMeterSource.load() == MeterSource::input, juce::dontSendNotification);
    repaint();
}

void MeterSourceSwitch::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto fontA = panelFont(typeface, 13.0f, 0.12f), fontB = panelFont(typeface, 10.0f, 0.16f);
    const auto wIn = juce::GlyphArrangement::getStringWidth(fontA, "IN");
    const auto wBar = juce::GlyphArrangement::getStringWidth(fontA, "|");
    const auto wOut = juce::GlyphArrangement::getStringWidth(fontA, "OUT");
    // x0 centres the row IN, bar, OUT, with a 5 px gap on each side of the bar: w = 100 and widths
    // 14, 4 and 22 give x0 = 50 - 25 = 25, the bar at 44 and OUT at 53.
    const auto x0 = w / 2.0f - (wIn + wBar + wOut + 10.0f) / 2.0f;
    const auto showsInput = view.outputMeterSource.load() == MeterSource::input;

    g.setColour(juce::Colour(PanelPalette::amberInk));
    g.setFont(fontB);
    g.drawText("METER", juce::Rectangle<float>(0.0f, 0.0f, w, 12.0f), juce::Justification::centred, false);

    g.setFont(fontA);
    g.drawText("|", juce::Rectangle<float>(x0 + wIn + 5.0f, 13.0f, wBar, 16.0f), juce::Justification::centred,
               false);
    // The word naming the current source gets the lit colour, and the other stays in panel ink.
    g.setColour(showsInput ? litInk : juce::Colour(PanelPalette::amberInk));
    g.drawText("IN", juce::Rectangle<float>(x0, 13.0f, wIn + 1.0f, 16.0f), juce::Justification::centredLeft,
               false);
    g.setColour(showsInput ? juce::Colour(PanelPalette::amberInk) : litInk);
    g.drawText("OUT", juce::Rectangle<float>(x0 + wIn + wBar + 10.0f, 13.0f, wOut + 2.0f, 16.0f),
               juce::Justification::centredLeft, false);
}

void MeterSourceSwitch::resized()
{
    lamp.setBounds(getLocalBounds());
    // The lamp takes clicks over the whole component, but its drawn button is a 28 px square
    // centred below the 29 px of text.
    lamp.setButtonRect({static_cast<float>(getWidth()) / 2.0f - 14.0f, 36.0f, 28.0f, 28.0f});
}

std::unique_ptr<juce::AccessibilityHandler> MeterSourceSwitch::createAccessibilityHandler()
{
    // The component is exposed as a group, so assistive tools reach the titled lamp inside it.
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}
