/*
 * Checks the faceplate's embedded resources: each named bitmap decodes to its expected size and
 * alpha, and the overlays, knob caps, highlight and lever strips have opaque and transparent
 * pixels where the drawing code expects them. Unknown names come back empty, the layout text
 * parses as JSON, capImageFor maps colour names to cap images, and the bundled typeface maps every
 * character the faceplate prints. Images are decoded afresh through findNamedResource, while the
 * cap-choice tests compare against the images resourceImage returns. The pixel checks use fixed
 * coordinates in asset pixels, so they rely on the sizes the first test asserts.
 */
#include "editor/faceplate/FaceplateResources.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The expected result of decoding one named resource: its pixel size and whether the decoded image
// has an alpha channel.
struct BitmapResource
{
    const char* name;
    int width, height;
    bool alpha;
};

// Panels are 3200 x 1440, twice the 1600 x 720 design size with asset scale 2 that
// ShippedLayoutTest checks; each lever strip is 6000 / 240 = 25 square frames side by side.
const BitmapResource bitmaps[] = {
    {"panel_bg_jpg", 3200, 1440, false},      {"panel_lit_png", 3200, 1440, true},
    {"panel_alt_png", 3200, 1440, true},      {"panel_lit_alt_png", 3200, 1440, true},
    {"cap_red_png", 258, 258, true},          {"cap_dark_png", 258, 258, true},
    {"cap_blue_png", 258, 258, true},         {"cap_knurl_png", 174, 174, true},
    {"cap_knurlBlue_png", 174, 174, true},    {"cap_light_png", 150, 150, true},
    {"toggle_vertical_png", 6000, 240, true}, {"toggle_horizontal_png", 6000, 240, true},
};

// A fresh decode, not the shared cache, so the test sees exactly what the bytes hold.
juce::Image decode(const char* name)
{
    // An unknown name yields an invalid, empty juce::Image, so callers check isValid before
    // reading pixels.
    const auto resource = findNamedResource(name);
    return resource ? juce::ImageFileFormat::loadFrom(resource->data, static_cast<size_t>(resource->size))
                    : juce::Image();
}

// Fraction of sampled pixels whose alpha is exactly 255; partly transparent edge pixels count as
// transparent.
float opaqueFraction(const juce::Image& image)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    juce::int64 opaque = 0;

    // Only every second pixel in each direction is read: a 3200 x 1440 overlay gives 1600 x 720 =
    // 1,152,000 samples.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            opaque += data.getPixelColour(x, y).getAlpha() == 255 ? 1 : 0;

    // For even sizes this count equals the number of samples taken, so the result lies in 0 ... 1.
    return static_cast<float>(opaque) / static_cast<float>((image.getWidth() / 2) * (image.getHeight() / 2));
}

TEST(FaceplateResources, EveryBitmapHasItsSizeAndTransparency)
{
    for (const auto& b : bitmaps)
    {
        SCOPED_TRACE(b.name);
        const auto image = decode(b.name);
        // ASSERT returns from the whole test, so a bitmap that fails to decode stops the checks of
        // those after it.
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), b.width);
        EXPECT_EQ(image.getHeight(), b.height);
        // JPEG data decodes without alpha, which is why only the background panel expects false.
        EXPECT_EQ(image.hasAlphaChannel(), b.alpha);
    }
}

TEST(FaceplateResources, OverlaysAreTransparentExceptTheirPatches)
{
    for (const auto* name : {"panel_lit_png", "panel_alt_png", "panel_lit_alt_png"})
    {
        SCOPED_TRACE(name);
        const auto fraction = opaqueFraction(decode(name));
        // Of the 1,152,000 samples of an overlay, between 576 and 115,200 must be opaque: some
        // patch is drawn, but most of the panel shows through.
        EXPECT_GT(fraction, 0.0005f);
        EXPECT_LT(fraction, 0.1f);
    }
}

TEST(FaceplateResources, CapsAreRoundAndOpaqueInTheMiddle)
{
    for (const auto* name :
         {"cap_red_png", "cap_dark_png", "cap_blue_png", "cap_knurl_png", "cap_knurlBlue_png"})
    {
        SCOPED_TRACE(name);
        const auto cap = decode(name);
        // Caps are square, so one centre value serves for both axes: 129 for the 258-pixel caps,
        // 87 for the 174-pixel knurled ones.
        const auto c = cap.getWidth() / 2;
        EXPECT_EQ(cap.getPixelAt(c, c).getAlpha(), 255);
        // A point eight tenths of the way down (206 on a 258 cap, 139 on a 174 cap) is still
        // inside the round top.
        EXPECT_EQ(cap.getPixelAt(c, 8 * cap.getHeight() / 10).getAlpha(), 255);
        // Transparent corners are what make the cap round rather than a square tile.
        EXPECT_EQ(cap.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_EQ(cap.getPixelAt(cap.getWidth() - 1, cap.getHeight() - 1).getAlpha(), 0);
    }

    // The pointer is a cream stripe straight up from the centre, the tail a shorter one straight down.
    const auto dark = decode("cap_dark_png");
    // 129 is the centre of the 258-pixel dark cap: the pixel at (129, 79) on the pointer must be
    // brighter than (99, 79) beside it.
    EXPECT_GT(dark.getPixelAt(129, 129 - 50).getBrightness(),
              dark.getPixelAt(129 - 30, 129 - 50).getBrightness() + 0.5f);
    // The tail is checked at (129, 209) against (117, 209), a smaller sideways step and a smaller
    // brightness margin than for the pointer.
    EXPECT_GT(dark.getPixelAt(129, 129 + 80).getBrightness(),
              dark.getPixelAt(129 - 12, 129 + 80).getBrightness() + 0.3f);
    EXPECT_LT(dark.getPixelAt(129, 129 + 50).getBrightness(),
              0.4f); // no pointer on the lower half of the top
}

TEST(FaceplateResources, HighlightIsASoftEllipseInTheUpperHalf)
{
    const auto light = decode("cap_light_png");
    // (75, 48) is on the centre column of the 150-pixel highlight, in its upper half.
    const auto upper = light.getPixelAt(75, 48).getAlpha();
    EXPECT_GT(upper, 40);
    EXPECT_LT(upper, 255); // soft, never a solid disc
    // Integer division: with an upper alpha of 100, the lower point must be below 25.
    EXPECT_LT(light.getPixelAt(75, 120).getAlpha(), upper / 4);
    EXPECT_EQ(light.getPixelAt(0, 0).getAlpha(), 0);
}

TEST(FaceplateResources, LeverStripsRunFromOneEndToTheOther)
{
    // 25 frames of 240: the lever tip is 52 pixels off centre at the ends, on the frame's axis.
    const auto vertical = decode("toggle_vertical_png");
    const auto horizontal = decode("toggle_horizontal_png");
    // Maps an offset from a frame's centre to strip pixels: frame(24, 0, 52) is (24 x 240 + 120,
    // 172) = (5880, 172).
    const auto frame = [](int index, int x, int y)
    { return juce::Point<int>(index * 240 + 120 + x, 120 + y); };
    const auto alphaAt = [](const juce::Image& image, juce::Point<int> p)
    { return image.getPixelAt(p.x, p.y).getAlpha(); };

    EXPECT_EQ(alphaAt(vertical, frame(0, 0, -52)), 255); // frame 0: up
    EXPECT_EQ(alphaAt(vertical, frame(24, 0, 52)), 255); // frame 24: down
    // At the down end the up position must be nearly clear, so the strip does not show the lever
    // at both ends.
    EXPECT_LT(alphaAt(vertical, frame(24, 0, -52)), 40);
    EXPECT_EQ(alphaAt(horizontal, frame(0, -52, 0)), 255); // frame 0: left
    EXPECT_EQ(alphaAt(horizontal, frame(24, 52, 0)), 255); // frame 24: right
    EXPECT_LT(alphaAt(horizontal, frame(24, -52, 0)), 40);

    // Half-way the lever points at the viewer: its ball sits on the bushing.
    EXPECT_EQ(alphaAt(vertical, frame(12, 0, 0)), 255);
    // The ball covers the centre of frame 12 while the tip position of frame 0 is clear.
    EXPECT_LT(alphaAt(vertical, frame(12, 0, -52)), 40);
}

TEST(FaceplateResources, UnknownNamesAreNotFound)
{
    EXPECT_FALSE(findNamedResource("panel_bg.jpg").has_value()); // lookup names use "_" for "."
    EXPECT_FALSE(findNamedResource("cap_green_png").has_value());
    EXPECT_FALSE(findNamedResource("").has_value());
    // resourceImage and resourceText report a missing name with an invalid image and an empty
    // string.
    EXPECT_FALSE(resourceImage("cap_green_png").isValid());
    EXPECT_TRUE(resourceText("nothing_json").isEmpty());
}

TEST(FaceplateResources, LayoutIsUtf8Json)
{
    const auto text = resourceText("layout_json");
    ASSERT_TRUE(text.isNotEmpty());
    EXPECT_TRUE(juce::JSON::parse(text).isObject());
    EXPECT_TRUE(text.containsChar(0x2212)); // the printed minus survives as one character
}

// One colour name given to capImageFor and the resource name whose image it must return.
struct CapCase
{
    const char* colour;
    const char* expected;
};

class CapImageFor : public ::testing::TestWithParam<CapCase>
{
};

TEST_P(CapImageFor, PicksTheCapByColourName)
{
    const auto [colour, expected] = GetParam();
    const auto cap = capImageFor(colour);
    ASSERT_TRUE(cap.isValid());
    // juce::Image equality compares the shared image data, not pixels, so capImageFor must hand
    // out the very image resourceImage gives for that name.
    EXPECT_TRUE(cap == resourceImage(expected)) << colour << " should give " << expected;
}

// Only the five exact names pick their own cap; other spellings, case changes, trailing spaces,
// the empty string and names without a resource all fall back to the dark cap.
INSTANTIATE_TEST_SUITE_P(ColourRules, CapImageFor,
                         ::testing::Values(CapCase{"red", "cap_red_png"}, CapCase{"blue", "cap_blue_png"},
                                           CapCase{"dark", "cap_dark_png"}, CapCase{"knurl", "cap_knurl_png"},
                                           CapCase{"knurlBlue", "cap_knurlBlue_png"},
                                           CapCase{"knurlGreen", "cap_dark_png"}, // no such resource
                                           CapCase{"Red", "cap_dark_png"},        // exact names only
                                           CapCase{"redish", "cap_dark_png"},
                                           CapCase{"blue ", "cap_dark_png"}, CapCase{"green", "cap_dark_png"},
                                           CapCase{"", "cap_dark_png"}, CapCase{"Knurl", "cap_dark_png"}));

TEST(CapImageForDistinctCaps, TheFiveCapsAreDifferentPictures)
{
    // Each cap contributes its width plus the colour three quarters of the way down its centre
    // column; five distinct strings mean no two colour names give the same picture.
    std::set<juce::String> fingerprints;

    for (const auto* colour : {"red", "dark", "blue", "knurl", "knurlBlue"})
    {
        const auto cap = capImageFor(colour);
        const auto c = cap.getPixelAt(cap.getWidth() / 2, cap.getHeight() * 3 / 4);
        // The width tells the 174-pixel knurled caps from the 258-pixel plain ones, and the colour
        // separates caps of equal size.
        fingerprints.insert(juce::String(cap.getWidth()) + c.toDisplayString(false));
    }

    EXPECT_EQ(fingerprints.size(), 5u);
}

// The faceplate typeface must hold every character the legends and texts print.
bool typefaceMaps(const char* data, int size, juce::juce_wchar character)
{
    // Reads the font's TrueType tables directly; all multi-byte fields are big-endian.
    const auto* bytes = reinterpret_cast<const juce::uint8*>(data);
    // Reads past the end give 0 instead of touching memory outside the data, so a truncated font
    // finds no table and maps nothing.
    const auto u16 = [&](int at) { return at + 2 <= size ? (bytes[at] << 8) | bytes[at + 1] : 0; };
    const auto u32 = [&](int at)
    {
        return at + 4 <= size
                   ? (static_cast<juce::uint32>(u16(at)) << 16) | static_cast<juce::uint32>(u16(at + 2))
                   : 0u;
    };

    int cmap = -1;

    // The table count sits at offset 4 and the 16-byte table records start at 12, each with a
    // four-character tag, and the table's file offset 8 bytes in.
    for (int i = 0, tables = u16(4); i < tables; ++i)
        if (juce::String(reinterpret_cast<const char*>(bytes + 12 + 16 * i), 4) == "cmap")
            cmap = static_cast<int>(u32(12 + 16 * i + 8));

    if (cmap < 0)
        return false;

    // The cmap table lists its encoding records from offset 4, 8 bytes each, with the subtable
    // offset, relative to cmap, at 4 within a record.
    for (int i = 0, subtables = u16(cmap + 2); i < subtables; ++i)
    {
        const auto table = cmap + static_cast<int>(u32(cmap + 4 + 8 * i + 4));

        // Only format 4 subtables, segmented 16-bit mappings, are searched; other formats are
        // skipped.
        if (u16(table) != 4)
            continue;

        // The field at offset 6 stores twice the segment count.
        const auto segments = u16(table + 6) / 2;

        for (int s = 0; s < segments; ++s)
        {
            // End codes start at offset 14; start codes follow after the end codes and a 2-byte
            // pad, hence 16 + 2 x segments.
            const auto end = u16(table + 14 + 2 * s);
            const auto start = u16(table + 16 + 2 * segments + 2 * s);

            // The last segment of a format 4 table ends at 0xffff and only terminates the list, so
            // it never counts as a match.
            if (static_cast<int>(character) >= start && static_cast<int>(character) <= end && end != 0xffff)
                return true;
        }
    }

    return false;
}

TEST(FaceplateTypeface, LoadsAndCoversThePrintedCharacters)
{
    const auto font = findNamedResource("ArchivoNarrowBold_ttf");
    ASSERT_TRUE(font.has_value());
    // The bytes must also load as a juce::Typeface, not only pass the table walk below.
    EXPECT_NE(juce::Typeface::createSystemTypefaceFor(font->data, static_cast<size_t>(font->size)), nullptr);

    for (const auto c : {0x2212, 0x00b7, 0x00bc, 0x2014, 0x2039, 0x203a, 0x0041, 0x0030, 0x002b, 0x0025})
        EXPECT_TRUE(typefaceMaps(font->data, font->size, static_cast<juce::juce_wchar>(c))) << std::hex << c;

    // A character outside every segment must report false, so the walk cannot pass by accepting
    // everything.
    EXPECT_FALSE(typefaceMaps(font->data, font->size, 0x4e2d)); // a CJK character it does not carry
}
} // namespace
