#pragma once

#include "FaceplateScene.h"
#include "Raster.h"

#include <functional>

// The faceplate picture before it is cut into files: a base painted once (metal, paint, recesses,
// nameplate, meters, screws), the ink layers (the fixed print, both sets of scales, the printed
// values and their glow) and the finish (light, dust, scratches, grain). A variant changes only
// which ink is printed and in which tone, so the variants differ from one another only where the
// print does. PanelArtwork cuts the JPEG and the overlays from them.
namespace artwork
{
struct Variant
{
    bool alternate = false; // THRESH scales instead of GAIN scales
    bool lit = false;       // printed values in the lit tone
};

class PanelPainter
{
public:
    PanelPainter(const Scene& s, const Typesetter& t);

    void paintBase()
    {
        paintMetal();
        paintShadows();
        paintRecesses();
        paintNameplate();
        paintMeters();
        paintScrews();
    }

    void prepareInk();
    void prepareFinish();

    juce::Colour finalPixel(int x, int y, Variant v) const;

    juce::Image render(Variant v) const;

private:
    void paintMetal();
    void paintShadows();
    void paintRecesses();
    void paintNameplate();
    void paintMeters();
    void paintScrews();
    void composite(const juce::Image& overlay);
    void compositeCanvas(const Canvas& c, int left, int top);

    Plane mask(const std::function<void(juce::Graphics&)>& fn) const;

    const Scene& scene;
    const Typesetter& type;
    Canvas base;

    Plane staticInk, gainScaleInk, threshScaleInk, otherValues, gainValues, threshValues;
    Plane mainGlow, threshGlow;
    Plane inkOpacity;
    Plane light, dust, scratches;
};
} // namespace artwork
