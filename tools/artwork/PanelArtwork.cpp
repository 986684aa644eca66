// Cutting the painted panel into the files the editor loads: the JPEG of the main variant and the
// three lossless overlays, each confined to its rectangles and faded into the decoded JPEG at its
// edges; and the checks that an overlay differs from the panel only where it should.

#include "PanelArtwork.h"

#include "JpegWriter.h"
#include "PanelPainter.h"

namespace artwork
{
namespace
{
constexpr int W = panelPixelsWide;
constexpr int H = panelPixelsHigh;

// An opaque copy of `lossless` over the union of the rectangles, transparent elsewhere; within two
// pixels of the union's edge it fades to `underneath` (what the editor shows there without it).
juce::Image blendedOverlay(const juce::Image& lossless, const juce::Image& underneath,
                           const std::vector<juce::Rectangle<int>>& rects)
{
    std::vector<juce::uint8> inside(static_cast<size_t>(W * H), 0);

    for (const auto& r : rects)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                inside[static_cast<size_t>(y * W + x)] = 1;

    const auto isInside = [&](int x, int y)
    { return x >= 0 && y >= 0 && x < W && y < H && inside[static_cast<size_t>(y * W + x)] != 0; };

    juce::Image result(juce::Image::ARGB, W, H, true, juce::SoftwareImageType());
    juce::Image::BitmapData out(result, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData a(lossless, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(underneath, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            if (!isInside(x, y))
                continue;

            // Chebyshev distance to the outside, up to 3.
            int depth = 3;

            for (int d = 1; d <= 2 && depth == 3; ++d)
                for (int dy = -d; dy <= d && depth == 3; ++dy)
                    for (int dx = -d; dx <= d; ++dx)
                        if (!isInside(x + dx, y + dy))
                        {
                            depth = d;
                            break;
                        }

            const auto weight = static_cast<float>(depth - 1) / 2.0f;
            const auto c = b.getPixelColour(x, y).interpolatedWith(a.getPixelColour(x, y), weight);
            out.setPixelColour(x, y, c.withAlpha(static_cast<juce::uint8>(255)));
        }

    return result;
}

// The overlay drawn over the panel.
juce::Image flatten(const juce::Image& overlay, const juce::Image& panel)
{
    auto result = panel.createCopy();
    juce::Graphics g(result);
    g.drawImageAt(overlay, 0, 0);
    return result;
}

int differencesOutside(const juce::Image& a, const juce::Image& b,
                       const std::vector<juce::Rectangle<int>>& rects)
{
    juce::RectangleList<int> inside;

    for (const auto& r : rects)
        inside.add(r);

    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    int count = 0;

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (da.getPixelColour(x, y) != db.getPixelColour(x, y) && !inside.containsPoint({x, y}))
                ++count;

    return count;
}
} // namespace

PanelOutput paintPanel(const Scene& scene, const Typesetter& type, int jpegQuality)
{
    PanelPainter painter(scene, type);
    painter.paintBase();
    painter.prepareInk();
    painter.prepareFinish();

    const auto main = painter.render({false, false});
    const auto lit = painter.render({false, true});
    const auto alternate = painter.render({true, false});
    const auto litAlternate = painter.render({true, true});

    PanelOutput out;

    out.backgroundJpeg = encodeJpeg(main, jpegQuality);

    // What the editor will actually show under the overlays.
    juce::MemoryInputStream jpegIn(out.backgroundJpeg, false);
    const auto decoded = juce::JPEGImageFormat().decodeImage(jpegIn).convertedToFormat(juce::Image::RGB);

    std::vector<juce::Rectangle<int>> labelPixels, patchPixels, threshLabelPixels;

    for (const auto& k : scene.knobs)
    {
        for (const auto& v : k.values)
            labelPixels.push_back(pixelRect(storedRect(v.bounds).expanded(2.0f)));

        for (const auto& v : k.threshValues)
            threshLabelPixels.push_back(pixelRect(storedRect(v.bounds).expanded(2.0f)));

        for (const auto& p : k.patches)
            patchPixels.push_back(pixelRect(storedRect(p)));
    }

    // Inside its rectangles an overlay repeats the lossless variant; over its outermost pixels it
    // fades to the decoded JPEG so that no seam shows where it meets the panel.
    out.lit = blendedOverlay(lit, decoded, labelPixels);
    out.alternate = blendedOverlay(alternate, decoded, patchPixels);
    const auto onScreenAlternate = flatten(out.alternate, decoded);
    out.litAlternate = blendedOverlay(litAlternate, onScreenAlternate, threshLabelPixels);
    out.alternateDifferencesOutsidePatches = differencesOutside(alternate, main, patchPixels);
    out.litDifferencesOutsideLabels = differencesOutside(lit, main, labelPixels);
    return out;
}
} // namespace artwork
