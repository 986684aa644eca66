#include "MeterArtwork.h"

#include <cmath>

namespace artwork
{
namespace
{
const juce::Colour ink(0xff2b261a);
const juce::Colour red(0xffb3261e);
const juce::Colour blue(0xff2f6fb8);

constexpr float arcRadius = 74.0f;
constexpr float labelRadius = 86.0f;

juce::Path arc(juce::Point<float> pivot, float radius, double fromDegrees, double toDegrees)
{
    juce::Path p;
    p.addCentredArc(pivot.x, pivot.y, radius, radius, 0.0f,
                    juce::degreesToRadians(static_cast<float>(fromDegrees)),
                    juce::degreesToRadians(static_cast<float>(toDegrees)), true);
    return p;
}

void strokeArc(juce::Graphics& g, juce::Point<float> pivot, float radius, double from, double to, float width,
               juce::Colour c)
{
    g.setColour(c);
    g.strokePath(arc(pivot, radius, from, to),
                 juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void tick(juce::Graphics& g, juce::Point<float> pivot, double degrees, float from, float to, float width,
          juce::Colour c)
{
    juce::Path line;
    line.startNewSubPath(polar(pivot, from, degrees));
    line.lineTo(polar(pivot, to, degrees));
    g.setColour(c);
    g.strokePath(line,
                 juce::PathStrokeType(width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void text(juce::Graphics& g, const Typesetter& type, const juce::String& s, float height,
          juce::Point<float> centre, juce::Colour c, float tracking = 0.0f)
{
    g.setColour(c);
    g.fillPath(type.centredAt(s, height, centre, tracking));
}

void backlitFace(juce::Graphics& g, const MeterSpec& m)
{
    const auto& f = m.face;
    juce::ColourGradient light(juce::Colour(0xfffff6cf), f.getX() + 0.5f * f.getWidth(),
                               f.getY() + 0.88f * f.getHeight(), juce::Colour(0xff9c7a38),
                               f.getX() + 0.5f * f.getWidth() + 0.55f * f.getWidth(),
                               f.getY() + 0.88f * f.getHeight(), true);
    light.addColour(0.38, juce::Colour(0xfff6df9c));
    light.addColour(0.72, juce::Colour(0xffdcbb6c));
    g.setGradientFill(light);
    g.fillRoundedRectangle(f, static_cast<float>(m.cornerRadius));
}

void glass(juce::Graphics& g, const MeterSpec& m)
{
    const auto& f = m.face;
    const auto k = f.getWidth() / 284.0f;
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(f, static_cast<float>(m.cornerRadius));
    g.reduceClipRegion(clip);

    // Shadow of the bezel inside the window, warm then dark.
    const auto edgeShade = [&](juce::Colour c, float depth)
    {
        const auto transparent = c.withAlpha(0.0f);
        g.setGradientFill(
            juce::ColourGradient(c, f.getX(), f.getY(), transparent, f.getX(), f.getY() + depth, false));
        g.fillRect(f.withHeight(depth));
        g.setGradientFill(juce::ColourGradient(c, f.getX(), f.getBottom(), transparent, f.getX(),
                                               f.getBottom() - depth, false));
        g.fillRect(f.withTop(f.getBottom() - depth));
        g.setGradientFill(
            juce::ColourGradient(c, f.getX(), f.getY(), transparent, f.getX() + depth, f.getY(), false));
        g.fillRect(f.withWidth(depth));
        g.setGradientFill(juce::ColourGradient(c, f.getRight(), f.getY(), transparent, f.getRight() - depth,
                                               f.getY(), false));
        g.fillRect(f.withLeft(f.getRight() - depth));
    };
    edgeShade(juce::Colour(0x59785a0a), 18.0f * k);
    edgeShade(juce::Colour(0x80000000), 8.0f * k);

    // Glare across the upper left of the glass.
    const auto angle = juce::degreesToRadians(112.0f);
    const juce::Point<float> dir(std::cos(angle), std::sin(angle));
    const auto t = std::abs(f.getHeight() * dir.x) + std::abs(f.getWidth() * dir.y);
    const auto through = f.getCentre() - juce::Point<float>(std::sin(angle), -std::cos(angle)) * (0.215f * t);
    juce::Path glare;
    const auto far = 1000.0f;
    const juce::Point<float> normal(-dir.y, dir.x); // towards the upper left side
    glare.startNewSubPath(through - dir * far);
    glare.lineTo(through + dir * far);
    glare.lineTo(through + dir * far + normal * far);
    glare.lineTo(through - dir * far + normal * far);
    glare.closeSubPath();
    g.setColour(juce::Colour(0x33ffffff));
    g.fillPath(glare);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0x1fffffff), f.getX(), f.getY(),
                                           juce::Colour(0x00ffffff), f.getX(),
                                           f.getY() + 0.3f * f.getHeight(), false));
    g.fillRect(f.withHeight(0.3f * f.getHeight()));
}

void bezel(juce::Graphics& g, const MeterSpec& m)
{
    const auto& r = m.rect;
    const auto outline = meterBezel(m);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff34373b), r.getX(), r.getY(),
                                           juce::Colour(0xff0e0f11), r.getX(), r.getBottom(), false));
    g.fillPath(outline);

    // Rolled outer edge: light on top, dark below.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x70ffffff), r.getX(), r.getY(),
                                           juce::Colour(0x00ffffff), r.getX(), r.getY() + 20.0f, false));
    g.strokePath(outline, juce::PathStrokeType(1.0f));

    // The window's inner step.
    const auto window = m.face.expanded(1.2f);
    g.setColour(juce::Colour(0xff050506));
    g.fillRoundedRectangle(window, static_cast<float>(m.cornerRadius) + 1.0f);
    g.setColour(juce::Colour(0x30ffffff));
    g.drawLine(window.getX() + 4, window.getBottom() + 0.6f, window.getRight() - 4, window.getBottom() + 0.6f,
               0.8f);

    // Two small screws holding the bezel.
    for (auto x : {r.getX() + 3.6f, r.getRight() - 3.6f})
    {
        const juce::Point<float> c(x, r.getCentreY());
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffc9ccd0), c.x - 1.5f, c.y - 1.5f,
                                               juce::Colour(0xff4a4d52), c.x + 2.0f, c.y + 2.0f, true));
        g.fillEllipse(juce::Rectangle<float>(4.4f, 4.4f).withCentre(c));
        g.setColour(juce::Colour(0xc0202225));
        g.drawLine(c.x - 1.8f, c.y + 0.9f, c.x + 1.8f, c.y - 0.9f, 0.7f);
    }
}

void vuScale(juce::Graphics& g, const MeterSpec& m, const Typesetter& type)
{
    const auto p = m.pivot;
    const auto angle = [&](double vu) { return vuAngle(m, vu); };

    strokeArc(g, p, arcRadius, angle(-20), angle(0), 1.2f, ink);
    strokeArc(g, p, arcRadius, angle(0), angle(3), 1.2f, red);
    strokeArc(g, p, arcRadius + 2.6f, angle(0), angle(3), 4.2f, red);

    for (double v : {-20.0, -10.0, -7.0, -5.0, -3.0, -2.0, -1.0, 0.0, 1.0, 2.0, 3.0})
    {
        const auto c = v > 0 ? red : ink;
        tick(g, p, angle(v), arcRadius, arcRadius + 8.5f, v == 0 ? 1.8f : 1.3f, c);
        const auto label = juce::String(static_cast<int>(std::abs(v)));
        text(g, type, label, v == 0 || v == -20 ? 11.5f : 10.5f, polar(p, labelRadius + 2.0f, angle(v)), c);
    }

    for (double v : {-15.0, -8.5, -6.0, -4.0, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5})
        tick(g, p, angle(v), arcRadius, arcRadius + 4.5f, 0.9f, v > 0 ? red : ink);

    text(g, type, juce::String::charToString(0x2212), 13.0f, polar(p, labelRadius + 6.0f, angle(-20) - 9.0),
         ink);
    text(g, type, "+", 13.0f, polar(p, labelRadius + 6.0f, angle(3) + 8.5), red);

    // The percentage scale under the arc: amplitude relative to 0 VU.
    for (auto percent : {20, 40, 60, 80, 100})
    {
        const auto vu = 20.0 * std::log10(percent / 100.0);
        tick(g, p, angle(vu), arcRadius - 1.0f, arcRadius - 5.0f, 0.9f, ink);
        text(g, type, juce::String(percent), 7.0f, polar(p, arcRadius - 11.0f, angle(vu)),
             ink.withAlpha(0.85f));
    }

    text(g, type, "VU", 19.0f, {p.x, p.y - 40.0f}, ink, 0.04f);
    text(g, type, "OUTPUT", 7.5f, {p.x, p.y - 23.0f}, ink, 0.3f);
}

void reductionScale(juce::Graphics& g, const MeterSpec& m, const Typesetter& type)
{
    const auto p = m.pivot;
    const auto& ticks = m.tickValues;
    strokeArc(g, p, arcRadius, m.sweepStart, m.sweepEnd, 1.2f, ink);

    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const auto a = reductionAngle(m, ticks[i]);
        tick(g, p, a, arcRadius, arcRadius + 8.5f, 1.3f, ink);
        text(g, type, juce::String(static_cast<int>(ticks[i])), 10.5f, polar(p, labelRadius + 2.0f, a), ink);

        if (i + 1 < ticks.size())
            tick(g, p, reductionAngle(m, 0.5 * (ticks[i] + ticks[i + 1])), arcRadius, arcRadius + 4.5f, 0.9f,
                 ink);
    }

    text(g, type, "dB", 17.0f, {p.x, p.y - 40.0f}, ink, 0.02f);
    text(g, type, "GAIN REDUCTION", 7.5f, {p.x, p.y - 23.0f}, ink, 0.3f);

    // Which needle is which.
    const auto& f = m.face;
    const auto k = f.getWidth() / 284.0f;
    const auto y = f.getY() + 114.0f * k;
    const auto key = [&](float x, juce::Colour c, const juce::String& name)
    {
        g.setColour(c);
        g.fillRoundedRectangle(x, y - 1.1f, 13.0f, 2.2f, 1.0f);
        g.setColour(ink);
        g.fillPath(type.at(name, 8.0f, x + 17.0f, y + 2.9f, 0.2f));
    };
    key(f.getX() + 12.0f * k, red, "COMP");
    key(f.getRight() - 62.0f * k, blue, "LIMIT");
}
} // namespace

juce::Path meterBezel(const MeterSpec& meter)
{
    juce::Path p;
    p.addRoundedRectangle(meter.rect, 9.0f);
    return p;
}

void drawMeter(juce::Graphics& g, const MeterSpec& meter, const Typesetter& type)
{
    bezel(g, meter);
    backlitFace(g, meter);

    if (meter.vu)
        vuScale(g, meter, type);
    else
        reductionScale(g, meter, type);

    glass(g, meter);
}
} // namespace artwork
