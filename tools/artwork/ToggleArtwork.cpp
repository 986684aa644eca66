/*
 * Paints the chrome bat-lever toggle procedurally. leverFrame shades one point as a stack of parts
 * tested front to back, and toggleStrip supersamples it at evenly spaced tilts and lays the frames
 * side by side. A point returns from the first part that contains it, so the tip ball hides the
 * shaft, the shaft hides the bushing, and so on down to the cast shadow, which is black with the
 * shadow strength as its alpha.
 */
#include "ToggleArtwork.h"

#include "Procedural.h"

#include <cmath>

namespace artwork
{
namespace
{
constexpr float maxTilt = 40.0f;     // degrees either side of pointing at the viewer
constexpr float leverLength = 80.9f; // the tip travels 52 pixels (23.4 logical) from the centre
constexpr float baseRadius = 6.5f, batRadius = 8.5f, tipRadius = 10.5f;
constexpr float nutApothem = 21.0f, washerRadius = 29.0f, bushingRadius = 14.0f;

Rgb chrome(float v)
{
    return {v * 0.96f, v * 0.985f, v * 1.02f};
}

float distanceToSegment(float px, float py, float ax, float ay, float bx, float by, float& u)
{
    const auto dx = bx - ax, dy = by - ay;
    const auto len2 = dx * dx + dy * dy;
    // u is the clamped projection of the point onto the segment and is returned through the
    // reference. A zero-length segment gives u = 0 and the distance to a.
    u = len2 > 0 ? juce::jlimit(0.0f, 1.0f, ((px - ax) * dx + (py - ay) * dy) / len2) : 0.0f;
    const auto qx = ax + u * dx - px, qy = ay + u * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

// Distance from the centre to the edge of a hexagon (flat sides left and right) along a bearing.
float hexRadius(float x, float y, float apothem)
{
    const auto angle = std::atan2(y, x);
    const auto sector = juce::MathConstants<float>::pi / 3.0f;
    auto local = std::fmod(std::abs(angle), sector) - sector / 2.0f;
    // The bearing is folded into a 60-degree sector centred on zero. For the nut the result
    // therefore runs from 21 at mid-side to 21 / cos 30° ≈ 24.2 at a corner.
    return apothem / std::cos(local);
}

Sample leverFrame(float x, float y, float tiltDegrees, bool horizontal)
{
    const auto ax = horizontal ? 1.0f : 0.0f, ay = horizontal ? 0.0f : 1.0f; // the lever's travel axis
    const auto phi = juce::degreesToRadians(tiltDegrees);
    // The tip leans along the travel axis by sin tilt, and its height above the panel is cos tilt.
    // At 40 degrees it is about 62 pixels up.
    const auto tipX = ax * leverLength * std::sin(phi), tipY = ay * leverLength * std::sin(phi);
    const auto tipHeight = leverLength * std::cos(phi);
    const auto r = std::sqrt(x * x + y * y);

    // Lever and tip ball, front-most first.
    {
        const auto dx = x - tipX, dy = y - tipY;
        const auto d2 = dx * dx + dy * dy;

        if (d2 < tipRadius * tipRadius)
        {
            const auto n = normalised({dx / tipRadius, dy / tipRadius,
                                       std::sqrt(std::max(0.0f, 1.0f - d2 / (tipRadius * tipRadius)))});
            return {chrome(chromeReflection(n)), 1.0f};
        }

        float u = 0;
        const auto d = distanceToSegment(x, y, 0.0f, 0.0f, tipX, tipY, u);
        // The shaft widens from 6.5 at the bushing to 8.5 at the tip as u goes from 0 to 1.
        const auto radius = baseRadius + (batRadius - baseRadius) * u;

        // Near zero tilt the shaft shrinks to a point under the tip ball, so only the ball shows.
        if (d < radius && std::abs(phi) > 1.0e-4f)
        {
            // Across the lever: -1 ... 1; the lever's surface normal turns from its side towards
            // the viewer (and up or back along its tilt).
            const auto px = -ay, py = ax;
            const auto side = ((x - u * tipX) * px + (y - u * tipY) * py) / radius;
            const auto facing = std::sqrt(std::max(0.0f, 1.0f - side * side));
            const auto sign = phi > 0 ? 1.0f : -1.0f;
            const Vec3 m{sign * -ax * std::cos(phi), sign * -ay * std::cos(phi), sign * std::sin(phi)};
            const auto n = normalised({px * side + m.x * facing, py * side + m.y * facing, m.z * facing});
            return {chrome(chromeReflection(n) * (0.85f + 0.15f * u)), 1.0f};
        }
    }

    // Threaded bushing.
    if (r < bushingRadius)
    {
        // The sine of the radius tilts the normal in and out to give concentric ridges about 2.4
        // pixels apart.
        const auto thread = std::sin(r * 2.6f);
        const auto tilt = 0.35f * thread;
        const auto n = normalised({x / std::max(r, 0.01f) * tilt, y / std::max(r, 0.01f) * tilt, 1.0f});
        auto v = 0.3f + 0.55f * chromeReflection(n);
        v *= 1.0f -
             0.55f * (1.0f - smoothStep(baseRadius - 1.0f, baseRadius + 6.0f, r)); // in the lever's shadow
        v *= 1.0f - 0.35f * smoothStep(bushingRadius - 2.0f, bushingRadius, r);
        return {chrome(v), 1.0f};
    }

    // Hex nut with a turned chamfer.
    const auto hex = hexRadius(x, y, nutApothem);

    if (r < hex)
    {
        const auto chamferStart = nutApothem - 2.0f;
        Vec3 n{0, 0, 1};

        if (r > chamferStart)
        {
            // k ramps from 0 at radius 19 to 1 at the hex edge and tilts the normal outwards
            // across the chamfer. The divisor is held at 1 or more.
            const auto k = juce::jlimit(0.0f, 1.0f, (r - chamferStart) / std::max(1.0f, hex - chamferStart));
            n = normalised({x / r * 0.9f * k, y / r * 0.9f * k, 1.0f});
        }

        auto v = 0.28f + 0.6f * chromeReflection(n);
        v *= 1.0f -
             0.3f * (1.0f - smoothStep(bushingRadius, bushingRadius + 3.0f, r)); // shade round the bushing
        return {chrome(v), 1.0f};
    }

    // Flat washer under the nut.
    if (r < washerRadius)
    {
        const auto edge = smoothStep(washerRadius - 2.0f, washerRadius, r);
        // A faint gradient is brighter towards the upper left, where x + y is negative, and is
        // dimmed by up to 0.25 over the outer 2 pixels.
        auto v = 0.42f + 0.1f * (0.5f - 0.5f * (y + x) / washerRadius) - 0.25f * edge;
        v *= 1.0f - 0.45f * (1.0f - smoothStep(hex, hex + 4.0f, r)); // the nut's contact shadow
        return {chrome(v), 1.0f};
    }

    // Soft shadow thrown on the panel: light from the upper left, in front.
    const auto shadowX = 0.3f, shadowY = 0.4f;
    float u = 0;
    // The lever shadow is the shaft cast along (0.3, 0.4) per unit of height, with its base
    // displaced as if 12 pixels high and its tip by the tip's height.
    const auto leverShadow = distanceToSegment(x, y, shadowX * 12.0f, shadowY * 12.0f,
                                               tipX + shadowX * tipHeight, tipY + shadowY * tipHeight, u);
    const auto lever = 1.0f - smoothStep(batRadius - 6.0f, batRadius + 10.0f, leverShadow);
    const auto ring = 1.0f - smoothStep(washerRadius - 2.0f, washerRadius + 7.0f,
                                        std::sqrt((x - 3.0f) * (x - 3.0f) + (y - 4.0f) * (y - 4.0f)));
    // The two shadows combine by maximum, so where they overlap the panel is darkened only as much
    // as the stronger one.
    const auto shadow = std::max(0.38f * lever, 0.55f * ring);
    return {{0.0f, 0.0f, 0.0f}, shadow};
}
} // namespace

Canvas toggleStrip(bool horizontal)
{
    Canvas strip(toggleFrameSize * toggleFrames, toggleFrameSize);

    for (int frame = 0; frame < toggleFrames; ++frame)
    {
        const auto tilt =
            -maxTilt + 2.0f * maxTilt * static_cast<float>(frame) / static_cast<float>(toggleFrames - 1);
        const auto cell =
            renderSupersampled(toggleFrameSize, toggleFrameSize, 3,
                               [=](float x, float y) { return leverFrame(x, y, tilt, horizontal); });

        for (int y = 0; y < toggleFrameSize; ++y)
            for (int x = 0; x < toggleFrameSize; ++x)
            {
                // Frames sit side by side, so column 0 of frame 2 lands at strip column 480.
                const auto dst = static_cast<size_t>(y * strip.width + frame * toggleFrameSize + x);
                strip.pixels[dst] = cell.at(x, y);
                strip.alpha[dst] = cell.alpha[static_cast<size_t>(y * toggleFrameSize + x)];
            }
    }

    return strip;
}
} // namespace artwork
