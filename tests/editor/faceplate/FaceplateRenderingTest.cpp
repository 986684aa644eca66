/*
 * Renders real controls over the shipped panel background and checks the pixels. Each test builds
 * a control from the shipped layout and adds it to the fixture's Panel. It then takes snapshots at
 * the layout's assetScale, usually with and without the control, and writes them out. Checks
 * either sample brightness at points, average colour differences over boxes, or find a
 * brightness-weighted centroid. The fixture's ParameterHost feeds knobs through slider
 * attachments, so parameter values are set before the snapshot that should show them.
 */
#include "common/ParameterHost.h"
#include "editor/faceplate/ChromeSwitch.h"
#include "editor/faceplate/FaceplateKnob.h"
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateResources.h"
#include "editor/faceplate/InButton.h"
#include "editor/faceplate/PrintedLegend.h"
#include "editor/faceplate/ShippedFaceplate.h"
#include "common/Snapshots.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

// Controls rendered over the real panel picture, written as PNG files for a look by eye (the
// folder is printed; OLVENMARK_SNAPSHOT_DIR chooses another) and checked where a fault would
// show in numbers: where the pointer points, which printed value is lit, where the lever is and
// whether the lamp glows.
namespace
{
// The faceplate picture as the editor draws it: panel_bg at logical size.
struct Panel : juce::Component
{
    Panel()
    {
        // The panel takes the layout's logical width and height, so rects from the layout serve
        // directly as child bounds.
        setBounds(0, 0, static_cast<int>(shippedLayout().width), static_cast<int>(shippedLayout().height));
        setOpaque(true);
    }

    void paint(juce::Graphics& g) override
    {
        // The background is drawn into the logical bounds while snapshots are taken at assetScale,
        // so resampling quality affects every compared pixel.
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(background, getLocalBounds().toFloat());
    }

    juce::Image background = resourceImage("panel_bg_jpg");
};

// A picture of the panel around an area, at the bitmaps' own resolution.
juce::Image snapshot(Panel& panel, juce::Rectangle<int> area)
{
    // Snapshot pixel coordinates are logical coordinates relative to the area's top-left, times
    // assetScale; the tests convert points and rects that way before sampling.
    return panel.createComponentSnapshot(area, true, shippedLayout().assetScale);
}

// The brightest of the 3 x 3 pixels round a point, so a thin line is not missed by rounding.
float brightness(const juce::Image& image, juce::Point<float> p)
{
    float most = 0.0f;

    // For p = (10.4, 20.6) the pixels sampled are x 9 to 11 and y 20 to 22.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            most = juce::jmax(most, image.getPixelAt(juce::roundToInt(p.x) + dx, juce::roundToInt(p.y) + dy)
                                        .getPerceivedBrightness());

    return most;
}

// Mean absolute difference of two same-sized pictures over an area (in their pixels).
float difference(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Clipping to a's bounds keeps every getPixelAt inside both images, since callers pass
    // same-sized pictures.
    area = area.getIntersection(a.getBounds());
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pa = a.getPixelAt(x, y), pb = b.getPixelAt(x, y);
            sum += std::abs(pa.getFloatRed() - pb.getFloatRed()) +
                   std::abs(pa.getFloatGreen() - pb.getFloatGreen()) +
                   std::abs(pa.getFloatBlue() - pb.getFloatBlue());
        }

    // Dividing by three channels times the pixel count keeps the result between 0 and 1. An area
    // with nothing left after clipping gives 0 instead of a division by zero.
    return area.isEmpty() ? 0.0f : static_cast<float>(sum / (3.0 * area.getWidth() * area.getHeight()));
}

class FaceplateRenderingTest : public ::testing::Test
{
protected:
    // The lookup result is dereferenced, so the id must name a parameter that host.parameters
    // declares.
    juce::RangedAudioParameter& param(const juce::String& id) { return *host.parameters.getParameter(id); }

    ParameterHost host;
    Panel panel;
};

TEST_F(FaceplateRenderingTest, KnobPointsAtItsValueAndLightsTheNearestPrintedValue)
{
    struct Case
    {
        const char* id;
        float proportion; // of the parameter's normalised range
    };

    // Covers both ends and several middle positions of lowFreq, plus single positions on other
    // knobs.
    const Case cases[] = {
        {ParamIds::lowFreq, 0.0f},       {ParamIds::lowFreq, 0.25f},  {ParamIds::lowFreq, 0.5f},
        {ParamIds::lowFreq, 0.8f},       {ParamIds::lowFreq, 1.0f},   {ParamIds::highCut, 0.0f},
        {ParamIds::highCut, 0.5f},       {ParamIds::inputGain, 0.5f}, {ParamIds::compressorRatio, 0.3f},
        {ParamIds::compressorMix, 1.0f}, {ParamIds::tapeMix, 0.75f},
    };

    for (const auto& c : cases)
    {
        // For lowFreq at 0.25 the name is knob_lowFreq_25.
        const auto name =
            juce::String("knob_") + c.id + "_" + juce::String(juce::roundToInt(c.proportion * 100));
        SCOPED_TRACE(name);
        const auto& entry = knobLayout(c.id);
        auto& p = param(c.id);
        FaceplateKnob knob(entry, p, capImageFor(entry.colour), resourceImage("cap_light_png"),
                           resourceImage("panel_lit_png"), shippedLayout().assetScale);
        // The attachment ties the knob to the parameter, so setting the parameter on the next line
        // moves the knob.
        juce::AudioProcessorValueTreeState::SliderAttachment attachment(host.parameters, c.id, knob);
        p.setValueNotifyingHost(c.proportion);
        panel.addAndMakeVisible(knob);

        const auto area = knob.getBounds();
        const auto picture = snapshot(panel, area);
        writeSnapshot(picture, name);

        // Removing the knob leaves the bare panel over the same area, the baseline for deciding
        // which labels changed.
        panel.removeChildComponent(&knob);
        const auto bare = snapshot(panel, area);

        // The cap's cream pointer is the brightest thing on it: compare a point on the pointer
        // with the point opposite, across the cap's centre.
        const auto angle = juce::degreesToRadians(static_cast<float>(knob.capAngleDegrees()));
        const auto s = shippedLayout().assetScale;
        // getLocalCentre is relative to the knob, which matches the snapshot's origin because area
        // is the knob's bounds.
        const auto c0 = knob.getLocalCentre() * s;
        // The pointer is sampled at 0.6 of the cap's half width. For scale 0.64 and assetScale 2
        // that is 0.6 * 44 * 0.64 * 2, about 33.8 pixels from the centre.
        const auto reach = 0.6f * 44.0f * entry.scale * s;
        // Angle 0 points up and positive angles turn clockwise, hence sin for x and minus cos for
        // y in screen coordinates.
        const juce::Point<float> along(std::sin(angle), -std::cos(angle));
        // The cap sweeps 270 degrees centred on straight up: proportion 0 gives -135, 0.5 gives 0
        // and 1 gives 135. A reversed knob mirrors this, so 0.25 gives 67.5.
        const auto expectedAngle = 270.0f * (entry.reversed ? 1.0f - c.proportion : c.proportion) - 135.0f;
        EXPECT_NEAR(knob.capAngleDegrees(), expectedAngle, 0.01);
        EXPECT_GT(brightness(picture, c0 + along * reach), brightness(picture, c0 - along * reach) + 0.2f);

        // The lit value is the one nearest the pointer; the others are as printed.
        if (entry.labels.size() >= 2)
        {
            // The comparison is strict, so when two labels are equally near the scale position,
            // the lower index wins.
            size_t nearest = 0;

            for (size_t i = 0; i < entry.labels.size(); ++i)
                if (std::abs(knob.labelValue(static_cast<int>(i)) - knob.scaleProportion()) <
                    std::abs(knob.labelValue(static_cast<int>(nearest)) - knob.scaleProportion()))
                    nearest = i;

            for (size_t i = 0; i < entry.labels.size(); ++i)
            {
                // Labels are in panel coordinates; subtracting the knob's position and scaling by
                // s puts them in snapshot pixels.
                const auto box = ((entry.labels[i] - area.getPosition().toFloat()) * s).toNearestInt();
                const auto changed = difference(picture, bare, box);

                const auto capArea =
                    juce::Rectangle<float>(2 * 44 * entry.scale * s, 2 * 44 * entry.scale * s).withCentre(c0);

                // Unlit labels under the cap are skipped, because the cap itself changes those
                // pixels whether or not the label lights.
                if (i == nearest)
                {
                    EXPECT_GT(changed, 0.03f) << "label " << i << " should be lit";
                }
                else if (!box.intersects(capArea.toNearestInt()))
                {
                    EXPECT_LT(changed, 0.01f) << "label " << i << " should be as printed";
                }
            }
        }
    }
}

TEST_F(FaceplateRenderingTest, DynamicGainKnobShowsTheThreshScale)
{
    const juce::String id = ParamIds::lowMidGain;
    const auto& entry = knobLayout(id);
    FaceplateKnob knob(entry, param(id), capImageFor(entry.colour), resourceImage("cap_light_png"),
                       resourceImage("panel_lit_png"), shippedLayout().assetScale);
    juce::AudioProcessorValueTreeState::SliderAttachment attachment(host.parameters, id, knob);
    auto& threshold = param(ParamIds::lowMidDynamicThreshold);
    knob.setAlternateParameter(&threshold);
    knob.setFaceImages(1, resourceImage("panel_alt_png"), resourceImage("panel_lit_alt_png"));
    threshold.setValueNotifyingHost(0.25f); // -24 dB
    panel.addAndMakeVisible(knob);
    const auto area = knob.getBounds();

    const auto gainFace = snapshot(panel, area);
    writeSnapshot(gainFace, "knob_lowMidGain_gain_face");
    knob.setAlternateEngaged(true);
    knob.setDisplayFace(1);
    const auto threshFace = snapshot(panel, area);
    writeSnapshot(threshFace, "knob_lowMidGain_thresh_face");

    // -67.5 is 270 * 0.25 - 135, the same mapping as the first test applied to the threshold, so
    // once engaged the cap follows the alternate parameter.
    EXPECT_NEAR(knob.capAngleDegrees(), -67.5, 0.01) << "the cap shows the threshold";
    const auto s = shippedLayout().assetScale;

    // Only patches inside the knob's bounds can be sampled, since both snapshots cover just that
    // area.
    for (const auto& patch : entry.faces[0]->patches)
        if (area.toFloat().contains(patch))
        {
            const auto box = ((patch - area.getPosition().toFloat()) * s).toNearestInt();
            // Patches under the cap are hidden by it; the name plate below the knob is not.
            if (patch.getY() > entry.centre.y + 40.0f)
            {
                // The name plate must change by more than 0.02 on average when face 1 replaces the
                // gain face.
                EXPECT_GT(difference(gainFace, threshFace, box), 0.02f);
            }
        }
}

TEST_F(FaceplateRenderingTest, SwitchFramesFollowTheLever)
{
    for (const auto& slotEntry : shippedLayout().switches)
    {
        // A slot wider than it is tall is horizontal; a square slot counts as vertical.
        const auto horizontal = slotEntry.rect.getWidth() > slotEntry.rect.getHeight();
        // The component extends 40 units around the slot, rounded out to whole units, and setSlot
        // takes the slot relative to that component.
        const auto bounds = slotEntry.rect.expanded(40.0f).getSmallestIntegerContainer();
        ChromeSwitch lever;
        lever.setBounds(bounds);
        lever.setSlot(slotEntry.rect - bounds.getPosition().toFloat());
        lever.setStrip(resourceImage(horizontal ? "toggle_horizontal_png" : "toggle_vertical_png"));
        panel.addAndMakeVisible(lever);

        std::vector<juce::Point<float>> centroids;
        // Hiding the lever instead of removing it gives the bare panel while keeping its slot and
        // strip settings.
        const auto bare = [&]
        {
            lever.setVisible(false);
            auto image = snapshot(panel, bounds);
            lever.setVisible(true);
            return image;
        }();

        // Positions -1, 0 and 1 are off, middle and on, taken in that order, so centroids[0] to
        // centroids[2] follow it.
        for (const auto& [position, state] :
             {std::pair{-1.0f, "off"}, std::pair{0.0f, "middle"}, std::pair{1.0f, "on"}})
        {
            lever.setLeverPosition(position);
            const auto picture = snapshot(panel, bounds);
            writeSnapshot(picture, "switch_" + slotEntry.param + "_" + state);

            // Where the picture differs from the bare panel: the lever and its shadow.
            juce::Point<double> sum;
            double weight = 0.0;

            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                {
                    const auto d = std::abs(picture.getPixelAt(x, y).getPerceivedBrightness() -
                                            bare.getPixelAt(x, y).getPerceivedBrightness());
                    // Each pixel is weighted by its brightness change, so a pixel that changed by
                    // 0.5 counts half as much as one that changed by 1.
                    sum += juce::Point<double>(x, y) * static_cast<double>(d);
                    weight += d;
                }

            // A total change of 100 or less means the lever barely drew and the centroid would be
            // noise; the assertion ends the whole test.
            ASSERT_GT(weight, 100.0);
            centroids.push_back((sum / weight).toFloat());
        }

        // The lever leans towards its "on" end: right for a horizontal slot, down for a vertical one.
        const auto along = [&](juce::Point<float> p) { return horizontal ? p.x : p.y; };
        SCOPED_TRACE(slotEntry.param);
        // Each step must move the centroid by more than 4 snapshot pixels along the slot.
        EXPECT_LT(along(centroids[0]) + 4.0f, along(centroids[1]));
        EXPECT_LT(along(centroids[1]) + 4.0f, along(centroids[2]));
        panel.removeChildComponent(&lever);
    }
}

TEST_F(FaceplateRenderingTest, InButtonGlowsOnlyWhenOnAndPowered)
{
    struct Look
    {
        bool on;
        float power;
        const char* name;
    };

    // The first button in the shipped layout serves for every look.
    const auto rect = shippedLayout().buttons.front().rect;
    // The 14-unit margin keeps the glow outside the bezel inside the snapshot.
    const auto bounds = rect.expanded(14.0f).getSmallestIntegerContainer();
    std::map<juce::String, juce::Image> pictures;

    // Each look gets a new button, so no toggle or power state carries over between snapshots.
    for (const auto& look : {Look{true, 1.0f, "on"}, Look{false, 1.0f, "off"}, Look{true, 0.0f, "on_power0"},
                             Look{true, 0.5f, "on_power50"}})
    {
        InButton button;
        button.setBounds(bounds);
        button.setButtonRect(rect - bounds.getPosition().toFloat());
        button.setToggleState(look.on, juce::dontSendNotification);
        button.setPower(look.power);
        panel.addAndMakeVisible(button);
        pictures[look.name] = snapshot(panel, bounds);
        writeSnapshot(pictures[look.name], juce::String("inbutton_") + look.name);
        panel.removeChildComponent(&button);
    }

    // A 28-pixel lamp like the meter source button's, scaled down by u = 0.7.
    {
        InButton small;
        small.setBounds(bounds);
        // A 28-unit square centred in the same bounds. This snapshot is only written for a look by
        // eye, not checked.
        small.setButtonRect(juce::Rectangle<float>(28.0f, 28.0f)
                                .withCentre(bounds.getCentre().toFloat() - bounds.getPosition().toFloat()));
        small.setToggleState(true, juce::dontSendNotification);
        panel.addAndMakeVisible(small);
        writeSnapshot(snapshot(panel, bounds), "inbutton_28_on");
        panel.removeChildComponent(&small);
    }

    const auto s = shippedLayout().assetScale;
    // The button rect's centre, in snapshot pixels.
    const auto capCentre = (rect.getCentre() - bounds.getPosition().toFloat()) * s;
    const auto& on = pictures["on"];
    const auto& off = pictures["off"];

    // With power 0 the on button must match the off picture exactly, so an unpowered lamp adds
    // nothing.
    EXPECT_EQ(difference(pictures["on_power0"], off, off.getBounds()), 0.0f) << "no supply, no lamp";
    EXPECT_GT(
        on.getPixelAt(juce::roundToInt(capCentre.x), juce::roundToInt(capCentre.y)).getPerceivedBrightness(),
        0.6f);
    EXPECT_LT(
        off.getPixelAt(juce::roundToInt(capCentre.x), juce::roundToInt(capCentre.y)).getPerceivedBrightness(),
        0.3f);

    // The glow reaches past the bezel; half the supply gives a dimmer lamp.
    const auto outside = juce::Point<float>(capCentre.x, (rect.getY() - bounds.getY() - 4.0f) * s);
    EXPECT_GT(on.getPixelAt(juce::roundToInt(outside.x), juce::roundToInt(outside.y)).getFloatBlue(),
              off.getPixelAt(juce::roundToInt(outside.x), juce::roundToInt(outside.y)).getFloatBlue() +
                  0.05f);
    // Power 0.5 must fall strictly between off and full on at the cap centre.
    const auto half = pictures["on_power50"];
    EXPECT_LT(brightness(half, capCentre), brightness(on, capCentre));
    EXPECT_GT(brightness(half, capCentre), brightness(off, capCentre));
}

TEST_F(FaceplateRenderingTest, PrintedLegendInAmber)
{
    const auto font = findNamedResource("ArchivoNarrowBold_ttf");
    ASSERT_TRUE(font.has_value());
    // The assertion above stops the test before an empty optional could be dereferenced here.
    PrintedLegend legend("SERIAL RLX00072", juce::Typeface::createSystemTypefaceFor(
                                                font->data, static_cast<size_t>(font->size)));
    legend.setBounds(60, 690, 240, 18);
    panel.addAndMakeVisible(legend);
    // The snapshot adds 4 units on each side of the legend's bounds, which are in logical panel
    // coordinates.
    const auto picture = snapshot(panel, legend.getBounds().expanded(4));
    writeSnapshot(picture, "legend_serial");

    // Somewhere the ink is the legend's amber.
    bool amber = false;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt(x, y);
            // Amber here means red above 200, green between 140 and 190, and blue below 100 on 0
            // to 255 channels; one such pixel is enough.
            amber =
                amber || (c.getRed() > 200 && c.getGreen() > 140 && c.getGreen() < 190 && c.getBlue() < 100);
        }

    EXPECT_TRUE(amber);
}
} // namespace
