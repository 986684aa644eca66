#include "editor/rings/RingPainting.h"

#include <cmath>

namespace rings
{
namespace
{
constexpr float tickSeconds = 0.0333333f; // one editor tick counts as 1/30 s of ring ballistics
constexpr float ringRadiusFactor = 46.5f;
} // namespace

float step(float value, float target)
{
    const auto tau = target > value ? 0.01f : 0.15f;
    return value + (1.0f - std::exp(-tickSeconds / tau)) * (target - value);
}

juce::Rectangle<int> square(const KnobLayout& k, float sideFactor)
{
    const auto side = sideFactor * k.scale;
    return juce::Rectangle<float>(side, side).withCentre(k.centre).getSmallestIntegerContainer();
}

void paint(juce::Graphics& g, const KnobLayout& k, float fraction)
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
}

const KnobLayout* findKnobLayout(const FaceplateLayout& layout, const juce::String& paramId)
{
    for (const auto& k : layout.knobs)
        if (k.param == paramId)
            return &k;

    return nullptr;
}
} // namespace rings
