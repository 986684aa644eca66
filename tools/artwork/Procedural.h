#pragma once

#include "Raster.h"

#include <functional>

// Small bitmaps (caps, levers) are painted per pixel by a shading function evaluated several times
// inside each pixel, which gives clean edges and exact radial symmetry where the cap needs it.
namespace artwork
{
struct Sample
{
    Rgb colour;
    float alpha = 0; // coverage of this sub-sample, 0 ... 1
};

// fn (x, y) is given coordinates relative to the image centre in pixels.
using Shader = std::function<Sample(float x, float y)>;

Canvas renderSupersampled(int width, int height, int subSamples, const Shader& shader);

// A 3-D unit vector and a few helpers for fake reflections.
struct Vec3
{
    float x = 0, y = 0, z = 0;
};
Vec3 normalised(Vec3 v);
float dot(Vec3 a, Vec3 b);

// Studio reflection for polished metal: a soft box up and to the left, a darker floor.
float chromeReflection(Vec3 normal);

float smoothStep(float edge0, float edge1, float x);
} // namespace artwork
