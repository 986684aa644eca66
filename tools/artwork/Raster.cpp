/*
 * Float raster primitives the artwork is built from: bilinear sampling, rows shared out over
 * threads, hashed noise with a seeded generator, separable box blurs, masks drawn through JUCE,
 * compositing driven by a mask, and conversion to and from juce::Image. Masks come from drawMask
 * or the noise functions, may be reshaped by blur or shifted, and are then applied to a Canvas by
 * paintThrough, darken or lighten. Those three index the mask with the canvas coordinates, so the
 * mask must be at least as large as the canvas. toImage rounds and clamps the result to bytes.
 */
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace artwork
{
float Plane::sample(float x, float y) const
{
    // Coordinates are clamped to the last row and column, and there x1 and y1 fall back onto x0
    // and y0, so edge samples repeat the border. For x = 2.25, columns 2 and 3 are blended with a
    // weight of 0.25 on column 3.
    x = juce::jlimit(0.0f, static_cast<float>(width - 1), x);
    y = juce::jlimit(0.0f, static_cast<float>(height - 1), y);
    const auto x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const auto x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const auto fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const auto top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const auto bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

Rgb rgb(juce::Colour c)
{
    return {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue()};
}

Rgb mix(Rgb a, Rgb b, float t)
{
    return a + (b - a) * t;
}

void forEachRow(int height, const std::function<void(int)>& fn)
{
    // hardware_concurrency may report 0, so between one and eight threads run. Thread t takes rows
    // t, t + threads and so on, so fn must allow concurrent calls on different rows. Joining
    // before the return keeps the captured references valid.
    const auto threads = static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                for (int y = t; y < height; y += threads)
                    fn(y);
            });

    for (auto& w : workers)
        w.join();
}

std::uint32_t hash(std::uint32_t x)
{
    // Alternating xor-shifts and multiplies mix the bits so that nearby inputs give unrelated
    // outputs. It is a pure function, which keeps renders repeatable.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float hashUnit(int x, int y, std::uint32_t seed)
{
    const auto h = hash(static_cast<std::uint32_t>(x) * 0x9e3779b1u ^
                        hash(static_cast<std::uint32_t>(y) + seed * 0x85ebca77u));
    // The top 24 bits scaled by 2^-24 give a value from 0 up to but not including 1, and that
    // value is exact in float.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float valueNoise(float x, float y, std::uint32_t seed)
{
    const auto xf = std::floor(x), yf = std::floor(y);
    const auto xi = static_cast<int>(xf), yi = static_cast<int>(yf);
    auto fx = x - xf, fy = y - yf;
    // The fractions are eased with the smoothStep cubic before the four hashed lattice corners are
    // blended, so the noise has no creases at integer coordinates.
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    const auto a = hashUnit(xi, yi, seed), b = hashUnit(xi + 1, yi, seed);
    const auto c = hashUnit(xi, yi + 1, seed), d = hashUnit(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float fractalNoise(float x, float y, int octaves, std::uint32_t seed)
{
    float sum = 0, amplitude = 0.5f, total = 0;

    for (int i = 0; i < octaves; ++i)
    {
        // Each octave gets its own seed and a lattice scaled by 2.03 and offset, so the octaves do
        // not line up. Dividing by the summed amplitudes (0.875 for three octaves) keeps the
        // result in the range of a single octave.
        sum += amplitude * valueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 1013u);
        total += amplitude;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.7f;
        amplitude *= 0.5f;
    }

    return sum / total;
}

float Random::unit()
{
    state = hash(state + 0x6d2b79f5u);
    return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}

int Random::integer(int lo, int hiInclusive)
{
    // The 0.99999 factor keeps the truncated product below hiInclusive - lo + 1, so the result
    // stays within lo ... hiInclusive. For integer(0, 3), unit 0.6 gives 2.399... and so 2.
    return lo + static_cast<int>(unit() * static_cast<float>(hiInclusive - lo + 1) * 0.99999f);
}

namespace
{
void boxLine(const float* in, float* out, int n, int stride, int radius)
{
    if (radius <= 0)
    {
        for (int i = 0; i < n; ++i)
            out[i * stride] = in[i * stride];
        return;
    }

    // A running sum over a window of 2 radius + 1 samples, with indices past either end clamped so
    // that the end values repeat. The sum is kept in double to limit drift along long lines.
    const auto norm = 1.0f / static_cast<float>(2 * radius + 1);
    double acc = 0;

    for (int i = -radius; i <= radius; ++i)
        acc += in[std::clamp(i, 0, n - 1) * stride];

    for (int i = 0; i < n; ++i)
    {
        out[i * stride] = static_cast<float>(acc) * norm;
        // After out[i] is written, the window slides by adding the sample at i + radius + 1 and
        // dropping the one at i - radius. With radius 1 the first sum is in[0] + in[0] + in[1].
        acc += in[std::min(i + radius + 1, n - 1) * stride] - in[std::max(i - radius, 0) * stride];
    }
}

void boxPass(Plane& p, int rx, int ry)
{
    std::vector<float> tmp(p.values.size());

    if (rx > 0)
    {
        forEachRow(p.height, [&](int y)
                   { boxLine(p.values.data() + y * p.width, tmp.data() + y * p.width, p.width, 1, rx); });
        // The swap leaves the result in p.values and reuses the old buffer as scratch for the
        // column pass, which steps down each column with a stride of one row.
        p.values.swap(tmp);
    }

    if (ry > 0)
    {
        forEachRow(p.width,
                   [&](int x) { boxLine(p.values.data() + x, tmp.data() + x, p.height, p.width, ry); });
        p.values.swap(tmp);
    }
}
} // namespace

void blur(Plane& plane, float sigma)
{
    if (sigma <= 0.3f)
        return;

    // Box width for three passes: w = sqrt(12 sigma^2 / 3 + 1).
    const auto w = std::sqrt(4.0f * sigma * sigma + 1.0f);
    // Three boxes of width w give a variance of 3 (w² - 1) / 12 = sigma². For sigma 2, w ≈ 4.12
    // and the radius rounds to 2, which is a 5-wide box; the radius is never less than 1.
    const auto r = std::max(1, static_cast<int>(std::lround((w - 1.0f) * 0.5f)));

    for (int i = 0; i < 3; ++i)
        boxPass(plane, r, r);
}

void blurHorizontal(Plane& plane, int radius, int passes)
{
    for (int i = 0; i < passes; ++i)
        boxPass(plane, radius, 0);
}

Plane drawMask(int width, int height, float scale, const std::function<void(juce::Graphics&)>& fn)
{
    // The image starts cleared and is drawn in white, so each byte holds coverage, and dividing by
    // 255 maps it to 0 ... 1.
    juce::Image image(juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());

    {
        // The Graphics object lives in its own scope so that it is destroyed before the pixels are
        // read.
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setColour(juce::Colours::white);
        fn(g);
    }

    Plane plane(width, height);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto* line = data.getLinePointer(y);

        for (int x = 0; x < width; ++x)
            plane.at(x, y) = static_cast<float>(line[x * data.pixelStride]) * (1.0f / 255.0f);
    }

    return plane;
}

void paintThrough(Canvas& canvas, const Plane& mask, Rgb colour, float opacity)
{
    forEachRow(canvas.height,
               [&](int y)
               {
                   for (int x = 0; x < canvas.width; ++x)
                   {
                       const auto m = mask.at(x, y) * opacity;

                       if (m > 0.0f)
                       {
                           auto& p = canvas.at(x, y);
                           p = mix(p, colour, m);
                           auto& a = canvas.alpha[static_cast<size_t>(y * canvas.width + x)];
                           // Alpha follows the over rule: a = 0.5 under m = 0.5 becomes 0.75.
                           a = a + (1.0f - a) * m;
                       }
                   }
               });
}

void darken(Canvas& canvas, const Plane& mask, float strength, Rgb tint)
{
    forEachRow(canvas.height,
               [&](int y)
               {
                   for (int x = 0; x < canvas.width; ++x)
                       if (const auto m = mask.at(x, y) * strength; m > 0.0f)
                           canvas.at(x, y) = mix(canvas.at(x, y), canvas.at(x, y) * tint, std::min(m, 1.0f));
               });
}

void lighten(Canvas& canvas, const Plane& mask, float strength, Rgb colour)
{
    forEachRow(canvas.height,
               [&](int y)
               {
                   for (int x = 0; x < canvas.width; ++x)
                       if (const auto m = mask.at(x, y) * strength; m > 0.0f)
                           canvas.at(x, y) = canvas.at(x, y) + colour * m;
               });
}

Plane shifted(const Plane& plane, int dx, int dy)
{
    Plane out(plane.width, plane.height);

    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
        {
            // Output (x, y) reads the input at (x - dx, y - dy), so the content moves by (dx, dy)
            // and the uncovered pixels stay 0.
            const auto sx = x - dx, sy = y - dy;

            if (sx >= 0 && sy >= 0 && sx < plane.width && sy < plane.height)
                out.at(x, y) = plane.at(sx, sy);
        }

    return out;
}

juce::Image toImage(const Canvas& canvas, bool withAlpha)
{
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, canvas.width, canvas.height, true,
                      juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    // Values are rounded to the nearest byte and clamped, so colour lightened above 1 saturates at
    // 255.
    const auto toByte = [](float v)
    { return static_cast<juce::uint8>(std::clamp(static_cast<int>(std::lround(v * 255.0f)), 0, 255)); };

    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
        {
            const auto& p = canvas.at(x, y);
            // Without alpha, every pixel is written opaque whatever its coverage.
            const auto a = withAlpha ? canvas.alpha[static_cast<size_t>(y * canvas.width + x)] : 1.0f;
            data.setPixelColour(x, y, juce::Colour(toByte(p.r), toByte(p.g), toByte(p.b), toByte(a)));
        }

    return image;
}

Canvas fromImage(const juce::Image& image)
{
    Canvas canvas(image.getWidth(), image.getHeight());
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
        {
            const auto c = data.getPixelColour(x, y);
            canvas.at(x, y) = rgb(c);
            canvas.alpha[static_cast<size_t>(y * canvas.width + x)] = c.getFloatAlpha();
        }

    return canvas;
}
} // namespace artwork
