/*
 * Checks the layout resource that ships against tables written out here: the design size, every
 * knob's place, cap, scale and hit radius in resource order, the angle and text of each printed
 * value, the alternate threshold faces of the four gain knobs, the buttons, switches and meters.
 * Expected angles come from a proportion along the knob's 270-degree sweep, mapped as 270 x p -
 * 135, and are compared with the angle labelAngle reads from each label rectangle. The suite
 * parses the layout once into a FaceplateLayout and also as raw JSON, and the tests pair
 * layout->knobs[i], the JSON knob i and expectedKnobs()[i] by position. The last test reads the
 * panel pictures at twice the logical coordinates and checks that the lit and alternate overlays
 * cover the rectangles the layout records.
 */
#include "editor/faceplate/FaceplateLayout.h"
#include "editor/faceplate/FaceplateResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The layout resource that ships, checked against the faceplate's own tables: where every control
// sits, and that every printed value's rectangle lies where the knob points for that value.
namespace
{
constexpr double minusSign = 0x2212;

// One row of the expected layout: cap colour name, whether the scale runs backwards, centre, cap
// scale, hit radius, and the proportion and recorded text of each printed value in
// anticlockwise-to-clockwise order.
struct ExpectedKnob
{
    const char* param;
    const char* colour;
    bool reversed;
    float x, y, scale, hitRadius;
    std::vector<double> proportions; // of the printed values, anticlockwise to clockwise
    std::vector<const char*> texts;  // as layout.json records them ("" for a symbol)
};

// Proportions 0 ... 1 in equal steps; evenly(5) is 0, 0.25, 0.5, 0.75, 1. It needs n of at least 2
// and is called here with 4 to 9.
std::vector<double> evenly(int n)
{
    std::vector<double> p;

    for (int i = 0; i < n; ++i)
        p.push_back(static_cast<double>(i) / (n - 1));

    return p;
}

// The shape and Q symbols sit just inside the ends of the arc, at +-132.3 degrees.
double symbolEnd(double degrees)
{
    // Maps degrees on the -135 ... +135 sweep to 0 ... 1: -132.3 gives 2.7 / 270 = 0.01 and +132.3
    // gives 0.99.
    return (degrees + 135.0) / 270.0;
}

// compressorRatio: 1.5 ... 20, logarithmic.
double ratioProportion(double r)
{
    // Proportion on a log scale from 1.5 to 20: ratio 2 gives about 0.111, 4 about 0.379, 8 about
    // 0.646 and 20 exactly 1.
    return std::log(r / 1.5) / std::log(20.0 / 1.5);
}

// width: 0 ... 100 % in the first half of the knob, 100 ... 150 % in the second.
double widthProportion(double w)
{
    // Two linear halves: 50 % gives 0.25, 100 % gives 0.5, 125 % gives 0.75 and 150 % gives 1.
    return w <= 100 ? w / 200.0 : 0.5 + (w - 100) / 100.0;
}

// Nine texts for the gain knobs, matched one to one with evenly(9); the adjacent string literals
// are joined by the compiler into one text each.
const std::vector<const char*> gainTexts{"\xe2\x88\x92"
                                         "12",
                                         "\xe2\x88\x92"
                                         "9",
                                         "\xe2\x88\x92"
                                         "6",
                                         "\xe2\x88\x92"
                                         "3",
                                         "0",
                                         "+3",
                                         "+6",
                                         "+9",
                                         "+12"};
const std::vector<const char*> percentTexts{"0", "25", "50", "75", "100"};
const std::vector<const char*> punchTexts{"\xe2\x88\x92"
                                          "100",
                                          "\xe2\x88\x92"
                                          "50",
                                          "0", "+50", "+100"};

// Built once on first call; the order must match the order of the knobs in the resource, since
// tests index both by position. tapeBias has no printed values, so both of its lists are empty.
const std::vector<ExpectedKnob>& expectedKnobs()
{
    static const std::vector<ExpectedKnob> knobs{
        {"inputGain", "blue", false, 141.83f, 287.3f, 0.64f, 28.16f, evenly(9), gainTexts},
        {"lowCut",
         "red",
         false,
         141.83f,
         424.1f,
         0.64f,
         28.16f,
         evenly(9),
         {"Off", "20", "30", "50", "80", "100", "150", "200", "300"}},
        {"highCut",
         "red",
         true,
         141.83f,
         561.0f,
         0.64f,
         28.16f,
         evenly(7),
         {"6", "8", "10", "12", "16", "20", "Off"}},
        {"lowFreq",
         "red",
         false,
         282.48f,
         288.25f,
         0.76f,
         33.44f,
         evenly(5),
         {"30", "50", "60", "70", "100"}},
        {"lowGain", "dark", false, 282.48f, 558.0f, 0.76f, 33.44f, evenly(9), gainTexts},
        {"lowMidFreq",
         "red",
         false,
         408.11f,
         288.25f,
         0.76f,
         33.44f,
         evenly(5),
         {"200", "300", "400", "500", "600"}},
        {"lowMidGain", "dark", false, 408.11f, 558.0f, 0.76f, 33.44f, evenly(9), gainTexts},
        {"highMidFreq",
         "red",
         false,
         533.73f,
         288.25f,
         0.76f,
         33.44f,
         evenly(5),
         {".8", "1", "1.5", "2.5", "5"}},
        {"highMidGain", "dark", false, 533.73f, 558.0f, 0.76f, 33.44f, evenly(9), gainTexts},
        {"highShelfFreq",
         "red",
         false,
         659.36f,
         288.25f,
         0.76f,
         33.44f,
         evenly(5),
         {"6", "8", "10", "12", "16"}},
        {"highShelfGain", "dark", false, 659.36f, 558.0f, 0.76f, 33.44f, evenly(9), gainTexts},
        {"compressorThreshold",
         "dark",
         false,
         794.98f,
         288.25f,
         0.76f,
         33.44f,
         evenly(5),
         {"\xe2\x88\x92"
          "40",
          "\xe2\x88\x92"
          "24",
          "\xe2\x88\x92"
          "12",
          "\xe2\x88\x92"
          "6",
          "0"}},
        {"compressorAttack",
         "red",
         false,
         920.63f,
         288.25f,
         0.76f,
         33.44f,
         evenly(9),
         {".1", ".2", ".3", ".5", "1", "3", "10", "30", "100"}},
        {"compressorMakeup",
         "dark",
         false,
         794.98f,
         558.0f,
         0.76f,
         33.44f,
         evenly(5),
         {"0", "3", "6", "9", "12"}},
        {"compressorRelease",
         "red",
         false,
         920.63f,
         558.0f,
         0.76f,
         33.44f,
         evenly(7),
         {"50", "100", "200", "300", "500", "750", "1k"}},
        {"punch", "dark", false, 1056.25f, 288.25f, 0.76f, 33.44f, evenly(5), punchTexts},
        {"sustain", "dark", false, 1056.25f, 558.0f, 0.76f, 33.44f, evenly(5), punchTexts},
        {"tapeType",
         "red",
         false,
         1191.88f,
         288.25f,
         0.76f,
         33.44f,
         evenly(4),
         {"\xc2\xbc", "7.5", "15", "30"}},
        {"tapeSaturation",
         "dark",
         false,
         1191.88f,
         558.0f,
         0.76f,
         33.44f,
         evenly(6),
         {"0", "20", "40", "60", "80", "100"}},
        {"wowFlutter", "dark", false, 1317.5f, 288.25f, 0.76f, 33.44f, evenly(5), percentTexts},
        {"tapeMix", "blue", false, 1317.5f, 558.0f, 0.76f, 33.44f, evenly(5), percentTexts},
        {"lowShape",
         "knurl",
         false,
         282.48f,
         426.1f,
         0.42f,
         18.48f,
         {symbolEnd(-132.3), 0.5, symbolEnd(132.3)},
         {"", "", ""}},
        {"lowMidQ",
         "knurl",
         false,
         408.11f,
         426.1f,
         0.42f,
         18.48f,
         {symbolEnd(-132.3), symbolEnd(132.3)},
         {"", ""}},
        {"highMidQ",
         "knurl",
         false,
         533.73f,
         426.1f,
         0.42f,
         18.48f,
         {symbolEnd(-132.3), symbolEnd(132.3)},
         {"", ""}},
        {"highShape",
         "knurl",
         false,
         659.36f,
         426.1f,
         0.42f,
         18.48f,
         {symbolEnd(-132.3), 0.5, symbolEnd(132.3)},
         {"", "", ""}},
        {"width",
         "dark",
         false,
         1458.16f,
         287.3f,
         0.64f,
         28.16f,
         {widthProportion(0), widthProportion(50), widthProportion(100), widthProportion(125),
          widthProportion(150)},
         {"0", "50", "100", "125", "150"}},
        {"limit",
         "dark",
         false,
         1458.16f,
         424.1f,
         0.64f,
         28.16f,
         evenly(5),
         {"\xe2\x88\x92"
          "12",
          "\xe2\x88\x92"
          "9",
          "\xe2\x88\x92"
          "6",
          "\xe2\x88\x92"
          "3",
          "0"}},
        {"outputGain", "blue", false, 1458.16f, 561.0f, 0.64f, 28.16f, evenly(9), gainTexts},
        {"compressorRatio",
         "knurl",
         false,
         794.98f,
         426.1f,
         0.42f,
         18.48f,
         {ratioProportion(2), ratioProportion(4), ratioProportion(8), ratioProportion(20)},
         {"2", "4", "8", "20"}},
        {"compressorMix",
         "knurlBlue",
         false,
         920.63f,
         426.1f,
         0.42f,
         18.48f,
         {0.0, 1.0},
         {"\xe2\x88\x92", "+"}},
        {"tapeBias", "knurl", false, 1254.69f, 426.1f, 0.42f, 18.48f, {}, {}},
    };
    return knobs;
}

// The angle the knob's label rule reads from a label: atan2 of its centre around the cap centre.
double labelAngle(juce::Rectangle<float> label, juce::Point<float> centre)
{
    // Screen y grows downwards, so negating dy makes 0 degrees straight up and positive angles
    // clockwise: a label directly right of the centre reads +90.
    const auto d = label.getCentre() - centre;
    return juce::radiansToDegrees(std::atan2(static_cast<double>(d.x), -static_cast<double>(d.y)));
}

class ShippedLayout : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite; the layout and the JSON are parsed from the
    // same text, so their knob arrays line up.
    static void SetUpTestSuite()
    {
        text = new juce::String(resourceText("layout_json"));
        layout = new FaceplateLayout(readFaceplateLayout(*text));
        json = new juce::var(juce::JSON::parse(*text));
    }

    // Frees in reverse order of creation; the pointers are valid only between these two calls.
    static void TearDownTestSuite()
    {
        delete json;
        delete layout;
        delete text;
    }

    // Returns a pointer into layout->knobs, or nullptr when no knob has that parameter id.
    static const KnobLayout* knob(const juce::String& param)
    {
        for (const auto& k : layout->knobs)
            if (k.param == param)
                return &k;

        return nullptr;
    }

    static inline juce::String* text = nullptr;
    static inline FaceplateLayout* layout = nullptr;
    static inline juce::var* json = nullptr;
};

TEST_F(ShippedLayout, DesignSize)
{
    EXPECT_FLOAT_EQ(layout->width, 1600.0f);
    EXPECT_FLOAT_EQ(layout->height, 720.0f);
    EXPECT_FLOAT_EQ(layout->assetScale, 2.0f);
    // Counts of the raw JSON properties, which FaceplateLayout itself is not asserted to hold.
    EXPECT_EQ(json->getProperty("sections", {}).size(), 6);
    EXPECT_EQ(static_cast<int>(json->getProperty("lightImageSize", {})), 150);
    // 150 and 174 match the highlight and knurled cap bitmaps in FaceplateResourcesTest.
    EXPECT_EQ(static_cast<int>(json->getProperty("capImageSize", {}).getProperty("knurlBlue", {})), 174);
}

TEST_F(ShippedLayout, KnobsInResourceOrderWithTheirPlacesAndCaps)
{
    const auto& expected = expectedKnobs();
    // 31 knobs, one per row of expectedKnobs; the count is asserted first so the indexed loop
    // stays in range.
    ASSERT_EQ(layout->knobs.size(), 31u);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& k = layout->knobs[i];
        SCOPED_TRACE(e.param);
        EXPECT_EQ(k.param, e.param);
        EXPECT_EQ(k.colour, e.colour);
        EXPECT_EQ(k.reversed, e.reversed);
        EXPECT_FLOAT_EQ(k.centre.x, e.x);
        EXPECT_FLOAT_EQ(k.centre.y, e.y);
        EXPECT_FLOAT_EQ(k.scale, e.scale);
        EXPECT_FLOAT_EQ(k.hitRadius, e.hitRadius);
        // The hit radius is 44 logical pixels at scale 1: 0.64 gives 28.16, 0.76 gives 33.44 and
        // 0.42 gives 18.48.
        EXPECT_NEAR(k.hitRadius, 44.0f * k.scale, 1.0e-4f);
    }
}

TEST_F(ShippedLayout, EveryLabelSitsAtTheAngleOfItsValue)
{
    const auto& knobsJson = *json->getProperty("knobs", {}).getArray();

    for (size_t i = 0; i < expectedKnobs().size(); ++i)
    {
        const auto& e = expectedKnobs()[i];
        const auto& k = layout->knobs[i];
        SCOPED_TRACE(e.param);
        // The layout's label rectangles and the JSON's label texts are counted separately, both
        // against the expected row.
        ASSERT_EQ(k.labels.size(), e.proportions.size());

        const auto& labelsJson = *knobsJson[static_cast<int>(i)].getProperty("labels", {}).getArray();
        ASSERT_EQ(labelsJson.size(), static_cast<int>(e.texts.size()));

        for (size_t j = 0; j < k.labels.size(); ++j)
        {
            // Proportion 0 is -135 degrees, lower left; 0.5 is straight up; 1 is +135, lower
            // right. A one-degree tolerance allows for rounding in the rectangles.
            const auto expectedAngle = 270.0 * e.proportions[j] - 135.0;
            EXPECT_NEAR(labelAngle(k.labels[j], k.centre), expectedAngle, 1.0) << "label " << j;
            EXPECT_FALSE(k.labels[j].isEmpty());
            // Texts are compared after decoding the expected bytes as UTF-8, so each is compared
            // as whole characters rather than raw bytes.
            EXPECT_EQ(labelsJson[static_cast<int>(j)].getProperty("text", {}).toString(),
                      juce::String::fromUTF8(e.texts[j]));
        }

        EXPECT_TRUE(knobsJson[static_cast<int>(i)].hasProperty("name"));
    }
}

// The 2-pixel margin is the lit margin that ThePicturesAgreeWithTheRectangles requires the lit
// overlay to cover.
TEST_F(ShippedLayout, LabelsOfAKnobNeverOverlapEvenWithTheirLitMargin)
{
    for (const auto& k : layout->knobs)
        for (size_t a = 0; a < k.labels.size(); ++a)
            for (size_t b = a + 1; b < k.labels.size(); ++b)
                EXPECT_FALSE(k.labels[a].expanded(2.0f).intersects(k.labels[b].expanded(2.0f)))
                    << k.param << " " << a << " " << b;
}

TEST_F(ShippedLayout, TheFourGainKnobsCarryTheThreshFace)
{
    // The gain knob, the parameter its alternate scale shows and the switch parameter that selects
    // that scale.
    const std::map<juce::String, std::pair<juce::String, juce::String>> faces{
        {"lowGain", {"lowDynamicThreshold", "lowDynamic"}},
        {"lowMidGain", {"lowMidDynamicThreshold", "lowMidDynamic"}},
        {"highMidGain", {"highMidDynamicThreshold", "highMidDynamic"}},
        {"highShelfGain", {"highDynamicThreshold", "highDynamic"}},
    };

    for (const auto& k : layout->knobs)
    {
        SCOPED_TRACE(k.param);
        const auto it = faces.find(k.param);

        // Only faces[0] may be used: every later face slot must be empty for every knob.
        for (size_t f = 1; f < k.faces.size(); ++f)
            EXPECT_FALSE(k.faces[f].has_value());

        if (it == faces.end())
        {
            EXPECT_FALSE(k.faces[0].has_value());
            continue;
        }

        ASSERT_TRUE(k.faces[0].has_value());
        const auto& face = *k.faces[0];
        EXPECT_EQ(face.param, it->second.first);
        EXPECT_EQ(face.switchParam, it->second.second);
        EXPECT_FALSE(face.reversed);
        EXPECT_FLOAT_EQ(face.showFrom, 0.5f);
        // Five threshold values evenly over the sweep, so label j sits at -135 + 67.5 x j degrees:
        // -135, -67.5, 0, 67.5, 135.
        ASSERT_EQ(face.labels.size(), 5u);

        for (size_t j = 0; j < 5; ++j)
            EXPECT_NEAR(labelAngle(face.labels[j], k.centre), -135.0 + 67.5 * static_cast<double>(j), 1.0);

        ASSERT_EQ(face.patches.size(), 42u);

        // The name strip under the knob is one of them.
        const juce::Rectangle<float> namePlate(k.centre.x - 57.0f, 607.0f, 114.0f, 22.0f);
        // The x position allows 0.01 of rounding because it is derived from the knob's centre; y
        // and size must match exactly.
        EXPECT_NE(std::find_if(face.patches.begin(), face.patches.end(),
                               [&](auto r)
                               {
                                   return std::abs(r.getX() - namePlate.getX()) < 0.01f &&
                                          r.getY() == namePlate.getY() &&
                                          r.getWidth() == namePlate.getWidth() &&
                                          r.getHeight() == namePlate.getHeight();
                               }),
                  face.patches.end());

        // Every patch stays near its knob, and every printed value of either scale is covered.
        for (const auto& p : face.patches)
            EXPECT_LT(p.getCentre().getDistanceFrom(k.centre), 90.0f);

        // A label counts as covered only when a single patch contains all of it, not when several
        // patches cover it together.
        const auto covered = [&](juce::Rectangle<float> r) {
            return std::any_of(face.patches.begin(), face.patches.end(),
                               [&](auto p) { return p.contains(r); });
        };

        for (const auto& l : k.labels)
            EXPECT_TRUE(covered(l));
        for (const auto& l : face.labels)
            EXPECT_TRUE(covered(l));
    }
}

TEST_F(ShippedLayout, ButtonsAndSwitches)
{
    // Each button is a 40 x 40 square at y 654.5; only the x position differs, listed here in
    // resource order.
    const std::vector<std::pair<const char*, float>> buttons{{"eqOn", 439.2f},
                                                             {"compressorOn", 888.91f},
                                                             {"transientOn", 1024.53f},
                                                             {"tapeOn", 1222.97f},
                                                             {"filtersOn", 110.13f}};
    ASSERT_EQ(layout->buttons.size(), buttons.size());

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        EXPECT_EQ(layout->buttons[i].param, buttons[i].first);
        EXPECT_EQ(layout->buttons[i].rect, juce::Rectangle<float>(buttons[i].second, 654.5f, 40.0f, 40.0f));
    }

    ASSERT_EQ(layout->switches.size(), 3u);
    EXPECT_EQ(layout->switches[0].param, "masterBypass");
    EXPECT_EQ(layout->switches[0].rect, juce::Rectangle<float>(1440.16f, 67.0f, 36.0f, 56.0f));
    EXPECT_EQ(layout->switches[1].param, "compressorMode");
    EXPECT_EQ(layout->switches[1].rect, juce::Rectangle<float>(764.83f, 657.5f, 56.0f, 34.0f));
    EXPECT_EQ(layout->switches[2].param, "transientPosition");
    EXPECT_EQ(layout->switches[2].rect, juce::Rectangle<float>(1024.58f, 409.1f, 56.0f, 34.0f));
}

TEST_F(ShippedLayout, Meters)
{
    // Values all meters share; a lambda holding EXPECT macros reports failures against the
    // enclosing test.
    const auto common = [](const MeterFace& m)
    {
        EXPECT_FLOAT_EQ(m.pivot.y, 131.75f);
        EXPECT_FLOAT_EQ(m.needleLength, 82.28f);
        EXPECT_FLOAT_EQ(m.needleWidth, 2.1464788732394364f);
        EXPECT_FLOAT_EQ(m.hubRadius, 4.471830985915493f);
        EXPECT_FLOAT_EQ(m.cornerRadius, 5.0f);
        EXPECT_EQ(m.needleColour.getARGB(), 0xffb3261eu);
        EXPECT_EQ(m.hubColour.getARGB(), 0xff2b261au);
        EXPECT_FLOAT_EQ(m.sweepStart, -60.0f);
        EXPECT_FLOAT_EQ(m.sweepEnd, 60.0f);
    };

    const auto& gr = layout->meter;
    common(gr);
    EXPECT_EQ(gr.rect, juce::Rectangle<float>(723.81f, 21.0f, 268.0f, 124.0f));
    // The face is the rectangle inset by 7 on every side: 723.81 + 7 = 730.81 and 268 - 14 = 254.
    EXPECT_EQ(gr.face, juce::Rectangle<float>(730.81f, 28.0f, 254.0f, 110.0f));
    // The pivot is the horizontal centre of the face: 730.81 + 254 / 2 = 857.81.
    EXPECT_FLOAT_EQ(gr.pivot.x, 857.81f);
    EXPECT_EQ(gr.tickValues, (std::vector<float>{0, 1, 2, 3, 4, 6, 8, 12, 16, 20}));
    // The gain-reduction meter uses tick values and no VU range; the output meter below has the
    // opposite.
    EXPECT_FALSE(gr.hasVuRange);

    const auto& out = layout->outputMeter;
    common(out);
    EXPECT_EQ(out.rect, juce::Rectangle<float>(1120.69f, 21.0f, 268.0f, 124.0f));
    EXPECT_EQ(out.face, juce::Rectangle<float>(1127.69f, 28.0f, 254.0f, 110.0f));
    // Again the face centre: 1127.69 + 127 = 1254.69.
    EXPECT_FLOAT_EQ(out.pivot.x, 1254.69f);
    EXPECT_TRUE(out.tickValues.empty());
    EXPECT_TRUE(out.hasVuRange);
    EXPECT_FLOAT_EQ(out.vuMin, -20.0f);
    EXPECT_FLOAT_EQ(out.vuMax, 3.0f);
    EXPECT_FLOAT_EQ(out.referenceDbfs, -18.0f);
}

// Average brightness of the image pixels under a logical rectangle.
float brightness(const juce::Image& image, juce::Rectangle<float> logical)
{
    // Logical coordinates are doubled to asset pixels, widened to whole pixels and clipped to the
    // image: a logical (10.2, 5, 3, 2) becomes x 20 ... 27 and y 10 ... 14, 28 pixels.
    const auto r = (logical * 2.0f).getSmallestIntegerContainer().getIntersection(image.getBounds());
    double sum = 0;

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            sum += image.getPixelAt(x, y).getPerceivedBrightness();

    // The max guard turns an empty rectangle into a result of 0 instead of a division by zero.
    return static_cast<float>(sum / std::max(1, r.getWidth() * r.getHeight()));
}

bool opaqueOver(const juce::Image& image, juce::Rectangle<float> logical)
{
    // The same doubling and clipping as in brightness.
    const auto r = (logical * 2.0f).getSmallestIntegerContainer().getIntersection(image.getBounds());

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 255)
                return false;

    // A rectangle entirely outside the image reads no pixel and returns false, so it cannot pass
    // by default.
    return !r.isEmpty();
}

TEST_F(ShippedLayout, ThePicturesAgreeWithTheRectangles)
{
    const auto panel = resourceImage("panel_bg_jpg");
    const auto lit = resourceImage("panel_lit_png");
    const auto alternate = resourceImage("panel_alt_png");
    const auto litAlternate = resourceImage("panel_lit_alt_png");
    ASSERT_TRUE(panel.isValid() && lit.isValid() && alternate.isValid() && litAlternate.isValid());

    for (const auto& k : layout->knobs)
    {
        SCOPED_TRACE(k.param);

        // Each printed value has its lit twin over its box and the 2-pixel margin, and is brighter.
        for (const auto& l : k.labels)
        {
            // The lit overlay must be fully opaque over the label grown by the same 2-pixel margin
            // the overlap test keeps free.
            EXPECT_TRUE(opaqueOver(lit, l.expanded(2.0f)));
            // The lit version must be measurably brighter than the plain panel under the label
            // itself, by more than 0.05 of perceived brightness.
            EXPECT_GT(brightness(lit, l), brightness(panel, l) + 0.05f);
        }

        // Next to the knob, away from every value, the lit overlay is empty.
        EXPECT_EQ(
            lit.getPixelAt(juce::roundToInt(k.centre.x * 2), juce::roundToInt(k.centre.y * 2)).getAlpha(), 0);

        // Only the four gain knobs have an alternate face; for the other knobs the checks end
        // here.
        if (!k.faces[0].has_value())
            continue;

        // Each patch of the alternate panel must be fully opaque, so that it hides the normal
        // scale printed beneath it.
        for (const auto& p : k.faces[0]->patches)
            EXPECT_TRUE(opaqueOver(alternate, p));

        for (const auto& l : k.faces[0]->labels)
        {
            EXPECT_TRUE(opaqueOver(litAlternate, l.expanded(2.0f)));
            // The lit alternate labels are compared with the alternate panel, not the plain one,
            // since the patches cover the plain scale there.
            EXPECT_GT(brightness(litAlternate, l), brightness(alternate, l) + 0.05f);
        }
    }
}
} // namespace
