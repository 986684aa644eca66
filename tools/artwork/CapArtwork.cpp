#include "CapArtwork.h"

#include "Procedural.h"

#include <cmath>

namespace artwork
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Angle from straight up, clockwise, in radians.
float bearing(float x, float y)
{
    return std::atan2(x, -y);
}

// Fine concentric machining marks, the same at every angle so they survive rotation.
float machining(float r, std::uint32_t seed)
{
    const auto ring = static_cast<int>(std::floor(r * 2.5f));
    return 0.5f * std::sin(r * 2.3f) + (hashUnit(ring, 7, seed) - 0.5f);
}

Rgb satinMetal(float r, float brightness)
{
    const auto v = brightness + 0.035f * machining(r, 11u);
    return {v * 0.97f, v * 0.98f, v};
}
} // namespace

Rgb redCapColour()
{
    return {0.60f, 0.105f, 0.085f};
}
Rgb darkCapColour()
{
    return {0.135f, 0.135f, 0.145f};
}
Rgb blueCapColour()
{
    return {0.13f, 0.26f, 0.52f};
}
Rgb knurlColour()
{
    return {0.17f, 0.17f, 0.18f};
}
Rgb knurlBlueColour()
{
    return {0.15f, 0.29f, 0.58f};
}

Canvas pointerCap(Rgb body)
{
    constexpr float skirt = 88.0f;  // 44 units at 2 pixels per unit: the knob's grab radius
    constexpr float top = 72.2f;    // 36.1 units: where the rim light's inner arc sits
    constexpr float insert = 19.0f; // small turned metal centre insert
    constexpr int flutes = 24;
    const Rgb cream{0.93f, 0.885f, 0.77f};

    return renderSupersampled(
        258, 258, 4,
        [=](float x, float y) -> Sample
        {
            const auto r = std::sqrt(x * x + y * y);
            const auto theta = bearing(x, y);
            const auto wave = 0.5f - 0.5f * std::cos(static_cast<float>(flutes) * theta);
            const auto notch = wave * wave * wave;
            const auto edge = skirt - 3.4f * notch;

            if (r > edge)
                return {};

            Rgb colour;
            const auto onPointer = std::abs(x) < 3.1f && y < -30.0f;
            const auto onTail = std::abs(x) < 2.3f && y > top + 1.5f && y < edge - 1.2f;

            if (r >= top + 0.8f)
            {
                // The fluted skirt slopes away: darker towards its edge, a groove at every notch.
                const auto slope = (r - top) / (skirt - top);
                auto shade = 0.78f - 0.36f * slope;
                shade *= 1.0f - 0.42f * notch * smoothStep(top + 1.0f, skirt - 4.0f, r);
                shade += 0.08f * std::exp(-std::pow((r - (top + 5.0f)) / 2.2f,
                                                    2.0f)); // soft sheen just below the lip
                colour = body * shade;

                if (onPointer || onTail)
                {
                    const auto across = std::abs(x) / (onPointer ? 3.1f : 2.3f);
                    colour = cream * ((onPointer ? 0.86f : 0.74f) - 0.22f * slope) *
                             (1.0f - 0.25f * across * across);
                }

                // Anti-aliased edge already comes from supersampling; darken the last pixel like a chamfer.
                colour = colour * (1.0f - 0.45f * smoothStep(edge - 1.6f, edge, r));
            }
            else if (r >= top - 2.0f)
            {
                // The rounded lip of the top: a bright rim and a dark crease where it meets the skirt.
                const auto t = (r - (top - 2.0f)) / 2.8f;
                const auto shade = 1.18f - 0.75f * smoothStep(0.45f, 1.0f, t);
                colour = onPointer ? cream * (0.95f * shade)
                                   : body * shade + Rgb{0.05f, 0.05f, 0.05f} * (1.0f - t);
            }
            else if (r > insert)
            {
                // Slightly domed top with the reflection of a ring light.
                // Domed: the top falls away towards its rim, which the ambient light reaches less.
                const auto d = r / top;
                auto shade = 0.74f + 0.36f * (1.0f - d * d * d);
                shade += 0.06f * std::exp(-std::pow((r - 55.0f) / 5.0f, 2.0f));
                shade *=
                    1.0f +
                    0.025f * (hashUnit(static_cast<int>(x * 3.0f), static_cast<int>(y * 3.0f), 71u) - 0.5f);
                colour = body * shade +
                         Rgb{0.035f, 0.035f, 0.035f} * std::exp(-std::pow((r - 55.0f) / 4.0f, 2.0f));

                if (onPointer)
                {
                    const auto across = std::abs(x) / 3.1f;
                    colour = cream * (1.0f - 0.28f * across * across);
                }

                // The insert sits in a shallow recess.
                colour = colour * (1.0f - 0.35f * (1.0f - smoothStep(insert, insert + 2.5f, r)));
            }
            else
            {
                // Satin metal insert with a bevelled edge.
                const auto bevel = smoothStep(insert - 2.2f, insert, r);
                colour = satinMetal(r, 0.3f + 0.05f * (1.0f - r / insert)) * (1.0f - 0.3f * bevel) +
                         Rgb{0.12f, 0.12f, 0.12f} * std::exp(-std::pow((r - (insert - 3.0f)) / 1.2f, 2.0f));
            }

            return {colour, 1.0f};
        });
}

Canvas knurledCap(Rgb body)
{
    constexpr float outer = 85.0f;
    constexpr float band = 69.0f; // inner edge of the knurled band
    constexpr int ridges = 60;
    const Rgb white{0.95f, 0.95f, 0.93f};

    return renderSupersampled(
        174, 174, 4,
        [=](float x, float y) -> Sample
        {
            const auto r = std::sqrt(x * x + y * y);

            if (r > outer)
                return {};

            const auto theta = bearing(x, y);
            const auto onIndex = std::abs(x) < 2.5f && y < -13.0f && r < outer - 1.2f;
            Rgb colour;

            if (r >= band)
            {
                const auto ridge = 0.5f + 0.5f * std::cos(static_cast<float>(ridges) * theta);
                auto shade =
                    (0.42f + 0.55f * std::pow(ridge, 0.8f)) * (1.0f - 0.32f * (r - band) / (outer - band));
                shade *= 1.0f - 0.4f * smoothStep(outer - 1.5f, outer, r);
                colour = body * (shade * 1.15f) + Rgb{0.05f, 0.05f, 0.055f} * ridge;

                if (onIndex)
                    colour = white * (0.78f - 0.2f * (r - band) / (outer - band));
            }
            else if (r >= band - 2.6f)
            {
                // Bright turned chamfer between the face and the knurl.
                const auto t = (r - (band - 2.6f)) / 2.6f;
                colour = body * 1.1f + Rgb{0.24f, 0.24f, 0.25f} * std::sin(t * pi);

                if (onIndex)
                    colour = white * 0.9f;
            }
            else
            {
                // Flat face with concentric turning marks.
                const auto shade = 0.95f + 0.07f * machining(r, 23u) + 0.05f * (1.0f - r / band);
                colour = body * shade + Rgb{0.02f, 0.02f, 0.02f};

                if (onIndex)
                {
                    const auto across = std::abs(x) / 2.5f;
                    colour = white * (1.0f - 0.2f * across * across);
                }

                // A small centre dimple from the set screw.
                colour = colour * (1.0f - 0.4f * (1.0f - smoothStep(5.0f, 8.0f, r)));
            }

            return {colour, 1.0f};
        });
}

Canvas capHighlight()
{
    return renderSupersampled(150, 150, 2,
                              [](float x, float y) -> Sample
                              {
                                  const auto dx = x / 44.0f, dy = (y + 28.0f) / 25.0f;
                                  const auto a = 0.42f * std::exp(-2.2f * (dx * dx + dy * dy));
                                  return {{1.0f, 1.0f, 1.0f}, a < 0.004f ? 0.0f : a};
                              });
}
} // namespace artwork
