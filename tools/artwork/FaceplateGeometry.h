#pragma once

#include "Typesetter.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where everything on the faceplate sits, in logical pixels of the 1600 x 720 design. The bitmaps
// and layout.json are both derived from this one description, so a printed value and the label
// rectangle the knob clicks on can never disagree.
namespace artwork
{
constexpr float designWidth = 1600.0f;
constexpr float designHeight = 720.0f;
constexpr float assetScale = 2.0f;
constexpr int panelPixelsWide = 3200;
constexpr int panelPixelsHigh = 1440;

// Printed symbols that take the place of a value.
enum class Icon
{
    none,
    lowShelf,
    highShelf,
    bell,
    narrowBell,
    broadQ,
    narrowQ
};

struct PrintedValue
{
    juce::String text;     // empty for an icon
    double proportion = 0; // knob proportion 0 ... 1 from the anticlockwise end
    Icon icon = Icon::none;
};

enum class KnobKind
{
    large,  // 0.76 pointer caps
    medium, // 0.64 pointer caps of the input and output columns
    knurled // 0.42 knurled caps
};

struct KnobSpec
{
    juce::String param;
    juce::String colour;
    bool reversed = false;
    juce::Point<float> centre;
    float scale = 0;
    KnobKind kind = KnobKind::large;
    float labelRadius = 0;
    std::vector<PrintedValue> values;
    std::vector<double> extraTicks; // unlabelled marks (proportions)
    juce::String name;
    juce::String unit;
    bool hasThreshFace = false; // an EQ GAIN knob that also carries the THRESH scale

    float hitRadius() const { return 44.0f * scale; }
};

struct SlotSpec
{
    juce::String param;
    juce::Rectangle<float> rect;
};

struct SectionSpec
{
    juce::String title;
    juce::Rectangle<float> frame;
};

struct MeterSpec
{
    juce::Rectangle<float> rect, face;
    juce::Point<float> pivot;
    double needleLength = 82.28;
    double needleWidth = 2.1464788732394364;
    double hubRadius = 4.471830985915493;
    double cornerRadius = 5.0;
    float sweepStart = -60.0f, sweepEnd = 60.0f;
    std::vector<float> tickValues;
    bool vu = false;
    float vuMin = -20.0f, vuMax = 3.0f, referenceDbfs = -18.0f;
};

// Angle (degrees, 0 up, clockwise) at which a knob points for a proportion of its range.
double knobAngle(double proportion);
// A point at radius r and the given angle around a centre.
juce::Point<float> polar(juce::Point<float> centre, float radius, double degrees);

// Needle angle of the output meter's VU scale (amplitude-linear between vuMin and vuMax).
double vuAngle(const MeterSpec& meter, double vu);
// Needle angle of the gain-reduction scale (tick values equally spaced over the sweep).
double reductionAngle(const MeterSpec& meter, double db);

std::vector<KnobSpec> knobSpecs();
std::vector<SlotSpec> buttonSpecs();
std::vector<SlotSpec> switchSpecs();
std::vector<SectionSpec> sectionSpecs();
MeterSpec reductionMeterSpec();
MeterSpec outputMeterSpec();

// The alternate THRESH scale printed around each EQ GAIN knob.
std::vector<PrintedValue> threshValues();

// The strip of printed legend under the GAIN knobs that the THRESH face replaces.
juce::Rectangle<float> gainNamePlate(const KnobSpec& knob);

// Fixed sizes of the printed marks around a knob.
struct TickGeometry
{
    float inner, majorOuter, minorOuter, majorWidth, minorWidth;
};
TickGeometry tickGeometry(const KnobSpec& knob);
float valueTextHeight(const KnobSpec& knob);

// A printed element (value, tick, legend) as a filled outline in logical coordinates.
struct PrintedShape
{
    juce::String text; // for values: what layout.json records as "text"
    juce::Path path;
    juce::Rectangle<float> bounds; // tight ink bounds
};

// A rectangle as layout.json stores it: to a hundredth of a pixel, rounded outward.
juce::Rectangle<float> storedRect(juce::Rectangle<float> r);

// The bitmap pixels the editor takes for a logical rectangle: scaled, rounded outward, clipped.
juce::Rectangle<int> pixelRect(juce::Rectangle<float> r);

// Outline of a value symbol centred on a point.
juce::Path iconPath(Icon icon, juce::Point<float> centre, float size);

// The value placed on its knob per the label rule: centre on the circle of labelRadius at the
// angle the knob points to for that value.
PrintedShape placeValue(const Typesetter& type, const KnobSpec& knob, const PrintedValue& value);
// A radial tick mark at a proportion.
PrintedShape tickMark(const KnobSpec& knob, double proportion, bool major);
} // namespace artwork
