#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

// Float pixel buffers and the deterministic noise the artwork is built from. Every random-looking
// detail comes from hashing pixel coordinates with a fixed seed, so the same build always renders
// the same bytes.
namespace artwork
{
// One channel of floats, usually 0 ... 1 (masks, height fields, noise).
struct Plane
{
    Plane() = default;
    Plane(int w, int h, float fill = 0.0f) : width(w), height(h), values(static_cast<size_t>(w * h), fill) {}

    float& at(int x, int y) { return values[static_cast<size_t>(y * width + x)]; }
    float at(int x, int y) const { return values[static_cast<size_t>(y * width + x)]; }
    // Bilinear sample with clamped edges.
    float sample(float x, float y) const;

    int width = 0, height = 0;
    std::vector<float> values;
};

struct Rgb
{
    float r = 0, g = 0, b = 0;

    Rgb operator*(float k) const { return {r * k, g * k, b * k}; }
    Rgb operator+(Rgb o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator-(Rgb o) const { return {r - o.r, g - o.g, b - o.b}; }
    Rgb operator*(Rgb o) const { return {r * o.r, g * o.g, b * o.b}; }
};

Rgb rgb(juce::Colour c);
Rgb mix(Rgb a, Rgb b, float t);

// Colour plus coverage, straight (not premultiplied) alpha, values 0 ... 1.
struct Canvas
{
    Canvas() = default;
    Canvas(int w, int h)
        : width(w), height(h), pixels(static_cast<size_t>(w * h)), alpha(static_cast<size_t>(w * h), 1.0f)
    {
    }

    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }

    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    std::vector<float> alpha;
};

// Runs fn (y) for every row, spread over the machine's cores.
void forEachRow(int height, const std::function<void(int)>& fn);

// Hash-based noise.
std::uint32_t hash(std::uint32_t x);
float hashUnit(int x, int y, std::uint32_t seed);                      // 0 ... 1
float valueNoise(float x, float y, std::uint32_t seed);                // smooth, 0 ... 1
float fractalNoise(float x, float y, int octaves, std::uint32_t seed); // about 0 ... 1

// A small deterministic random source for placing scratches, specks and the like.
class Random
{
public:
    explicit Random(std::uint32_t seed) : state(seed) {}
    float unit(); // 0 ... 1
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    int integer(int lo, int hiInclusive);

private:
    std::uint32_t state;
};

// Three box passes approximate a Gaussian of the given standard deviation (pixels).
void blur(Plane& plane, float sigma);
void blurHorizontal(Plane& plane, int radius, int passes);

// Vector drawing into a coverage plane: fn draws in logical coordinates, scaled by `scale`.
Plane drawMask(int width, int height, float scale, const std::function<void(juce::Graphics&)>& fn);

// Composites colour over the canvas with coverage mask × opacity.
void paintThrough(Canvas& canvas, const Plane& mask, Rgb colour, float opacity = 1.0f);
// Multiplies the canvas by (1 - mask × strength): shadows.
void darken(Canvas& canvas, const Plane& mask, float strength, Rgb tint = {0, 0, 0});
// Adds light: canvas += mask × strength × colour.
void lighten(Canvas& canvas, const Plane& mask, float strength, Rgb colour = {1, 1, 1});

Plane shifted(const Plane& plane, int dx, int dy);

juce::Image toImage(const Canvas& canvas, bool withAlpha);
Canvas fromImage(const juce::Image& image);
} // namespace artwork
