/*
 * Turns text into filled paths in a typeface loaded from a file and places them by measured ink
 * rather than by font metrics. outline lays out one line on the origin's baseline, and centredAt
 * and at measure that outline with inkBounds before translating it.
 */
#include "Typesetter.h"

namespace artwork
{
Typesetter::Typesetter(const juce::File& fontFile)
{
    juce::MemoryBlock data;

    // An unreadable or empty file, or a typeface that JUCE cannot build, throws std::runtime_error
    // naming the path, so a constructed object always holds a face.
    if (!fontFile.loadFileAsData(data) || data.isEmpty())
        throw std::runtime_error("cannot read the typeface " + fontFile.getFullPathName().toStdString());

    face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());

    if (face == nullptr)
        throw std::runtime_error("cannot load the typeface " + fontFile.getFullPathName().toStdString());
}

juce::Font Typesetter::font(float height, float tracking) const
{
    return juce::Font(juce::FontOptions(face).withHeight(height).withKerningFactor(tracking));
}

juce::Path Typesetter::outline(const juce::String& text, float height, float tracking) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font(height, tracking), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);
    return path;
}

juce::Path Typesetter::centredAt(const juce::String& text, float height, juce::Point<float> centre,
                                 float tracking) const
{
    auto path = outline(text, height, tracking);
    const auto ink = inkBounds(path);
    path.applyTransform(juce::AffineTransform::translation(centre - ink.getCentre()));
    return path;
}

juce::Path Typesetter::at(const juce::String& text, float height, float x, float baseline,
                          float tracking) const
{
    auto path = outline(text, height, tracking);
    const auto ink = inkBounds(path);
    // Only the x shift depends on the ink; the vertical shift puts the origin's baseline at y
    // whatever the glyphs' height.
    path.applyTransform(juce::AffineTransform::translation(x - ink.getX(), baseline));
    return path;
}

float Typesetter::advance(const juce::String& text, float height, float tracking) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font(height, tracking), text, 0.0f, 0.0f);
    // The bounding box includes whitespace, so leading and trailing spaces count towards the
    // width.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

juce::Rectangle<float> inkBounds(const juce::Path& path)
{
    // Curves are flattened to a 0.01 tolerance, and both ends of every segment go into the bounds.
    // A path with no segments yields an empty rectangle at the origin.
    juce::PathFlatteningIterator it(path, {}, 0.01f);
    bool first = true;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    while (it.next())
    {
        for (const auto& [x, y] : {std::pair{it.x1, it.y1}, std::pair{it.x2, it.y2}})
        {
            if (first)
            {
                x0 = x1 = x;
                y0 = y1 = y;
                first = false;
            }
            else
            {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }

    return {x0, y0, x1 - x0, y1 - y0};
}
} // namespace artwork
