#include "editor/WrenfoldStripAudioProcessorEditor.h"

#include "editor/faceplate/FaceplateResources.h"
#include "presets/bar/FaceplateHelpTexts.h"
#include "presets/bar/PanelPalette.h"
#include "presets/store/PresetStore.h"
#include "processor/parameters/ParameterIds.h"
#include "settings/SettingsFile.h"
#include "settings/SharedServices.h"

#include <cmath>
#include <utility>

namespace
{
// Nearest integer, halves to even (the current rounding mode is round-to-nearest).
int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

juce::Typeface::Ptr loadTypeface()
{
    if (const auto font = findNamedResource("ArchivoNarrowBold_ttf"))
        return juce::Typeface::createSystemTypefaceFor(font->data, static_cast<size_t>(font->size));

    return {};
}

FaceplateLayout loadLayout()
{
    auto parsed = readFaceplateLayout(resourceText("layout_json"));

    // The resource is part of the build; should it ever not parse, an empty faceplate of the design
    // size keeps the window's geometry sane instead of dividing by zero.
    if (!(parsed.width > 0.0f) || !(parsed.height > 0.0f))
        return {};

    return parsed;
}

// What the meters may see of the processor.
MeterView meterViewOf(StripEditorConnection& c)
{
    return {c.getMeterReadings(), c.getOutputMeterMode(), c.getOutputMeterSource()};
}

// IN buttons and switches are found by their parameter's ID, which is their component ID (as for
// the knobs); their title is the parameter's name, which is what a screen reader says.
void nameAfterParameter(juce::Component& control, const juce::String& paramId,
                        const juce::RangedAudioParameter& parameter)
{
    control.setComponentID(paramId);
    control.setTitle(parameter.getName(64));
}
} // namespace

WrenfoldStripAudioProcessorEditor::WrenfoldStripAudioProcessorEditor(StripEditorConnection& c)
    : juce::AudioProcessorEditor(c.getValueTreeState().processor), connection(c),
      parameters(c.getValueTreeState()), typeface(loadTypeface()), lookAndFeel(typeface),
      layout(loadLayout()), serialLegend(serialText, typeface), tooltipWindow(this),
      // The first editor of the process starts the update check; it never waits for the network.
      updateTag(&c.getServices().updateCheck(), typeface), presetBar(c.getPresetStore(), typeface)
{
    faceplate = std::make_unique<FaceplatePanel>(resourceImage("panel_bg_jpg"));
    faceplate->setOpaque(true);
    faceplate->setComponentID(EditorPartIds::faceplate);

    setLookAndFeel(&lookAndFeel);
    setOpaque(true);
    faceplate->setBounds(0, static_cast<int>(presetBarHeight), static_cast<int>(layout.width),
                         static_cast<int>(layout.height));
    addAndMakeVisible(*faceplate);

    gainReductionMeter = std::make_unique<NeedleMeter>(meterViewOf(connection), layout.meter);
    outputMeter = std::make_unique<NeedleMeter>(meterViewOf(connection), layout.outputMeter);
    gainReductionMeter->setComponentID(EditorPartIds::gainReductionMeter);
    outputMeter->setComponentID(EditorPartIds::outputMeter);
    faceplate->addAndMakeVisible(*gainReductionMeter);
    faceplate->addAndMakeVisible(*outputMeter);

    meterSource = std::make_unique<MeterSourceSwitch>(meterViewOf(connection), typeface);
    meterSource->setComponentID(EditorPartIds::meterSource);
    const auto sourceX = layout.meter.rect.getRight();
    meterSource->setBounds(juce::Rectangle<float>(sourceX, layout.outputMeter.rect.getY() + 52.0f,
                                                  layout.outputMeter.rect.getX() - sourceX, 76.0f)
                               .getSmallestIntegerContainer());
    faceplate->addAndMakeVisible(*meterSource);

    buildKnobs();
    dynamicBands = std::make_unique<DynamicBands>(parameters, connection.getMeterReadings(), layout, knobs,
                                                  *faceplate, lookAndFeel);
    reductionRings =
        std::make_unique<ReductionRings>(parameters, connection.getMeterReadings(), layout, *faceplate);

    // Both sets of rings are layers at the bottom of the faceplate, under every control: the bands'
    // rings, then the reduction rings.
    dynamicBands->setComponentID(EditorPartIds::dynamicBands);
    reductionRings->setComponentID(EditorPartIds::reductionRings);
    for (juce::Component* layer : {static_cast<juce::Component*>(reductionRings.get()),
                                   static_cast<juce::Component*>(dynamicBands.get())})
    {
        layer->setBounds(faceplate->getLocalBounds());
        faceplate->addAndMakeVisible(*layer, 0);
    }
    faceplate->overlayCallback = [this](juce::Graphics& g) { dynamicBands->paintLabels(g); };

    buildButtonsAndSwitches();

    masterBypassValue = parameters.getRawParameterValue(ParamIds::masterBypass);
    powerLevel = masterBypassValue != nullptr && masterBypassValue->load() >= 0.5f ? 0.0f : 1.0f;
    handPowerToLamps();

    serialLegend.setBounds(74, 71, 300, 20);
    faceplate->addAndMakeVisible(serialLegend);
    updateTag.setComponentID(EditorPartIds::updateTag);
    updateTag.setBounds(updateTagArea());
    faceplate->addAndMakeVisible(updateTag);
    presetBar.setComponentID(EditorPartIds::presetBar);
    presetBar.setBounds(presetBarArea());
    presetBar.versionLine = versionLine();
    for (auto& tip : faceplateTips())
        presetBar.tips.push_back(std::move(tip));
    presetBar.helpSections = faceplateHelpSections();
    addAndMakeVisible(presetBar);

    startTimer(timerIntervalMs);

    windowSizePercent = initialWindowSize();
    presetBar.currentSize = windowSizePercent;
    presetBar.onSizeChosen = [this](int percent) { chooseWindowSize(percent); };
    applyWindowSize(windowSizePercent);
}

WrenfoldStripAudioProcessorEditor::~WrenfoldStripAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel(nullptr);
}

void WrenfoldStripAudioProcessorEditor::buildKnobs()
{
    const auto litPanel = resourceImage("panel_lit_png");
    const auto light = resourceImage("cap_light_png");

    for (const auto& entry : layout.knobs)
    {
        auto* parameter = parameters.getParameter(entry.param);

        if (parameter == nullptr)
            continue;

        auto knob = std::make_unique<FaceplateKnob>(entry, *parameter, capImageFor(entry.colour), light,
                                                    litPanel, layout.assetScale);
        knob->setComponentID(entry.param);
        faceplate->addAndMakeVisible(*knob);
        sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            parameters, entry.param, *knob));
        knob->setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        knob->setPopupDisplayEnabled(true, true, faceplate.get(), 1500);
        knobs.push_back(std::move(knob));
    }
}

void WrenfoldStripAudioProcessorEditor::buildButtonsAndSwitches()
{
    for (const auto& slot : layout.buttons)
    {
        const auto* parameter = parameters.getParameter(slot.param);

        if (parameter == nullptr)
            continue;

        auto button = std::make_unique<InButton>();
        const auto bounds = slot.rect.expanded(26.0f).getSmallestIntegerContainer();
        button->setBounds(bounds);
        button->setButtonRect(slot.rect - bounds.getPosition().toFloat());
        nameAfterParameter(*button, slot.param, *parameter);
        faceplate->addAndMakeVisible(*button);
        buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            parameters, slot.param, *button));
        inButtons.push_back(std::move(button));
    }

    const auto horizontalStrip = resourceImage("toggle_horizontal_png");
    const auto verticalStrip = resourceImage("toggle_vertical_png");

    for (const auto& slot : layout.switches)
    {
        const auto* parameter = parameters.getParameter(slot.param);

        if (parameter == nullptr)
            continue;

        auto lever = std::make_unique<ChromeSwitch>();
        const auto bounds = slot.rect.expanded(40.0f).getSmallestIntegerContainer();
        lever->setBounds(bounds);
        lever->setSlot(slot.rect - bounds.getPosition().toFloat());
        lever->setStrip(slot.rect.getWidth() > slot.rect.getHeight() ? horizontalStrip : verticalStrip);
        nameAfterParameter(*lever, slot.param, *parameter);
        faceplate->addAndMakeVisible(*lever);
        buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            parameters, slot.param, *lever));
        lever->setLeverPosition(lever->getToggleState() ? 1.0f : -1.0f);
        switches.push_back(std::move(lever));
    }
}

int WrenfoldStripAudioProcessorEditor::initialWindowSize() const
{
    const auto stored = connection.getServices().settings().windowSize();

    if (stored == 100 || stored == 125 || stored == 150)
        return stored;

    // First time (or a value this version does not offer): 125 % where it fits on the main display
    // with room to spare, else 100 %. Not written back: only a size the user picks is remembered.
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto needed = layout.width * 0.75f * 1.25f + 120.0f;
    return main != nullptr && static_cast<float>(main->userArea.getWidth()) >= needed ? 125 : 100;
}

void WrenfoldStripAudioProcessorEditor::applyWindowSize(int percent)
{
    const auto w = static_cast<double>(layout.width);
    const auto aspect = static_cast<double>(layout.width / (layout.height + presetBarHeight));

    setResizable(true, true);
    setResizeLimits(roundHalfEven(0.625 * w), roundHalfEven(0.625 * w / aspect), roundHalfEven(1.5 * w),
                    roundHalfEven(1.5 * w / aspect));

    const auto width = roundHalfEven(percent * 0.75 / 100.0 * w);
    const auto height = roundHalfEven(width / aspect);

    // The ratio held while the user drags is that of the whole-pixel size just chosen, within a
    // pixel of the design's own. A host checks a requested size by recomputing one side from the
    // other with this ratio; with the design's ratio 1200 x 580 would come back as 1199 x 580.
    if (auto* constrainer = getConstrainer(); constrainer != nullptr && aspect > 0.0 && height > 0)
        constrainer->setFixedAspectRatio(static_cast<double>(width) / height);

    setSize(width, height);
}

void WrenfoldStripAudioProcessorEditor::chooseWindowSize(int percent)
{
    // Only the offered sizes are stored; anything else would be ignored on the next opening anyway.
    if (percent != 100 && percent != 125 && percent != 150)
        return;

    connection.getServices().settings().setWindowSize(percent);
    windowSizePercent = percent;
    applyWindowSize(percent);
}

juce::Rectangle<int> WrenfoldStripAudioProcessorEditor::presetBarArea() const
{
    return {0, 0, static_cast<int>(layout.width), static_cast<int>(presetBarHeight)};
}

juce::String WrenfoldStripAudioProcessorEditor::versionLine()
{
    // The serial number printed on the panel, after the version the plug-in reports to hosts.
    return "Version " + juce::String(JucePlugin_VersionString) + " (" +
           juce::String(serialText).fromLastOccurrenceOf(" ", false, false) + ")";
}

juce::AffineTransform WrenfoldStripAudioProcessorEditor::designTransform() const
{
    return juce::AffineTransform::scale(static_cast<float>(getWidth()) / layout.width,
                                        static_cast<float>(getHeight()) / (layout.height + presetBarHeight));
}

void WrenfoldStripAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(PanelPalette::slate));
}

void WrenfoldStripAudioProcessorEditor::resized()
{
    // The whole design scales by one transform; every part keeps its logical bounds.
    faceplate->setTransform(designTransform());
    presetBar.setTransform(designTransform());
}

void WrenfoldStripAudioProcessorEditor::timerCallback()
{
    reductionRings->update(powerLevel);
    dynamicBands->update(powerLevel);
    updatePowerFade();
}

void WrenfoldStripAudioProcessorEditor::updatePowerFade()
{
    const auto target = masterBypassValue != nullptr && masterBypassValue->load() >= 0.5f ? 0.0f : 1.0f;

    if (juce::approximatelyEqual(powerLevel, target))
        return;

    powerLevel += (target - powerLevel) * 0.3f;

    if (std::abs(target - powerLevel) < 0.01f)
        powerLevel = target;

    handPowerToLamps();
}

void WrenfoldStripAudioProcessorEditor::handPowerToLamps()
{
    for (auto& b : inButtons)
        b->setPower(powerLevel);

    gainReductionMeter->setPower(powerLevel);
    outputMeter->setPower(powerLevel);
    meterSource->getLamp().setPower(powerLevel);
}

juce::AudioProcessorEditor* createStripEditor(StripEditorConnection& connection)
{
    return new WrenfoldStripAudioProcessorEditor(connection);
}
