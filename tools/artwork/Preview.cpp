#include "Preview.h"

#include <cmath>
#include <map>

namespace artwork
{
namespace
{
// Default normalised values of the knob parameters.
double defaultProportion(const juce::String& param)
{
    static const std::map<juce::String, double> defaults{
        {"lowCut", 0.0},
        {"highCut", 0.0},
        {"lowMidFreq", 0.0},
        {"highMidFreq", 0.25},
        {"compressorThreshold", 1.0},
        {"compressorAttack", 0.125},
        {"compressorMakeup", 0.0},
        {"tapeType", 2.0 / 3.0},
        {"tapeSaturation", 0.2},
        {"wowFlutter", 0.25},
        {"tapeMix", 1.0},
        {"highShape", 0.0},
        {"lowMidQ", std::log(2.0) / std::log(7.5)},
        {"highMidQ", std::log(2.0) / std::log(7.5)},
        {"compressorRatio", std::log(4.0 / 1.5) / std::log(20.0 / 1.5)},
        {"compressorMix", 1.0},
        {"limit", 1.0}};

    const auto it = defaults.find(param);
    return it != defaults.end() ? it->second : 0.5;
}

void softDisc(juce::Graphics& g, juce::Point<float> c, float a, float b, float alpha)
{
    juce::ColourGradient gradient(juce::Colours::black.withAlpha(alpha), c,
                                  juce::Colours::black.withAlpha(0.0f), c.translated(b, 0), true);
    gradient.addColour(a / b, juce::Colours::black.withAlpha(alpha));
    gradient.addColour((a + 0.45f * (b - a)) / b, juce::Colours::black.withAlpha(0.35f * alpha));
    g.setGradientFill(gradient);
    g.fillEllipse(juce::Rectangle<float>(2 * b, 2 * b).withCentre(c));
}

void drawKnob(juce::Graphics& g, const KnobArt& knob, const juce::Image& cap, const juce::Image& capLight,
              const juce::Image& lit, const juce::Image& alternate, bool thresh)
{
    const auto& spec = knob.spec;
    const auto s = spec.scale;
    const auto c = spec.centre;
    const auto norm = defaultProportion(spec.param);
    const auto p = spec.reversed ? 1.0 - norm : norm;

    const auto showThresh = thresh && knob.spec.hasThreshFace;

    if (showThresh)
        for (const auto& patch : knob.patches)
        {
            const auto area = pixelRect(storedRect(patch));
            g.setOpacity(1.0f);
            g.drawImageTransformed(
                alternate.getClippedImage(area),
                juce::AffineTransform::translation(area.getPosition().toFloat()).scaled(1.0f / assetScale));
        }

    // The lit value nearest to the setting (none while a face is forced).
    if (!knob.values.empty() && !showThresh)
    {
        size_t best = 0;
        double bestDistance = 1.0e9;

        for (size_t i = 0; i < knob.values.size(); ++i)
        {
            const auto centre = storedRect(knob.values[i].bounds).getCentre();
            const auto angle = juce::radiansToDegrees(std::atan2(centre.x - c.x, -(centre.y - c.y)));
            const auto v = juce::jlimit(0.0, 1.0, (angle + 135.0) / 270.0);

            if (std::abs(v - p) < bestDistance)
            {
                bestDistance = std::abs(v - p);
                best = i;
            }
        }

        const auto area = pixelRect(storedRect(knob.values[best].bounds).expanded(2.0f));
        g.setOpacity(1.0f);
        g.drawImageTransformed(
            lit.getClippedImage(area),
            juce::AffineTransform::translation(area.getPosition().toFloat()).scaled(1.0f / assetScale));
    }

    softDisc(g, c + juce::Point<float>(3.5f * s, 10.0f * s), 29.6f * s, 59.2f * s, 0.5f);
    softDisc(g, c + juce::Point<float>(0.5f * s, 2.0f * s), 35.15f * s, 42.18f * s, 0.65f);

    g.setOpacity(1.0f);
    const auto angle = juce::degreesToRadians(static_cast<float>(knobAngle(p)));
    const auto k = s / assetScale;
    g.drawImageTransformed(cap,
                           juce::AffineTransform::translation(-cap.getWidth() * 0.5f, -cap.getHeight() * 0.5f)
                               .scaled(k)
                               .rotated(angle)
                               .translated(c));

    // Rim light peaking at the upper left.
    for (const auto& [radius, stroke, alpha] :
         {std::tuple{44.0f * s - 0.6f, 1.0f, 0.14f}, std::tuple{36.1f * s, 1.3f * s, 0.24f}})
        for (int seg = 0; seg < 18; ++seg)
        {
            const auto a0 = -115.0f + seg * (140.0f / 18.0f), a1 = a0 + 140.0f / 18.0f;
            const auto m = 0.5f * (a0 + a1);
            const auto w = std::cos(juce::degreesToRadians((m + 45.0f) * 90.0f / 70.0f));
            const auto strength =
                alpha * std::max(0.0f, w * w) * (std::abs(m + 45.0f) <= 70.0f ? 1.0f : 0.0f);
            juce::Path arc;
            arc.addCentredArc(c.x, c.y, radius, radius, 0.0f, juce::degreesToRadians(a0),
                              juce::degreesToRadians(a1), true);
            g.setColour(juce::Colours::white.withAlpha(strength));
            g.strokePath(arc, juce::PathStrokeType(stroke));
        }

    g.setOpacity(1.0f); // images take the context's opacity, left at the last rim segment's
    g.drawImageTransformed(capLight, juce::AffineTransform::translation(-capLight.getWidth() * 0.5f,
                                                                        -capLight.getHeight() * 0.5f)
                                         .scaled(k)
                                         .translated(c));
}

void drawInButton(juce::Graphics& g, juce::Rectangle<float> r, bool on)
{
    const auto u = juce::jlimit(0.3f, 1.0f, r.getWidth() / 40.0f);

    if (on)
        juce::DropShadow(juce::Colour(0x50a5ff).withAlpha(0.65f), juce::roundToInt(16 * u), {})
            .drawForPath(g,
                         [&]
                         {
                             juce::Path p;
                             p.addRoundedRectangle(r.expanded(5 * u), 10 * u);
                             return p;
                         }());

    g.setColour(juce::Colour(0xffaeb4bd));
    g.fillRoundedRectangle(r, 5 * u);
    const auto capRect = r.reduced(2 * u);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff37486a), capRect.getTopLeft(),
                                           juce::Colour(0xff1c293f), capRect.getBottomLeft(), false));
    g.fillRoundedRectangle(capRect, 3 * u);

    if (on)
    {
        juce::ColourGradient lamp(juce::Colour(0xffdcf2ff), capRect.getCentreX(),
                                  capRect.getY() + 0.4f * capRect.getHeight(), juce::Colour(0xff1b5fd0),
                                  capRect.getRight(), capRect.getBottom(), true);
        lamp.addColour(0.5, juce::Colour(0xff4aa3ff));
        g.setGradientFill(lamp);
        g.fillRoundedRectangle(capRect, 3 * u);

        for (int i = 0; i < 6; ++i)
        {
            g.setColour(juce::Colours::white.withAlpha(0.224f * std::pow(1.0f - i / 6.0f, 2.0f)));
            g.drawRoundedRectangle(capRect.reduced(u * i + 0.5f), std::max(0.5f, 3 * u - u * i), u);
        }
    }
}

void drawNeedle(juce::Graphics& g, const MeterSpec& m, double degrees, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(m.face, static_cast<float>(m.cornerRadius));
    g.reduceClipRegion(clip);
    g.setColour(colour);
    const auto tip = polar(m.pivot, static_cast<float>(m.needleLength), degrees);
    g.drawLine({m.pivot, tip}, static_cast<float>(m.needleWidth));
    g.setColour(juce::Colour(0xff2b261a));
    g.fillEllipse(
        juce::Rectangle<float>(2.0f * static_cast<float>(m.hubRadius), 2.0f * static_cast<float>(m.hubRadius))
            .withCentre(m.pivot));
}
} // namespace

juce::Image renderPreview(const Scene& scene, const Typesetter& type, const PreviewInputs& in,
                          bool threshFaces)
{
    juce::Image image(juce::Image::RGB, panelPixelsWide, panelPixelsHigh, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImageAt(in.panel, 0, 0);
    g.addTransform(juce::AffineTransform::scale(assetScale));

    for (const auto& knob : scene.knobs)
    {
        const auto& colour = knob.spec.colour;
        const auto& cap = colour == "red"         ? in.capRed
                          : colour == "blue"      ? in.capBlue
                          : colour == "knurl"     ? in.capKnurl
                          : colour == "knurlBlue" ? in.capKnurlBlue
                                                  : in.capDark;
        drawKnob(g, knob, cap, in.capLight, in.lit, in.alternate, threshFaces);
    }

    for (const auto& s : scene.switches)
    {
        const auto horizontal = s.rect.getWidth() > s.rect.getHeight();
        const auto on =
            s.param == "transientPosition"; // Post; MU and power on have their levers at the off end
        const auto& strip = horizontal ? in.toggleHorizontal : in.toggleVertical;
        const auto side = strip.getHeight();
        const auto frame = on ? strip.getWidth() / side - 1 : 0;
        const auto size = side * 0.45f;
        const auto cell = strip.getClippedImage({frame * side, 0, side, side});
        g.setOpacity(1.0f); // images take the context's opacity
        const auto k = size / static_cast<float>(side);
        g.drawImageTransformed(cell, juce::AffineTransform::translation(-side * 0.5f, -side * 0.5f)
                                         .scaled(k)
                                         .translated(s.rect.getCentre()));
    }

    for (const auto& b : scene.buttons)
        drawInButton(g, b.rect, true);

    const auto& gr = scene.reductionMeter.rect;
    const auto sourceX = gr.getRight(), sourceW = scene.outputMeter.rect.getX() - sourceX;
    drawInButton(
        g, {sourceX + sourceW / 2.0f - 14.0f, scene.outputMeter.rect.getY() + 52.0f + 36.0f, 28.0f, 28.0f},
        false);

    const auto amber = juce::Colour(0xffe8a83f);
    g.setColour(amber);
    g.setFont(juce::Font(juce::FontOptions(type.typeface()).withPointHeight(12.0f).withKerningFactor(0.28f)));
    g.drawText("SERIAL RLX00072", juce::Rectangle<float>(74, 71, 300, 20), juce::Justification::centredLeft,
               false);

    const auto small =
        juce::Font(juce::FontOptions(type.typeface()).withHeight(10.0f).withKerningFactor(0.16f));
    const auto big =
        juce::Font(juce::FontOptions(type.typeface()).withHeight(13.0f).withKerningFactor(0.12f));
    g.setFont(small);
    g.drawText("METER", juce::Rectangle<float>(sourceX, 73, sourceW, 12), juce::Justification::centred,
               false);
    g.setFont(big);
    g.drawText("IN  |  OUT", juce::Rectangle<float>(sourceX, 86, sourceW, 16), juce::Justification::centred,
               false);

    // Needles at rest (gain reduction 0 dB, the VU needle 2 % below its stop), or, in the dynamic
    // picture, under signal: 4 dB of compression, 12 dB of limiting and 0 VU, to check that they
    // land on their printed marks.
    const auto& rm = scene.reductionMeter;
    const auto& om = scene.outputMeter;
    drawNeedle(g, rm, threshFaces ? reductionAngle(rm, 12.0) : rm.sweepStart, juce::Colour(0xff2f6fb8));
    drawNeedle(g, rm, threshFaces ? reductionAngle(rm, 4.0) : rm.sweepStart, juce::Colour(0xffb3261e));
    drawNeedle(g, om, threshFaces ? vuAngle(om, 0.0) : om.sweepStart - 0.02 * (om.sweepEnd - om.sweepStart),
               juce::Colour(0xffb3261e));

    // The editor's light over the faceplate.
    const auto w = designWidth, h = designHeight;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x13ffe2b0), 0.5f * w, -0.15f * h,
                                           juce::Colour(0x00ffe2b0), 0.5f * w + 0.48f * w, -0.15f * h, true));
    g.fillRect(0.0f, 0.0f, w, h);
    juce::ColourGradient vignette(juce::Colours::black.withAlpha(0.0f), 0.5f * w, 0.38f * h,
                                  juce::Colour(0x6b000000), 0.5f * w + 0.62f * w, 0.38f * h, true);
    vignette.addColour(0.55, juce::Colour(0x0d000000));
    g.setGradientFill(vignette);
    g.fillRect(0.0f, 0.0f, w, h);
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.0f), 0.0f, 0.72f * h,
                                           juce::Colour(0x38000000), 0.0f, h, false));
    g.fillRect(0.0f, 0.0f, w, h);
    return image;
}
} // namespace artwork
