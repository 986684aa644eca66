// The editor's assembly in one file for now: window sizing, the faceplate painter, the meter source,
// the dynamic-band rings and the attachments share the one layout and scale transform built here.
// Splitting it into those parts (window, faceplate/, meters/, rings) is the planned restructuring of
// the editor, done together with the narrow readings view it needs, not piecemeal.

#include "editor/WrenfoldStripAudioProcessorEditor.h"

#include "editor/faceplate/FaceplateHelpTexts.h"
#include "editor/faceplate/FaceplateResources.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "settings/SettingsFile.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <utility>

namespace
{
const juce::Colour slate{0xff1c262e};
const juce::Colour amberInk{0xffe8a83f};
const juce::Colour litInk{0xfffff3cf};

constexpr float tickSeconds = 0.0333333f; // one editor tick counts as 1/30 s of ring ballistics
constexpr float ringRadiusFactor = 46.5f;

// Nearest integer, halves to even (the current rounding mode is round-to-nearest).
int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

float ringStep(float value, float target)
{
    const auto tau = target > value ? 0.01f : 0.15f;
    return value + (1.0f - std::exp(-tickSeconds / tau)) * (target - value);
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

// A number as plain text the same in every locale, without fixed decimals ("-24", "-23.5").
juce::String generalNumber(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

const KnobLayout* findKnobLayout(const FaceplateLayout& layout, const juce::String& id)
{
    for (const auto& k : layout.knobs)
        if (k.param == id)
            return &k;

    return nullptr;
}

bool isOn(const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() >= 0.5f;
}
} // namespace

//==============================================================================
// The panel: the faceplate picture, the rings under the controls, and the drag label and the lamp
// light over them. Every faceplate control is its child, in faceplate coordinates.
class WrenfoldStripAudioProcessorEditor::Faceplate : public juce::Component
{
public:
    explicit Faceplate(juce::Image backgroundImage) : background(std::move(backgroundImage)) {}

    void paint(juce::Graphics& g) override
    {
        g.fillAll(slate);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

        if (background.isValid())
            g.drawImage(background, getLocalBounds().toFloat());

        if (paintCallback)
            paintCallback(g);
    }

    void paintOverChildren(juce::Graphics& g) override
    {
        if (overlayCallback)
            overlayCallback(g);

        const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
        const auto bounds = getLocalBounds().toFloat();

        // A warm lamp glow from above, a vignette, and a little darkness towards the bottom edge.
        const juce::Colour warm(0x13ffe2b0);
        const juce::Point<float> lamp(0.5f * w, -0.15f * h);
        g.setGradientFill(
            juce::ColourGradient(warm, lamp, warm.withAlpha(0.0f), lamp.translated(0.48f * w, 0.0f), true));
        g.fillRect(bounds);

        const juce::Point<float> middle(0.5f * w, 0.38f * h);
        juce::ColourGradient vignette(juce::Colours::transparentBlack, middle, juce::Colour(0x6b000000),
                                      middle.translated(0.62f * w, 0.0f), true);
        vignette.addColour(0.55, juce::Colour(0x0d000000));
        g.setGradientFill(vignette);
        g.fillRect(bounds);

        g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::transparentBlack, 0.72f * h,
                                                         juce::Colour(0x38000000), h));
        g.fillRect(bounds.withTop(0.72f * h));
    }

    std::function<void(juce::Graphics&)> paintCallback, overlayCallback;

private:
    juce::Image background;
};

//==============================================================================
// "METER IN | OUT" printed between the meters, with a lamp that switches the output meter's source.
// Only the lamp takes clicks; the printed words are part of the panel.
class WrenfoldStripAudioProcessorEditor::MeterSourceButton : public juce::Component,
                                                             public juce::SettableTooltipClient
{
public:
    MeterSourceButton(WrenfoldStripAudioProcessor& p, juce::Typeface::Ptr faceplateTypeface)
        : processor(p), typeface(std::move(faceplateTypeface))
    {
        const juce::String tip = "Output meter: OUT (after LEVEL) or IN (after the Input LEVEL)";
        setTitle("Output meter source");
        setTooltip(tip);
        lamp.setTitle("Output meter shows the input");
        lamp.setTooltip(tip);
        addAndMakeVisible(lamp);
        lamp.onClick = [this]
        {
            processor.outputMeterSource.exchange(processor.outputMeterSource.load() != 1 ? 1 : 0);
            refresh();
        };
        refresh();
    }

    InButton& getLamp() { return lamp; }

    void refresh()
    {
        lamp.setToggleState(processor.outputMeterSource.load() == 1, juce::dontSendNotification);
        repaint();
    }

    void paint(juce::Graphics& g) override
    {
        const auto w = static_cast<float>(getWidth());
        const auto fontA = font(13.0f, 0.12f), fontB = font(10.0f, 0.16f);
        const auto wIn = juce::GlyphArrangement::getStringWidth(fontA, "IN");
        const auto wBar = juce::GlyphArrangement::getStringWidth(fontA, "|");
        const auto wOut = juce::GlyphArrangement::getStringWidth(fontA, "OUT");
        const auto x0 = w / 2.0f - (wIn + wBar + wOut + 10.0f) / 2.0f;
        const auto showsInput = processor.outputMeterSource.load() == 1;

        g.setColour(amberInk);
        g.setFont(fontB);
        g.drawText("METER", juce::Rectangle<float>(0.0f, 0.0f, w, 12.0f), juce::Justification::centred,
                   false);

        g.setFont(fontA);
        g.drawText("|", juce::Rectangle<float>(x0 + wIn + 5.0f, 13.0f, wBar, 16.0f),
                   juce::Justification::centred, false);
        g.setColour(showsInput ? litInk : amberInk);
        g.drawText("IN", juce::Rectangle<float>(x0, 13.0f, wIn + 1.0f, 16.0f),
                   juce::Justification::centredLeft, false);
        g.setColour(showsInput ? amberInk : litInk);
        g.drawText("OUT", juce::Rectangle<float>(x0 + wIn + wBar + 10.0f, 13.0f, wOut + 2.0f, 16.0f),
                   juce::Justification::centredLeft, false);
    }

    void resized() override
    {
        lamp.setBounds(getLocalBounds());
        lamp.setButtonRect({static_cast<float>(getWidth()) / 2.0f - 14.0f, 36.0f, 28.0f, 28.0f});
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
    }

private:
    juce::Font font(float height, float kerning) const
    {
        auto options = typeface != nullptr ? juce::FontOptions(typeface) : juce::FontOptions();
        return juce::Font(options.withHeight(height).withKerningFactor(kerning));
    }

    WrenfoldStripAudioProcessor& processor;
    juce::Typeface::Ptr typeface;
    InButton lamp;
};

//==============================================================================
WrenfoldStripAudioProcessorEditor::WrenfoldStripAudioProcessorEditor(WrenfoldStripAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p), typeface(loadTypeface()), lookAndFeel(typeface),
      layout(loadLayout()), serialLegend(serialText, typeface), tooltipWindow(this),
      // The first editor of the process starts the update check; it never waits for the network.
      updateTag(&p.getServices().updateCheck(), typeface), presetBar(p.presetStore, typeface)
{
    faceplate = std::make_unique<Faceplate>(resourceImage("panel_bg_jpg"));
    faceplate->setOpaque(true);

    setLookAndFeel(&lookAndFeel);
    setOpaque(true);
    faceplate->setBounds(0, static_cast<int>(presetBarHeight), static_cast<int>(layout.width),
                         static_cast<int>(layout.height));
    addAndMakeVisible(*faceplate);

    gainReductionMeter = std::make_unique<GainReductionMeter>(processor, layout.meter);
    outputMeter = std::make_unique<GainReductionMeter>(processor, layout.outputMeter);
    faceplate->addAndMakeVisible(*gainReductionMeter);
    faceplate->addAndMakeVisible(*outputMeter);

    meterSourceButton = std::make_unique<MeterSourceButton>(processor, typeface);
    const auto sourceX = layout.meter.rect.getRight();
    meterSourceButton->setBounds(juce::Rectangle<float>(sourceX, layout.outputMeter.rect.getY() + 52.0f,
                                                        layout.outputMeter.rect.getX() - sourceX, 76.0f)
                                     .getSmallestIntegerContainer());
    faceplate->addAndMakeVisible(*meterSourceButton);

    buildKnobs();
    wireDynamicBands();

    reductionRings[compressorRing].knobLayout = findKnobLayout(layout, ParamIds::compressorThreshold);
    reductionRings[compressorRing].gateParam = processor.parameters.getParameter(ParamIds::compressorOn);
    reductionRings[compressorRing].maxDb = 20.0f;
    reductionRings[limiterRing].knobLayout = findKnobLayout(layout, ParamIds::limit);
    reductionRings[limiterRing].gateParam = processor.parameters.getParameter(ParamIds::limit);
    reductionRings[limiterRing].isLimiter = true;
    reductionRings[limiterRing].maxDb = 12.0f;

    faceplate->paintCallback = [this](juce::Graphics& g) { paintRings(g); };
    faceplate->overlayCallback = [this](juce::Graphics& g) { paintThresholdLabels(g); };

    buildButtonsAndSwitches();

    masterBypassValue = processor.parameters.getRawParameterValue(ParamIds::masterBypass);
    powerLevel = masterBypassValue != nullptr && masterBypassValue->load() >= 0.5f ? 0.0f : 1.0f;
    handPowerToLamps();

    serialLegend.setBounds(74, 71, 300, 20);
    faceplate->addAndMakeVisible(serialLegend);
    updateTag.setBounds(updateTagArea());
    faceplate->addAndMakeVisible(updateTag);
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
        auto* parameter = processor.parameters.getParameter(entry.param);

        if (parameter == nullptr)
            continue;

        auto knob = std::make_unique<FaceplateKnob>(entry, *parameter, capImageFor(entry.colour), light,
                                                    litPanel, layout.assetScale);
        faceplate->addAndMakeVisible(*knob);
        sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            processor.parameters, entry.param, *knob));
        knob->setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        knob->setPopupDisplayEnabled(true, true, faceplate.get(), 1500);
        knobs.push_back(std::move(knob));
    }
}

void WrenfoldStripAudioProcessorEditor::wireDynamicBands()
{
    static constexpr const char* prefixes[] = {"low", "lowMid", "highMid", "high"};
    static constexpr const char* gainIds[] = {ParamIds::lowGain, ParamIds::lowMidGain, ParamIds::highMidGain,
                                              ParamIds::highShelfGain};
    const auto patchImage = resourceImage("panel_alt_png");
    const auto litImage = resourceImage("panel_lit_alt_png");

    for (int i = 0; i < 4; ++i)
    {
        auto& band = dynamicBands[static_cast<size_t>(i)];
        const juce::String prefix = prefixes[i];
        band.knobLayout = findKnobLayout(layout, gainIds[i]);
        band.gainParam = processor.parameters.getParameter(gainIds[i]);
        band.switchParam = processor.parameters.getParameter(prefix + "Dynamic");
        band.thresholdParam = processor.parameters.getParameter(prefix + "DynamicThreshold");
        band.knob = findKnob(gainIds[i]);

        if (band.knob == nullptr)
            continue;

        band.knob->setAlternateParameter(band.thresholdParam);
        band.knob->setFaceImages(1, patchImage, litImage);
        band.knob->onAlternateGesture = [this, i](bool started) { alternateGesture(i, started); };
        band.knob->onRightClick = [this, i](const juce::MouseEvent&) { showBandMenu(i); };
        band.knob->onCommandClick = [this, i](const juce::MouseEvent&) { toggleBandDynamic(i); };
    }
}

void WrenfoldStripAudioProcessorEditor::buildButtonsAndSwitches()
{
    for (const auto& slot : layout.buttons)
    {
        if (processor.parameters.getParameter(slot.param) == nullptr)
            continue;

        auto button = std::make_unique<InButton>();
        const auto bounds = slot.rect.expanded(26.0f).getSmallestIntegerContainer();
        button->setBounds(bounds);
        button->setButtonRect(slot.rect - bounds.getPosition().toFloat());
        button->setTitle(slot.param);
        faceplate->addAndMakeVisible(*button);
        buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            processor.parameters, slot.param, *button));
        inButtons.push_back(std::move(button));
    }

    const auto horizontalStrip = resourceImage("toggle_horizontal_png");
    const auto verticalStrip = resourceImage("toggle_vertical_png");

    for (const auto& slot : layout.switches)
    {
        if (processor.parameters.getParameter(slot.param) == nullptr)
            continue;

        auto lever = std::make_unique<ChromeSwitch>();
        const auto bounds = slot.rect.expanded(40.0f).getSmallestIntegerContainer();
        lever->setBounds(bounds);
        lever->setSlot(slot.rect - bounds.getPosition().toFloat());
        lever->setStrip(slot.rect.getWidth() > slot.rect.getHeight() ? horizontalStrip : verticalStrip);
        lever->setTitle(slot.param);
        faceplate->addAndMakeVisible(*lever);
        buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            processor.parameters, slot.param, *lever));
        lever->setLeverPosition(lever->getToggleState() ? 1.0f : -1.0f);
        switches.push_back(std::move(lever));
    }
}

int WrenfoldStripAudioProcessorEditor::initialWindowSize() const
{
    const auto stored = SettingsFile::getInstance()->windowSize();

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

    SettingsFile::getInstance()->setWindowSize(percent);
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

juce::Component& WrenfoldStripAudioProcessorEditor::getFaceplate() const
{
    return *faceplate;
}

juce::AffineTransform WrenfoldStripAudioProcessorEditor::designTransform() const
{
    return juce::AffineTransform::scale(static_cast<float>(getWidth()) / layout.width,
                                        static_cast<float>(getHeight()) / (layout.height + presetBarHeight));
}

FaceplateKnob* WrenfoldStripAudioProcessorEditor::findKnob(const juce::String& paramId) const
{
    for (const auto& k : knobs)
        if (k->getParamId() == paramId)
            return k.get();

    return nullptr;
}

juce::Button* WrenfoldStripAudioProcessorEditor::findButton(const juce::String& paramId) const
{
    for (const auto& b : inButtons)
        if (b->getTitle() == paramId)
            return b.get();

    for (const auto& s : switches)
        if (s->getTitle() == paramId)
            return s.get();

    return nullptr;
}

juce::Component* WrenfoldStripAudioProcessorEditor::getMeterSourceButton() const
{
    return meterSourceButton.get();
}

juce::Button* WrenfoldStripAudioProcessorEditor::getMeterSourceLamp() const
{
    return &meterSourceButton->getLamp();
}

void WrenfoldStripAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(slate);
}

void WrenfoldStripAudioProcessorEditor::resized()
{
    // The whole design scales by one transform; every part keeps its logical bounds.
    faceplate->setTransform(designTransform());
    presetBar.setTransform(designTransform());
}

//==============================================================================
void WrenfoldStripAudioProcessorEditor::timerCallback()
{
    updateReductionRings();
    updateDynamicBands();
    updatePowerFade();
}

juce::Rectangle<int> WrenfoldStripAudioProcessorEditor::ringSquare(const KnobLayout& k,
                                                                   float sideFactor) const
{
    const auto side = sideFactor * k.scale;
    return juce::Rectangle<float>(side, side).withCentre(k.centre).getSmallestIntegerContainer();
}

juce::Rectangle<int> WrenfoldStripAudioProcessorEditor::labelBox(const KnobLayout& k) const
{
    return juce::Rectangle<float>(k.centre.x - 90.0f, k.centre.y - 58.0f * k.scale - 22.0f, 180.0f, 20.0f)
        .getSmallestIntegerContainer();
}

void WrenfoldStripAudioProcessorEditor::updateReductionRings()
{
    const auto& readings = processor.meterReadings;

    for (auto& ring : reductionRings)
    {
        if (ring.knobLayout == nullptr || ring.gateParam == nullptr)
            continue;

        const auto gate = ring.gateParam->getValue();
        const auto active = ring.isLimiter ? gate < 0.999f : gate >= 0.5f;
        const auto reading = MeterReadings::load(ring.isLimiter ? readings.limiterGainReductionDb
                                                                : readings.compressorGainReductionDb);
        const auto target =
            active && std::isfinite(reading) ? juce::jlimit(0.0f, ring.maxDb, reading) * powerLevel : 0.0f;
        const auto previous = ring.value;
        ring.value = ringStep(ring.value, target);

        if (std::abs(ring.value - previous) > 0.02f || active != ring.lastActive)
        {
            ring.lastActive = active;
            faceplate->repaint(ringSquare(*ring.knobLayout, 104.0f));
        }
    }
}

void WrenfoldStripAudioProcessorEditor::updateDynamicBands()
{
    for (size_t i = 0; i < dynamicBands.size(); ++i)
    {
        auto& band = dynamicBands[i];

        if (band.knobLayout == nullptr || band.switchParam == nullptr)
            continue;

        const auto dynamic = isOn(band.switchParam);

        if (band.knob != nullptr)
        {
            // Asking for the keyboard's state can be a round trip to the window server, so only
            // while the pointer is over a knob whose face it could change.
            const auto altHover = dynamic && !band.gestureActive && band.knob->isMouseOverOrDragging(true) &&
                                  juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();
            band.knob->setAlternateParameter(dynamic || band.gestureActive ? band.thresholdParam : nullptr);
            band.knob->setAlternateEngaged(dynamic);
            band.knob->setDisplayFace(dynamic && !altHover ? 1 : -1);
        }

        const auto reading = MeterReadings::load(processor.meterReadings.bandCutDb[i]);
        const auto cut = dynamic ? -reading : 0.0f;
        // Like the reduction rings, the cut ring shrinks away while the strip is bypassed.
        const auto target = std::isfinite(cut) ? juce::jlimit(0.0f, 12.0f, cut) * powerLevel : 0.0f;
        const auto previous = band.ringCut;
        band.ringCut = ringStep(band.ringCut, target);
        const auto square = ringSquare(*band.knobLayout, 128.0f).expanded(2);

        if (std::abs(band.ringCut - previous) > 0.02f)
            faceplate->repaint(square);

        const auto threshold = band.thresholdParam != nullptr ? band.thresholdParam->getValue() : 0.0f;
        const auto level = MeterReadings::load(processor.meterReadings.bandLevelDb[i]);
        const auto thresholdChanged = !juce::approximatelyEqual(threshold, band.lastThreshold);
        const auto knobChanged = dynamic != band.lastDynamic || thresholdChanged;
        auto changed = knobChanged || std::abs(cut - band.lastCut) > 0.05f;

        if (band.gestureActive)
        {
            changed = changed || std::abs(level - band.lastLevel) > 0.2f;
        }
        else if (band.labelHold > 0.0f)
        {
            band.labelHold = juce::jmax(0.0f, band.labelHold - 0.0666667f);
            changed = true;
        }

        if (!changed)
            continue;

        band.lastCut = cut;
        band.lastLevel = level;
        band.lastThreshold = threshold;
        band.lastDynamic = dynamic;

        // The cap shows the threshold while the band is dynamic; the cut and level show only in the
        // ring and the label, so they leave the knob alone.
        if (knobChanged && band.knob != nullptr)
            band.knob->repaint();

        faceplate->repaint(
            thresholdChanged || band.gestureActive ? square.getUnion(labelBox(*band.knobLayout)) : square);
    }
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
    meterSourceButton->getLamp().setPower(powerLevel);
}

//==============================================================================
void WrenfoldStripAudioProcessorEditor::alternateGesture(int i, bool started)
{
    auto& band = dynamicBands[static_cast<size_t>(i)];
    band.gestureActive = started;

    if (band.knob != nullptr)
        band.knob->setDisplayFace(started || isOn(band.switchParam) ? 1 : -1);

    if (started)
        band.labelHold = 1.0f;

    if (band.knobLayout != nullptr)
        faceplate->repaint(
            ringSquare(*band.knobLayout, 128.0f).expanded(2).getUnion(labelBox(*band.knobLayout)));
}

juce::PopupMenu WrenfoldStripAudioProcessorEditor::bandMenu(int i) const
{
    const auto& band = dynamicBands[static_cast<size_t>(i)];
    juce::PopupMenu menu;
    menu.addItem(1, isOn(band.switchParam) ? "Make band static" : "Make band dynamic",
                 band.switchParam != nullptr);
    const auto threshold =
        band.thresholdParam != nullptr ? band.thresholdParam->getCurrentValueAsText() : juce::String();
    menu.addItem(2, "Threshold: " + threshold + " (Command-click the knob to switch)", false);
    return menu;
}

void WrenfoldStripAudioProcessorEditor::showBandMenu(int i)
{
    bandMenu(i).showMenuAsync(
        juce::PopupMenu::Options(),
        [safe = juce::Component::SafePointer<WrenfoldStripAudioProcessorEditor>(this), i](int result)
        {
            if (result == 1 && safe != nullptr)
                safe->toggleBandDynamic(i);
        });
}

void WrenfoldStripAudioProcessorEditor::toggleBandDynamic(int i)
{
    auto* p = dynamicBands[static_cast<size_t>(i)].switchParam;

    if (p == nullptr)
        return;

    p->beginChangeGesture();
    p->setValueNotifyingHost(p->getValue() >= 0.5f ? 0.0f : 1.0f);
    p->endChangeGesture();
}

//==============================================================================
void WrenfoldStripAudioProcessorEditor::paintRings(juce::Graphics& g) const
{
    const auto ring = [&g](const KnobLayout& k, float fraction)
    {
        const auto s = k.scale;
        const auto r = ringRadiusFactor * s;
        const auto c = k.centre;

        g.setColour(juce::Colour(0x1f4a90e2));
        g.drawEllipse(juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(c), 5.72f * s);
        g.setColour(juce::Colour(0x994a90e2));
        g.drawEllipse(juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(c), 1.32f * s);

        fraction = juce::jlimit(0.0f, 1.0f, fraction);

        if (!(fraction > 0.004f))
            return;

        juce::Path arc;
        arc.addCentredArc(c.x, c.y, r, r, 0.0f, juce::degreesToRadians(135.0f - 270.0f * fraction),
                          juce::degreesToRadians(135.0f), true);
        const auto stroke = [&](float width)
        { return juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
        g.setColour(juce::Colour(0x40a9d4ff));
        g.strokePath(arc, stroke(7.04f * s));
        g.setColour(juce::Colour(0xffa9d4ff));
        g.strokePath(arc, stroke(3.3f * s));
    };

    for (const auto& band : dynamicBands)
        if (band.knobLayout != nullptr && isOn(band.switchParam))
            ring(*band.knobLayout, band.ringCut / 12.0f);

    for (const auto& r : reductionRings)
        if (r.knobLayout != nullptr && r.lastActive)
            ring(*r.knobLayout, r.value / r.maxDb);
}

juce::String WrenfoldStripAudioProcessorEditor::thresholdLabelText(int i) const
{
    const auto& band = dynamicBands[static_cast<size_t>(i)];

    if (!band.gestureActive || band.thresholdParam == nullptr)
        return {};

    const auto thr = band.thresholdParam->convertFrom0to1(band.thresholdParam->getValue());

    if (thr > -0.05f)
        return "DYNAMIC OFF";

    const auto minus = juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
    return "THRESH " + generalNumber(thr).replace("-", minus) + " dB" + juce::String::fromUTF8(" \xc2\xb7 ") +
           "cutting " + juce::String(juce::jmax(0.0f, band.ringCut), 1) + " dB";
}

void WrenfoldStripAudioProcessorEditor::paintThresholdLabels(juce::Graphics& g)
{
    for (size_t i = 0; i < dynamicBands.size(); ++i)
    {
        const auto& band = dynamicBands[i];

        if (!band.gestureActive || band.knobLayout == nullptr)
            continue;

        const auto box = labelBox(*band.knobLayout).toFloat();
        g.setColour(juce::Colour(0xeb1c262e));
        g.fillRoundedRectangle(box, 4.0f);

        g.setColour(juce::Colour(0xffeba73a));
        g.setFont(band.knob != nullptr
                      ? lookAndFeel.getSliderPopupFont(*band.knob)
                      : juce::Font(juce::FontOptions().withHeight(FaceplateLookAndFeel::popupFontHeight)));
        g.drawText(thresholdLabelText(static_cast<int>(i)), box, juce::Justification::centred, false);
    }
}
