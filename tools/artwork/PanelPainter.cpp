// The panel painter's base: the brushed and painted metal, the shadows and recesses of the parts,
// the nameplate, the meters and the screws, painted once into the canvas every variant shares;
// and the rendering of a variant's pixels. The ink and the finish are in PanelInkAndFinish.cpp.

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

constexpr float earWidth = 56.0f; // rack ears at both ends, in logical pixels

const Rgb paintColour{0.222f, 0.262f, 0.297f};

juce::Rectangle<float> nameplateRect()
{
    return {72.0f, 13.0f, 332.0f, 47.0f};
}

struct ScrewPlace
{
    juce::Point<float> centre;
    float size; // head radius in logical pixels
    bool rackScrew;
};

std::vector<ScrewPlace> screwPlaces()
{
    const auto plate = nameplateRect();
    return {{{28.0f, 62.0f}, 6.6f, true},
            {{28.0f, 658.0f}, 6.6f, true},
            {{designWidth - 28.0f, 62.0f}, 6.6f, true},
            {{designWidth - 28.0f, 658.0f}, 6.6f, true},
            {{plate.getX() + 9.5f, plate.getCentreY()}, 3.4f, false},
            {{plate.getRight() - 9.5f, plate.getCentreY()}, 3.4f, false}};
}

// Horizontal streaks of brushed metal: noise smeared along x, scaled to unit deviation.
Plane streaks(int radius, std::uint32_t seed)
{
    Plane p(W, H);

    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                       p.at(x, y) = hashUnit(x, y, seed) - 0.5f;
               });

    blurHorizontal(p, radius, 2);
    double sum = 0, sumSq = 0;

    for (auto v : p.values)
    {
        sum += v;
        sumSq += static_cast<double>(v) * v;
    }

    const auto n = static_cast<double>(p.values.size());
    const auto mean = static_cast<float>(sum / n);
    const auto deviation =
        static_cast<float>(std::sqrt(std::max(1.0e-12, sumSq / n - (sum / n) * (sum / n))));

    for (auto& v : p.values)
        v = (v - mean) / deviation;

    return p;
}
} // namespace

PanelPainter::PanelPainter(const Scene& s, const Typesetter& t) : scene(s), type(t), base(W, H) {}

juce::Image PanelPainter::render(Variant v) const
{
    juce::Image image(juce::Image::RGB, W, H, false, juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                       data.setPixelColour(x, y, finalPixel(x, y, v));
               });

    return image;
}

Plane PanelPainter::mask(const std::function<void(juce::Graphics&)>& fn) const
{
    return drawMask(W, H, S, fn);
}

void PanelPainter::paintMetal()
{
    const auto coarse = streaks(110, 31u);
    const auto fine = streaks(14, 37u);

    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                   {
                       const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
                       const auto mottle = fractalNoise(fx / 430.0f, fy / 430.0f, 4, 101u) - 0.5f;
                       const auto peel = fractalNoise(fx / 4.5f, fy / 4.5f, 2, 202u) - 0.5f;
                       const auto grain = hashUnit(x, y, 303u) - 0.5f;
                       const auto hue = fractalNoise(fx / 900.0f, fy / 900.0f, 3, 404u) - 0.5f;
                       auto v = 1.0f + 0.11f * mottle + 0.045f * peel + 0.011f * coarse.at(x, y) +
                                0.007f * fine.at(x, y) + 0.03f * grain;

                       const auto lx = fx / static_cast<float>(W);
                       const auto onEar = lx < earWidth / designWidth || lx > 1.0f - earWidth / designWidth;

                       if (onEar)
                           v *= 0.955f + 0.006f * coarse.at(x, y);

                       auto c = paintColour * v;
                       c.b *= 1.0f + 0.05f * hue;
                       c.r *= 1.0f - 0.03f * hue;
                       base.at(x, y) = c;
                   }
               });

    // Seams between the ears and the panel, and the rolled edges of the sheet.
    const auto seam = [&](float logicalX)
    {
        const auto px = static_cast<int>(std::lround(logicalX * S));

        for (int y = 0; y < H; ++y)
        {
            base.at(px - 1, y) = base.at(px - 1, y) * 0.55f;
            base.at(px, y) = base.at(px, y) * 0.3f;
            base.at(px + 1, y) = base.at(px + 1, y) * 0.62f;
            base.at(px + 2, y) = base.at(px + 2, y) * 1.18f;
        }
    };
    seam(earWidth);
    seam(designWidth - earWidth);

    forEachRow(
        H,
        [&](int y)
        {
            for (int x = 0; x < W; ++x)
            {
                const auto dTop = static_cast<float>(y), dBottom = static_cast<float>(H - 1 - y);
                const auto dLeft = static_cast<float>(x), dRight = static_cast<float>(W - 1 - x);
                auto k = 1.0f;
                k += 0.35f * (1.0f - smoothStep(0.0f, 3.0f, dTop)) +
                     0.18f * (1.0f - smoothStep(0.0f, 3.0f, dLeft));
                k -= 0.45f * (1.0f - smoothStep(0.0f, 4.0f, dBottom)) +
                     0.3f * (1.0f - smoothStep(0.0f, 3.0f, dRight));

                // Handled edges: the paint is rubbed lighter, and chipped here and there down to the steel.
                const auto edge = std::min({dTop, dBottom, dLeft, dRight});
                const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
                const auto rub =
                    (1.0f - smoothStep(0.0f, 40.0f, edge)) * fractalNoise(fx / 30.0f, fy / 30.0f, 3, 504u);
                const auto chipNoise = fractalNoise(fx / 11.0f, fy / 11.0f, 4, 505u) +
                                       0.045f * (1.0f - smoothStep(0.0f, 8.0f, edge));
                const auto chip =
                    smoothStep(0.76f, 0.79f, chipNoise) * (1.0f - smoothStep(4.0f, 12.0f, edge));
                const auto rim = smoothStep(0.73f, 0.76f, chipNoise) * (1.0f - chip) *
                                 (1.0f - smoothStep(4.0f, 12.0f, edge));
                auto c = base.at(x, y) * (k * (1.0f + 0.09f * rub) * (1.0f - 0.35f * rim));
                c = mix(c, Rgb{0.46f, 0.48f, 0.5f} * (0.9f + 0.25f * (hashUnit(x, y, 606u) - 0.5f)), chip);
                base.at(x, y) = c;
            }
        });
}

void PanelPainter::paintShadows()
{
    const auto casters = [&](juce::Graphics& g)
    {
        g.fillPath(meterBezel(scene.reductionMeter));
        g.fillPath(meterBezel(scene.outputMeter));
        g.fillRoundedRectangle(nameplateRect(), 3.0f);
    };

    auto wide = mask(casters);
    blur(wide, 7.0f);
    darken(base, shifted(wide, 5, 10), 0.5f);

    auto contact = mask(casters);
    blur(contact, 1.6f);
    darken(base, shifted(contact, 1, 2), 0.45f);
}

void PanelPainter::paintRecesses()
{
    // Square holes the lit buttons sit in: the lamp's bezel covers the middle, a dark gap and the
    // lip of the panel remain.
    std::vector<juce::Rectangle<float>> holes;

    for (const auto& b : scene.buttons)
        holes.push_back(b.rect);

    // The meter source lamp between the meters (28 x 28, centred in the gap, 36 below its top).
    const auto& gr = scene.reductionMeter.rect;
    const auto sourceX = gr.getRight(), sourceW = scene.outputMeter.rect.getX() - sourceX;
    holes.push_back(
        {sourceX + sourceW / 2.0f - 14.0f, scene.outputMeter.rect.getY() + 52.0f + 36.0f, 28.0f, 28.0f});

    const auto hole = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& r : holes)
                g.fillRoundedRectangle(r.expanded(2.6f), 6.0f);
        });
    paintThrough(base, hole, {0.028f, 0.031f, 0.035f});

    // Light catches the lower lip of each hole.
    const auto lip = mask(
        [&](juce::Graphics& g)
        {
            for (const auto& r : holes)
            {
                const auto h = r.expanded(2.6f);
                g.fillRect(juce::Rectangle<float>(h.getX() + 4.0f, h.getBottom(), h.getWidth() - 8.0f, 0.7f));
            }
        });
    lighten(base, lip, 0.12f);
}

void PanelPainter::paintNameplate()
{
    const auto plate = nameplateRect();
    const auto plateMask = mask([&](juce::Graphics& g) { g.fillRoundedRectangle(plate, 3.0f); });
    const auto brushed = streaks(160, 41u);
    const auto y0 = plate.getY() * S, y1 = plate.getBottom() * S;

    forEachRow(H,
               [&](int y)
               {
                   const auto ty = (static_cast<float>(y) - y0) / (y1 - y0);

                   for (int x = 0; x < W; ++x)
                   {
                       const auto m = plateMask.at(x, y);

                       if (m <= 0.0f)
                           continue;

                       const auto tx = static_cast<float>(x) / static_cast<float>(W);
                       auto v = 0.69f + 0.07f * (0.5f - ty) + 0.022f * brushed.at(x, y) +
                                0.012f * (hashUnit(x, y, 707u) - 0.5f);
                       v += 0.05f * std::exp(-std::pow((tx - 0.14f) / 0.05f,
                                                       2.0f)); // the soft sheen of brushed metal
                       base.at(x, y) = mix(base.at(x, y), Rgb{v * 0.985f, v, v * 1.015f}, m);
                   }
               });

    // Bevelled edge: light along the top, dark along the bottom.
    const auto edge =
        mask([&](juce::Graphics& g) { g.drawRoundedRectangle(plate.reduced(0.4f), 3.0f, 0.8f); });
    const auto top = mask([&](juce::Graphics& g)
                          { g.fillRect(plate.getX() + 2, plate.getY(), plate.getWidth() - 4, 1.0f); });
    const auto bottom =
        mask([&](juce::Graphics& g)
             { g.fillRect(plate.getX() + 2, plate.getBottom() - 1.0f, plate.getWidth() - 4, 1.0f); });
    darken(base, edge, 0.25f);
    lighten(base, top, 0.22f);
    darken(base, bottom, 0.45f);

    // Engraved, black-filled lettering and a ruled border.
    juce::Path engraving;
    engraving.addPath(type.centredAt("OLVENMARK", 23.0f, {plate.getCentreX(), plate.getY() + 19.0f}, 0.3f));
    engraving.addPath(
        type.centredAt("CHANNEL STRIP", 8.6f, {plate.getCentreX(), plate.getY() + 37.5f}, 0.55f));
    juce::Path rule;
    rule.addRoundedRectangle(plate.reduced(21.0f, 4.0f), 2.0f);
    juce::Path ruleStroke;
    juce::PathStrokeType(0.7f).createStrokedPath(ruleStroke, rule);
    engraving.addPath(ruleStroke);

    const auto cut = mask([&](juce::Graphics& g) { g.fillPath(engraving); });
    const auto lipLight = shifted(cut, 0, 1);
    lighten(base, lipLight, 0.16f);
    paintThrough(base, cut, {0.045f, 0.045f, 0.05f}, 0.96f);
}

void PanelPainter::composite(const juce::Image& overlay)
{
    const juce::Image::BitmapData data(overlay, juce::Image::BitmapData::readOnly);

    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                   {
                       const auto c = data.getPixelColour(x, y);

                       if (c.getAlpha() > 0)
                           base.at(x, y) = mix(base.at(x, y), rgb(c), c.getFloatAlpha());
                   }
               });
}

void PanelPainter::compositeCanvas(const Canvas& c, int left, int top)
{
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
            const auto px = left + x, py = top + y;

            if (px < 0 || py < 0 || px >= W || py >= H)
                continue;

            const auto a = c.alpha[static_cast<size_t>(y * c.width + x)];

            if (a > 0)
                base.at(px, py) = mix(base.at(px, py), c.at(x, y), a);
        }
}

void PanelPainter::paintMeters()
{
    juce::Image overlay(juce::Image::ARGB, W, H, true, juce::SoftwareImageType());

    {
        juce::Graphics g(overlay);
        g.addTransform(juce::AffineTransform::scale(S));
        drawMeter(g, scene.reductionMeter, type);
        drawMeter(g, scene.outputMeter, type);
    }

    composite(overlay);

    // Paper grain on the printed faces.
    const auto faces = mask(
        [&](juce::Graphics& g)
        {
            for (const auto* m : {&scene.reductionMeter, &scene.outputMeter})
                g.fillRoundedRectangle(m->face, static_cast<float>(m->cornerRadius));
        });

    forEachRow(H,
               [&](int y)
               {
                   for (int x = 0; x < W; ++x)
                       if (const auto m = faces.at(x, y); m > 0)
                       {
                           const auto fibre = fractalNoise(static_cast<float>(x) / 2.2f,
                                                           static_cast<float>(y) / 2.2f, 2, 808u) -
                                              0.5f;
                           const auto blotch = fractalNoise(static_cast<float>(x) / 60.0f,
                                                            static_cast<float>(y) / 60.0f, 3, 809u) -
                                               0.5f;
                           base.at(x, y) = base.at(x, y) * (1.0f + m * (0.035f * fibre + 0.03f * blotch));
                       }
               });
}

void PanelPainter::paintScrews()
{
    Random random(2024u);

    for (const auto& place : screwPlaces())
    {
        const auto head = place.size * S;
        const auto slotAngle = random.range(0.0f, juce::MathConstants<float>::pi);
        const auto ca = std::cos(slotAngle), sa = std::sin(slotAngle);

        if (place.rackScrew)
        {
            // The oval mounting hole of the rack ear, wider than the screw's washer.
            const auto hole = juce::Rectangle<float>(28.0f, 15.0f).withCentre(place.centre);
            const auto holeMask = mask([&](juce::Graphics& g) { g.fillRoundedRectangle(hole, 7.5f); });
            const auto lipMask = mask(
                [&](juce::Graphics& g)
                {
                    juce::Path lip;
                    lip.addCentredArc(hole.getCentreX(), hole.getCentreY(), 14.0f, 7.5f, 0.0f, 1.9f, 4.4f,
                                      true);
                    g.strokePath(lip, juce::PathStrokeType(0.7f));
                });
            paintThrough(base, holeMask, {0.018f, 0.02f, 0.024f}, 0.95f);
            lighten(base, lipMask, 0.1f);
        }

        const auto washer = place.rackScrew ? head * 1.32f : head;
        const auto size = static_cast<int>(std::ceil(washer * 2.0f + 16.0f)) | 1;
        const auto screw = renderSupersampled(
            size, size, 3,
            [=](float x, float y) -> Sample
            {
                const auto r = std::sqrt(x * x + y * y);

                if (r < head)
                {
                    // Domed head, nickel plated, with a slot or cross.
                    const auto k = r / head;
                    const auto dome = place.rackScrew ? 0.75f : 0.45f;
                    const auto n = normalised(
                        {x / head * dome, y / head * dome, std::sqrt(std::max(0.05f, 1.0f - k * k * dome))});
                    auto v = 0.2f + 0.55f * chromeReflection(n);
                    const auto u = x * ca + y * sa, w = -x * sa + y * ca;
                    const auto slotHalf = head * 0.12f;
                    const auto inSlot =
                        (std::abs(w) < slotHalf && std::abs(u) < head * 0.82f) ||
                        (place.rackScrew && std::abs(u) < slotHalf && std::abs(w) < head * 0.62f);

                    if (inSlot)
                        v = 0.06f + 0.1f * smoothStep(-slotHalf, slotHalf, w);

                    v *= 1.0f - 0.5f * smoothStep(head - 1.5f, head, r);
                    return {{v * 0.97f, v * 0.98f, v}, 1.0f};
                }

                if (r < washer)
                {
                    const auto k = (r - head) / std::max(1.0f, washer - head);
                    const auto n = normalised({x / r * 0.6f, y / r * 0.6f, 1.0f});
                    auto v = (0.18f + 0.45f * chromeReflection(n)) * (1.0f - 0.35f * k);
                    return {{v * 0.97f, v * 0.98f, v}, 1.0f};
                }

                // Soft contact shadow, down and to the right.
                const auto sx = x - 1.5f, sy = y - 2.5f;
                const auto d = std::sqrt(sx * sx + sy * sy);
                return {{0, 0, 0}, 0.55f * (1.0f - smoothStep(washer - 1.0f, washer + 5.0f, d))};
            });

        compositeCanvas(screw, static_cast<int>(std::lround(place.centre.x * S)) - size / 2,
                        static_cast<int>(std::lround(place.centre.y * S)) - size / 2);
    }
}
} // namespace artwork
