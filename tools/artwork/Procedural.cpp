/*
 * Renders small bitmaps by evaluating a Shader at an even grid of sub-samples inside each pixel,
 * and supplies the vector and easing helpers that shaders use to fake lit chrome.
 * renderSupersampled spreads rows over threads through forEachRow, so the shader is called
 * concurrently and must not change shared state.
 */
#include "Procedural.h"

#include <cmath>

namespace artwork
{
Canvas renderSupersampled(int width, int height, int subSamples, const Shader& shader)
{
    Canvas canvas(width, height);
    const auto n = static_cast<float>(subSamples);
    const auto cx = static_cast<float>(width) * 0.5f, cy = static_cast<float>(height) * 0.5f;

    forEachRow(height,
               [&](int y)
               {
                   for (int x = 0; x < width; ++x)
                   {
                       Rgb sum;
                       float coverage = 0;

                       for (int j = 0; j < subSamples; ++j)
                           for (int i = 0; i < subSamples; ++i)
                           {
                               // Sub-samples sit at (i + 0.5) / n inside the pixel and are
                               // measured from the image centre. With subSamples 3 and width 240,
                               // the first sample of pixel 0 is at 1/6 - 120.
                               const auto sx =
                                   static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / n - cx;
                               const auto sy =
                                   static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / n - cy;
                               const auto s = shader(sx, sy);
                               sum = sum + s.colour * s.alpha; // premultiplied accumulation
                               coverage += s.alpha;
                           }

                       const auto samples = n * n;
                       auto& a = canvas.alpha[static_cast<size_t>(y * width + x)];
                       a = coverage / samples;
                       // Dividing by coverage undoes the premultiplication and leaves the straight
                       // colour that Canvas expects. A pixel that no sub-sample touched becomes
                       // black with alpha 0.
                       canvas.at(x, y) = coverage > 0 ? sum * (1.0f / coverage) : Rgb{};
                   }
               });

    return canvas;
}

Vec3 normalised(Vec3 v)
{
    const auto l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector falls back to one facing the viewer.
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0, 0, 1};
}

float dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float smoothStep(float edge0, float edge1, float x)
{
    // t is clamped before the cubic 3t² - 2t³, so x outside the edges gives exactly 0 or 1.
    const auto t = juce::jlimit(0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float chromeReflection(Vec3 n)
{
    // Reflect the view ray (looking into the screen) about the normal.
    const Vec3 r{2.0f * n.z * n.x, 2.0f * n.z * n.y, 2.0f * n.z * n.z - 1.0f};
    const auto softBox = normalised({-0.45f, -0.65f, 0.62f});
    // The sixth power narrows the soft box into a tight highlight, and the cube on the fill light
    // gives a broader one.
    const auto box = std::pow(std::max(0.0f, dot(r, softBox)), 6.0f);
    const auto fill = std::pow(std::max(0.0f, dot(r, normalised({0.6f, -0.3f, 0.75f}))), 3.0f);
    const auto sky = 0.5f - 0.5f * r.y;                          // brighter when reflecting upward
    const auto bounce = smoothStep(0.4f, 1.0f, r.y);             // light thrown back by the panel below
    const auto horizon = std::exp(-std::pow(r.y / 0.22f, 2.0f)); // a bright band of windows at eye level
    return 0.24f + 0.28f * sky + 0.18f * bounce + 0.3f * horizon + 1.1f * box + 0.25f * fill;
}
} // namespace artwork
