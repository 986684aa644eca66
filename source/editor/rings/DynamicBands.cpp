/*
 * Adds dynamic-band behaviour to four gain knobs. For each band it finds the knob, its layout and
 * the gain, switch and threshold parameters, gives the knob the threshold as its alternate
 * parameter and hooks its gesture, right-click and command-click callbacks. update(), given the
 * editor's power level, moves each cut ring toward the published cut, sets the knob's face and
 * alternate parameter from the switch, and repaints the ring square and label box only when
 * something moved. paint() draws the rings and paintLabels() the threshold readouts; the component
 * itself takes no mouse input, so all input arrives through the knobs.
 */
#include "editor/rings/DynamicBands.h"

#include "editor/faceplate/FaceplateResources.h"
#include "editor/rings/RingPainting.h"
#include "presets/bar/PanelPalette.h"
#include "processor/parameters/ParameterIds.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
// A number as plain text the same in every locale, without fixed decimals ("-24", "-23.5").
juce::String generalNumber(float value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot whatever the user's locale.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

bool isOn(const juce::RangedAudioParameter* p)
{
    // A missing parameter counts as off; the normalised value is split at 0.5.
    return p != nullptr && p->getValue() >= 0.5f;
}

struct BandIds
{
    const char* gain;
    const char* dynamic;
    const char* threshold;
};

// Row i matches bands[i] and the readings' bandCutDb[i] and bandLevelDb[i].
constexpr BandIds bandIds[DynamicBands::numBands] = {
    {ParamIds::lowGain, ParamIds::lowDynamic, ParamIds::lowDynamicThreshold},
    {ParamIds::lowMidGain, ParamIds::lowMidDynamic, ParamIds::lowMidDynamicThreshold},
    {ParamIds::highMidGain, ParamIds::highMidDynamic, ParamIds::highMidDynamicThreshold},
    {ParamIds::highShelfGain, ParamIds::highDynamic, ParamIds::highDynamicThreshold}};
} // namespace

DynamicBands::DynamicBands(juce::AudioProcessorValueTreeState& parameters, const MeterReadings& meterReadings,
                           const FaceplateLayout& layout,
                           const std::vector<std::unique_ptr<FaceplateKnob>>& knobs,
                           juce::Component& faceplateComponent, FaceplateLookAndFeel& faceplateLookAndFeel)
    : readings(meterReadings), faceplate(faceplateComponent), lookAndFeel(faceplateLookAndFeel)
{
    const auto patchImage = resourceImage("panel_alt_png");
    const auto litImage = resourceImage("panel_lit_alt_png");

    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[static_cast<size_t>(i)];
        const auto& ids = bandIds[i];
        band.knobLayout = rings::findKnobLayout(layout, ids.gain);
        band.gainParam = parameters.getParameter(ids.gain);
        band.switchParam = parameters.getParameter(ids.dynamic);
        band.thresholdParam = parameters.getParameter(ids.threshold);

        // The first knob with the gain id is used, and any later duplicates are ignored.
        for (const auto& k : knobs)
            if (band.knob == nullptr && k->getParamId() == ids.gain)
                band.knob = k.get();

        // A band without a knob still gets its ring from update() and paint(), but no callbacks.
        if (band.knob == nullptr)
            continue;

        band.knob->setAlternateParameter(band.thresholdParam);
        band.knob->setFaceImages(1, patchImage, litImage);
        band.knob->onAlternateGesture = [this, i](bool started) { alternateGesture(i, started); };
        band.knob->onRightClick = [this, i](const juce::MouseEvent&) { showMenu(i); };
        band.knob->onCommandClick = [this, i](const juce::MouseEvent&) { toggleDynamic(i); };
    }

    setInterceptsMouseClicks(false, false);
    setAccessible(false);
}

juce::Rectangle<int> DynamicBands::labelBox(const KnobLayout& k) const
{
    // A 180 by 20 box centred over the knob, with its bottom 58 * scale + 2 px above the centre:
    // centre (400, 300) at scale 1 gives (310, 220, 180, 20).
    return juce::Rectangle<float>(k.centre.x - 90.0f, k.centre.y - 58.0f * k.scale - 22.0f, 180.0f, 20.0f)
        .getSmallestIntegerContainer();
}

void DynamicBands::update(float powerLevel)
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = bands[i];

        // Bands without a layout or switch parameter are skipped completely.
        if (band.knobLayout == nullptr || band.switchParam == nullptr)
            continue;

        const auto dynamic = isOn(band.switchParam);

        if (band.knob != nullptr)
        {
            // Asking for the keyboard's state can be a round trip to the window server, so only
            // while the pointer is over a knob whose face it could change.
            const auto altHover = dynamic && !band.gestureActive && band.knob->isMouseOverOrDragging(true) &&
                                  juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();
            // The threshold stays the alternate parameter while a gesture runs, even if the switch
            // goes off during the drag.
            band.knob->setAlternateParameter(dynamic || band.gestureActive ? band.thresholdParam : nullptr);
            band.knob->setAlternateEngaged(dynamic);
            // Face 1 shows while the band is dynamic, unless Alt is held over the knob.
            band.knob->setDisplayFace(dynamic && !altHover ? 1 : -1);
        }

        const auto reading = MeterReadings::load(readings.bandCutDb[i]);
        // The reading is negated, so -4.5 becomes a 4.5 dB cut; a static band shows no cut.
        const auto cut = dynamic ? -reading : 0.0f;
        // Like the reduction rings, the cut ring shrinks away while the strip is bypassed.
        const auto target = std::isfinite(cut) ? juce::jlimit(0.0f, 12.0f, cut) * powerLevel : 0.0f;
        const auto previous = band.ringCut;
        band.ringCut = rings::step(band.ringCut, target);
        const auto square = rings::square(*band.knobLayout, 128.0f).expanded(2);

        // The ring square is repainted only when the ring moved more than 0.02.
        if (std::abs(band.ringCut - previous) > 0.02f)
            faceplate.repaint(square);

        const auto threshold = band.thresholdParam != nullptr ? band.thresholdParam->getValue() : 0.0f;
        const auto level = MeterReadings::load(readings.bandLevelDb[i]);
        const auto thresholdChanged = !juce::approximatelyEqual(threshold, band.lastThreshold);
        const auto knobChanged = dynamic != band.lastDynamic || thresholdChanged;
        auto changed = knobChanged || std::abs(cut - band.lastCut) > 0.05f;

        if (band.gestureActive)
        {
            changed = changed || std::abs(level - band.lastLevel) > 0.2f;
        }
        else if (band.labelHold > 0.0f)
        {
            // For about 15 calls after a gesture ends, each call counts as changed and repaints
            // the square.
            band.labelHold = juce::jmax(0.0f, band.labelHold - 0.0666667f);
            changed = true;
        }

        if (!changed)
            continue;

        // The last values are recorded only when a repaint happens, so small drifts add up until
        // they cross a threshold.
        band.lastCut = cut;
        band.lastLevel = level;
        band.lastThreshold = threshold;
        band.lastDynamic = dynamic;

        // The cap shows the threshold while the band is dynamic; the cut and level show only in the
        // ring and the label, so they leave the knob alone.
        if (knobChanged && band.knob != nullptr)
            band.knob->repaint();

        // The label box joins the repaint only while the threshold moves or a gesture runs, which
        // is how the label appears and is kept current.
        faceplate.repaint(thresholdChanged || band.gestureActive ? square.getUnion(labelBox(*band.knobLayout))
                                                                 : square);
    }
}

void DynamicBands::alternateGesture(int i, bool started)
{
    auto& band = bands[static_cast<size_t>(i)];
    band.gestureActive = started;

    if (band.knob != nullptr)
        band.knob->setDisplayFace(started || isOn(band.switchParam) ? 1 : -1);

    if (started)
        band.labelHold = 1.0f;

    if (band.knobLayout != nullptr)
        faceplate.repaint(
            rings::square(*band.knobLayout, 128.0f).expanded(2).getUnion(labelBox(*band.knobLayout)));
}

juce::PopupMenu DynamicBands::menu(int i) const
{
    const auto& band = bands[static_cast<size_t>(i)];
    juce::PopupMenu m;
    // The toggle item is disabled without a switch parameter; item 2 is only an information line.
    m.addItem(1, isOn(band.switchParam) ? "Make band static" : "Make band dynamic",
              band.switchParam != nullptr);
    const auto threshold =
        band.thresholdParam != nullptr ? band.thresholdParam->getCurrentValueAsText() : juce::String();
    m.addItem(2, "Threshold: " + threshold + " (Command-click the knob to switch)", false);
    return m;
}

void DynamicBands::showMenu(int i)
{
    menu(i).showMenuAsync(juce::PopupMenu::Options(),
                          [safe = juce::WeakReference<DynamicBands>(this), i](int result)
                          {
                              if (result == 1 && safe != nullptr)
                                  safe->toggleDynamic(i);
                          });
}

void DynamicBands::toggleDynamic(int i)
{
    auto* p = bands[static_cast<size_t>(i)].switchParam;

    if (p == nullptr)
        return;

    p->beginChangeGesture();
    // The flip is wrapped in a gesture so the host records it as one change.
    p->setValueNotifyingHost(p->getValue() >= 0.5f ? 0.0f : 1.0f);
    p->endChangeGesture();
}

void DynamicBands::paint(juce::Graphics& g)
{
    for (const auto& band : bands)
        if (band.knobLayout != nullptr && isOn(band.switchParam))
            rings::paint(g, *band.knobLayout, band.ringCut / 12.0f);
}

juce::String DynamicBands::thresholdLabelText(int i) const
{
    const auto& band = bands[static_cast<size_t>(i)];

    if (!band.gestureActive || band.thresholdParam == nullptr)
        return {};

    const auto thr = band.thresholdParam->convertFrom0to1(band.thresholdParam->getValue());

    // A threshold above -0.05 dB reads as off.
    if (thr > -0.05f)
        return "DYNAMIC OFF";

    const auto minus = juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
    // Every hyphen is replaced with the character held in minus; the cut is shown with one decimal
    // and never below 0.
    return "THRESH " + generalNumber(thr).replace("-", minus) + " dB" + juce::String::fromUTF8(" \xc2\xb7 ") +
           "cutting " + juce::String(juce::jmax(0.0f, band.ringCut), 1) + " dB";
}

void DynamicBands::paintLabels(juce::Graphics& g) const
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];

        if (!band.gestureActive || band.knobLayout == nullptr)
            continue;

        const auto box = labelBox(*band.knobLayout).toFloat();
        g.setColour(juce::Colour(PanelPalette::slate).withAlpha(static_cast<juce::uint8>(0xeb)));
        g.fillRoundedRectangle(box, 4.0f);

        g.setColour(juce::Colour(PanelPalette::accent));
        g.setFont(band.knob != nullptr
                      ? lookAndFeel.getSliderPopupFont(*band.knob)
                      : juce::Font(juce::FontOptions().withHeight(FaceplateLookAndFeel::popupFontHeight)));
        g.drawText(thresholdLabelText(static_cast<int>(i)), box, juce::Justification::centred, false);
    }
}
