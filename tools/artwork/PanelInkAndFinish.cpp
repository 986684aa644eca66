// The panel painter's ink and finish: the print laid out as coverage planes (the fixed legends,
// both sets of scales, the printed values and the glow of the lit ones), the light, dust and
// scratches over everything, and the final pixel of a variant from the base and those planes.

#include "PanelPainter.h"

#include "MeterArtwork.h"
#include "Procedural.h"

#include <cmath>

namespace artwork
{
namespace
{
constexpr int W = panelPixelsWide;
constexpr int H = panelPixelsHigh;
constexpr float S = assetScale;

const Rgb inkColour{0.90f, 0.655f, 0.27f};
const Rgb litInkColour{1.0f, 0.955f, 0.83f};
const Rgb litGlowColour{1.0f, 0.78f, 0.35f};
} // namespace

void PanelPainter::prepareInk()
{
    const auto fill = [&](const auto& shapes)
    {
        return [&shapes](juce::Graphics& g)
        {
            for (const auto& s : shapes)
                g.fillPath(s.path);
        };
    };

    staticInk = mask(
        [&](juce::Graphics& g)
        {
            g.fillPath(scene.sectionFrames);

            for (const auto& l : scene.legends)
                g.fillPath(l.path);

            for (const auto& k : scene.knobs)
            {
                if (k.spec.hasThreshFace)
                    continue;

                g.fillPath(k.name.path);
                fill(k.ticks)(g);
            }
        });

    gainScaleInk = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& k : scene.knobs)
                if (k.spec.hasThreshFace)
                {
                    g.fillPath(k.name.path);
                    fill(k.ticks)(g);
                }
        });

    threshScaleInk = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& k : scene.knobs)
                if (k.spec.hasThreshFace)
                {
                    g.fillPath(k.threshName.path);
                    fill(k.threshTicks)(g);
                    fill(k.threshMarks)(g);
                }
        });

    otherValues = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& k : scene.knobs)
                if (!k.spec.hasThreshFace)
                    fill(k.values)(g);
        });

    gainValues = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& k : scene.knobs)
                if (k.spec.hasThreshFace)
                    fill(k.values)(g);
        });

    threshValues = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& k : scene.knobs)
                fill(k.threshValues)(g);
        });

    mainGlow = otherValues;
    for (size_t i = 0; i < mainGlow.values.size(); ++i)
        mainGlow.values[i] = std::min(1.0f, mainGlow.values[i] + gainValues.values[i]);
    blur(mainGlow, 1.3f);

    threshGlow = threshValues;
    blur(threshGlow, 1.3f);

    // Screen-printed ink: not quite even, thinner where the panel has been handled.
    inkOpacity = Plane(W, H);
    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                   {
                       const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
                       const auto wear =
                           smoothStep(0.7f, 0.86f, fractalNoise(fx / 13.0f, fy / 13.0f, 3, 909u));
                       const auto film = fractalNoise(fx / 90.0f, fy / 90.0f, 3, 910u);
                       const auto speck =
                           hashUnit(x, y, 911u) < 0.004f ? 0.6f : 0.0f; // pin holes in the print
                       inkOpacity.at(x, y) = (0.88f + 0.1f * film) * (1.0f - 0.4f * wear) * (1.0f - speck);
                   }
               });
}

void PanelPainter::prepareFinish()
{
    // Light falling on the panel: brighter towards the top and a broad soft hot spot.
    light = Plane(W, H);
    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                   {
                       const auto lx = static_cast<float>(x) / static_cast<float>(W),
                                  ly = static_cast<float>(y) / static_cast<float>(H);
                       const auto hot = std::exp(
                           -(std::pow((lx - 0.36f) / 0.42f, 2.0f) + std::pow((ly + 0.05f) / 0.75f, 2.0f)));
                       const auto grime = fractalNoise(static_cast<float>(x) / 260.0f,
                                                       static_cast<float>(y) / 260.0f, 4, 1111u) -
                                          0.5f;
                       // The semi-gloss paint picks up a soft reflection of the lamp across its upper part.
                       const auto sheen = std::exp(-std::pow((0.8f * lx + 0.55f * ly - 0.42f) / 0.16f, 2.0f));
                       light.at(x, y) =
                           0.9f + 0.16f * hot + 0.05f * sheen - 0.07f * ly - 0.04f * lx + 0.035f * grime;
                   }
               });

    // Smudges where hands have rested: the paint a touch glossier, with faint whorls.
    {
        Random random(313u);

        for (int i = 0; i < 14; ++i)
        {
            const juce::Point<float> c(random.range(0.1f, 0.9f) * W, random.range(0.3f, 0.95f) * H);
            const auto rx = random.range(30.0f, 70.0f), ry = rx * random.range(0.55f, 0.9f);
            const auto angle = random.range(0.0f, 3.14f);
            const auto ca = std::cos(angle), sa = std::sin(angle);
            const auto strength = random.range(0.015f, 0.035f);

            for (int y = std::max(0, static_cast<int>(c.y - rx)); y < std::min(H, static_cast<int>(c.y + rx));
                 ++y)
                for (int x = std::max(0, static_cast<int>(c.x - rx));
                     x < std::min(W, static_cast<int>(c.x + rx)); ++x)
                {
                    const auto dx = static_cast<float>(x) - c.x, dy = static_cast<float>(y) - c.y;
                    const auto u = (dx * ca + dy * sa) / rx, v = (-dx * sa + dy * ca) / ry;
                    const auto d = u * u + v * v;

                    if (d < 1.0f)
                    {
                        const auto whorl =
                            0.5f +
                            0.5f * std::sin(std::sqrt(d) * 60.0f +
                                            3.0f * fractalNoise(static_cast<float>(x) / 20.0f,
                                                                static_cast<float>(y) / 20.0f, 2, 314u));
                        light.at(x, y) += strength * (1.0f - d) * (0.6f + 0.4f * whorl);
                    }
                }
        }
    }

    // Dust specks and a few fibres.
    dust = drawMask(W, H, 1.0f,
                    [](juce::Graphics& g)
                    {
                        Random random(77u);

                        for (int i = 0; i < 2600; ++i)
                        {
                            const auto r = random.range(0.35f, 1.5f) * (random.unit() < 0.05f ? 2.2f : 1.0f);
                            g.setColour(juce::Colours::white.withAlpha(random.range(0.12f, 0.45f)));
                            g.fillEllipse(random.range(0.0f, static_cast<float>(W)),
                                          random.range(0.0f, static_cast<float>(H)), r, r);
                        }

                        for (int i = 0; i < 26; ++i)
                        {
                            juce::Path fibre;
                            juce::Point<float> p(random.range(0.0f, static_cast<float>(W)),
                                                 random.range(0.0f, static_cast<float>(H)));
                            fibre.startNewSubPath(p);
                            auto angle = random.range(0.0f, 6.283f);

                            for (int k = 0; k < 6; ++k)
                            {
                                angle += random.range(-0.7f, 0.7f);
                                p += juce::Point<float>(std::cos(angle), std::sin(angle)) *
                                     random.range(3.0f, 7.0f);
                                fibre.lineTo(p);
                            }

                            g.setColour(juce::Colours::white.withAlpha(random.range(0.15f, 0.35f)));
                            g.strokePath(fibre, juce::PathStrokeType(0.7f));
                        }
                    });

    // Fine scratches, mostly short, mostly light.
    scratches = drawMask(W, H, 1.0f,
                         [](juce::Graphics& g)
                         {
                             Random random(91u);

                             for (int i = 0; i < 210; ++i)
                             {
                                 const juce::Point<float> start(random.range(0.0f, static_cast<float>(W)),
                                                                random.range(0.0f, static_cast<float>(H)));
                                 const auto angle = random.range(0.0f, 6.283f);
                                 const auto length = random.unit() < 0.15f ? random.range(60.0f, 180.0f)
                                                                           : random.range(6.0f, 50.0f);
                                 const auto bend = random.range(-0.15f, 0.15f) * length;
                                 const juce::Point<float> dir(std::cos(angle), std::sin(angle));
                                 const juce::Point<float> normal(-dir.y, dir.x);
                                 juce::Path scratch;
                                 scratch.startNewSubPath(start);
                                 scratch.quadraticTo(start + dir * (length * 0.5f) + normal * bend,
                                                     start + dir * length);
                                 g.setColour(juce::Colours::white.withAlpha(random.range(0.05f, 0.2f)));
                                 g.strokePath(scratch, juce::PathStrokeType(random.range(0.5f, 1.1f)));
                             }
                         });
}

juce::Colour PanelPainter::finalPixel(int x, int y, Variant v) const
{
    auto c = base.at(x, y);
    const auto opacity = inkOpacity.at(x, y);
    const auto tint = 0.95f + 0.1f * (hashUnit(x, y, 1212u) - 0.5f);
    const auto ink = inkColour * tint;

    const auto print = [&](float coverage, Rgb colour)
    {
        if (coverage > 0.0f)
            c = mix(c, colour, coverage * opacity);
    };

    print(staticInk.at(x, y), ink);
    print((v.alternate ? threshScaleInk : gainScaleInk).at(x, y), ink);

    const auto valueInk = v.lit ? litInkColour * tint : ink;
    const auto litOpacity = [&](float coverage)
    { return v.lit ? std::min(1.0f, coverage * 1.1f) : coverage; };

    if (v.alternate)
    {
        print(otherValues.at(x, y), ink);
        print(litOpacity(threshValues.at(x, y)), valueInk);

        if (v.lit)
            c = c + litGlowColour * (0.22f * threshGlow.at(x, y));
    }
    else
    {
        print(litOpacity(std::min(1.0f, otherValues.at(x, y) + gainValues.at(x, y))), valueInk);

        if (v.lit)
            c = c + litGlowColour * (0.22f * mainGlow.at(x, y));
    }

    c = c * light.at(x, y);
    c = c + Rgb{0.72f, 0.72f, 0.7f} * (0.55f * dust.at(x, y)) +
        Rgb{0.6f, 0.62f, 0.64f} * (0.5f * scratches.at(x, y));

    // Film-like grade: shadows lifted slightly towards blue, highlights warmed.
    const auto luma = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    const auto shadow = 1.0f - smoothStep(0.0f, 0.35f, luma), highlight = smoothStep(0.45f, 1.0f, luma);
    c = c + Rgb{-0.004f, 0.0f, 0.012f} * shadow + Rgb{0.02f, 0.008f, -0.015f} * highlight;

    // Sensor grain, a little coloured.
    const auto grain = 0.022f * (hashUnit(x, y, 1313u) - 0.5f);
    c = c + Rgb{grain + 0.006f * (hashUnit(x, y, 1414u) - 0.5f), grain,
                grain + 0.006f * (hashUnit(x, y, 1515u) - 0.5f)};

    const auto toByte = [](float f)
    { return static_cast<juce::uint8>(juce::jlimit(0, 255, static_cast<int>(std::lround(f * 255.0f)))); };
    return juce::Colour(toByte(c.r), toByte(c.g), toByte(c.b));
}
} // namespace artwork
