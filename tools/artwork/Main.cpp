// Renders every faceplate bitmap and writes layout.json into the folder given on the command line.
//
//   olvenmark_artwork <output folder> [--font <ArchivoNarrow-Bold.ttf>]
//
// The output is deterministic: all texture comes from hashed coordinates with fixed seeds.

#include "CapArtwork.h"
#include "FaceplateScene.h"
#include "LayoutJson.h"
#include "PanelArtwork.h"
#include "ToggleArtwork.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
using namespace artwork;

struct Written
{
    juce::String name;
    juce::int64 bytes;
};

// Every saved file is recorded here in the order it was written, for the size summary at the end
// of run.
std::vector<Written> written;

// The size recorded is read back from the file on disk after it has been written, not taken from
// the size passed in.
void save(const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();

    if (!file.replaceWithData(data, size))
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());

    written.push_back({file.getFileName(), file.getSize()});
}

void savePng(const juce::File& file, const juce::Image& image)
{
    juce::MemoryOutputStream stream;

    if (!juce::PNGImageFormat().writeImageToStream(image, stream))
        throw std::runtime_error("cannot encode " + file.getFileName().toStdString());

    save(file, stream.getData(), stream.getDataSize());
}

// Printed elements whose boxes must not touch, with the knob they belong to and which scale.
struct Element
{
    juce::String what;
    juce::Rectangle<float> box;
    int knob = -1;
    // Elements of one knob on different nonzero scales are never compared, because only one scale
    // shows at a time.
    int scale = 0; // 0 both, 1 GAIN only, 2 THRESH only
};

// Reports printed elements that overlap each other or a control, and prints how close they come.
int checkLayout(const Scene& scene)
{
    std::vector<Element> elements;

    for (size_t i = 0; i < scene.knobs.size(); ++i)
    {
        const auto& k = scene.knobs[i];
        const auto id = static_cast<int>(i);
        // A knob without a THRESH face puts its elements on scale 0, so they are checked against
        // everything; for a THRESH-faced knob the GAIN scale is 1.
        const auto main = k.spec.hasThreshFace ? 1 : 0;

        for (const auto& v : k.values)
            elements.push_back({k.spec.param + " value " + v.text, v.bounds.expanded(2.0f), id, main});
        for (const auto& t : k.ticks)
            elements.push_back({k.spec.param + " tick", t.bounds, id, main});
        elements.push_back({k.spec.param + " name", k.name.bounds, id, main});

        for (const auto& v : k.threshValues)
            elements.push_back({k.spec.param + " thresh " + v.text, v.bounds.expanded(2.0f), id, 2});
        for (const auto& t : k.threshTicks)
            elements.push_back({k.spec.param + " thresh tick", t.bounds, id, 2});
        for (const auto& t : k.threshMarks)
            elements.push_back({k.spec.param + " thresh mark", t.bounds, id, 2});
        if (k.spec.hasThreshFace)
            elements.push_back({k.spec.param + " thresh name", k.threshName.bounds, id, 2});
    }

    // Legends belong to no knob (knob -1, scale 0), so they are checked against every element.
    for (const auto& l : scene.legends)
        elements.push_back({"legend " + l.text, l.bounds});

    int problems = 0;

    // Each unordered pair is tested once, because b always starts after a.
    for (size_t a = 0; a < elements.size(); ++a)
        for (size_t b = a + 1; b < elements.size(); ++b)
        {
            const auto& e = elements[a];
            const auto& f = elements[b];

            if (e.knob >= 0 && e.knob == f.knob && e.scale != 0 && f.scale != 0 && e.scale != f.scale)
                continue; // the two scales of one knob are never shown together

            // A tick may touch nothing; a value box already carries the 2-pixel lit margin.
            if (e.box.intersects(f.box))
            {
                std::cout << "  overlap: " << e.what << " / " << f.what << "\n";
                ++problems;
            }
        }

    // Nothing printed under a cap, its reduction ring, a lever, a button or a meter.
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> keepClear;

    for (const auto& b : scene.buttons)
        keepClear.push_back({b.param, b.rect.expanded(3.0f)});
    for (const auto& s : scene.switches)
        keepClear.push_back({s.param, s.rect.expanded(2.0f)});
    keepClear.push_back({"meter", scene.reductionMeter.rect.expanded(4.0f)});
    keepClear.push_back({"outputMeter", scene.outputMeter.rect.expanded(4.0f)});
    // A fixed rectangle (x, y, width, height) in logical pixels that nothing printed may enter.
    keepClear.push_back({"serial and update tag", {74, 71, 230, 64}});

    for (const auto& e : elements)
        for (const auto& [name, r] : keepClear)
            if (e.box.intersects(r))
            {
                std::cout << "  under a control: " << e.what << " / " << name << "\n";
                ++problems;
            }

    // Every printed element of a knob stays inside its section's frame, clear of the line.
    for (const auto& e : elements)
    {
        if (e.knob < 0)
            continue;

        const auto centre = scene.knobs[static_cast<size_t>(e.knob)].spec.centre;

        // Value boxes carry the lit margin, which may cross the line: the lit panel repeats it.
        const auto ink =
            e.what.contains(" value ") || e.what.contains(" thresh ") ? e.box.reduced(2.0f) : e.box;

        for (const auto& section : scene.sections)
            if (section.frame.contains(centre) && !section.frame.reduced(3.0f).contains(ink))
            {
                std::cout << "  touches the frame of " << section.title << ": " << e.what << "\n";
                ++problems;
            }
    }

    for (const auto& k : scene.knobs)
    {
        // The reduction ring's outer glow ends at 46.5 s + 3.52 s; the cap's skirt at 44 s.
        const auto clear = 50.1f * k.spec.scale;
        const auto checkShape = [&](const PrintedShape& s, const char* what)
        {
            const auto r = s.bounds;
            // Clamping the centre into the rectangle gives the rectangle's nearest point to it; if
            // the centre lies inside, the distance is 0 and the check fails.
            const auto nearest = juce::Point<float>(juce::jlimit(r.getX(), r.getRight(), k.spec.centre.x),
                                                    juce::jlimit(r.getY(), r.getBottom(), k.spec.centre.y));

            // Knurled caps are exempt from this check, and only main-scale ticks and values are
            // tested, never the THRESH face.
            if (nearest.getDistanceFrom(k.spec.centre) < clear && k.spec.kind != KnobKind::knurled)
            {
                std::cout << "  inside the ring: " << k.spec.param << " " << what << "\n";
                ++problems;
            }
        };

        for (const auto& t : k.ticks)
            checkShape(t, "tick");
        for (const auto& v : k.values)
            checkShape(v, "value");
    }

    return problems;
}

double millisecondsSince(juce::int64 start)
{
    return static_cast<double>(juce::Time::getHighResolutionTicks() - start) * 1000.0 /
           static_cast<double>(juce::Time::getHighResolutionTicksPerSecond());
}

// The first argument not starting with "--" is the output folder, and a second such argument is
// rejected. A "--font" with no following argument falls through to the unknown-argument branch.
// Returns 2 for usage errors, 1 when the layout check reports problems, and 0 otherwise.
int run(const juce::StringArray& args)
{
    juce::File output;
    // The default font path is fixed at compile time; --font replaces it with a path relative to
    // the working directory.
    juce::File fontFile(OLVENMARK_ARTWORK_FONT);

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--font" && i + 1 < args.size())
            fontFile = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else if (!args[i].startsWith("--") && output == juce::File())
            output = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]);
        else
        {
            std::cerr << "unknown argument: " << args[i] << "\n";
            return 2;
        }
    }

    if (output == juce::File())
    {
        std::cerr << "usage: olvenmark_artwork <output folder> [--font <ttf>]\n";
        return 2;
    }

    if (!output.createDirectory())
        throw std::runtime_error("cannot create " + output.getFullPathName().toStdString());

    const auto start = juce::Time::getHighResolutionTicks();
    const Typesetter type(fontFile);
    const auto scene = buildScene(type);

    std::cout << "layout checks:\n";
    // Layout problems do not stop the run: every file is still written, and the problem count only
    // decides the exit code.
    const auto problems = checkLayout(scene);
    std::cout << "  " << problems << " problem(s)\n";

    const auto json = layoutJson(scene);
    const auto utf8 = json.toUTF8();
    // sizeInBytes counts the terminating null, which must not end up in the file.
    save(output.getChildFile("layout.json"), utf8.getAddress(), utf8.sizeInBytes() - 1);

    const auto panelStart = juce::Time::getHighResolutionTicks();
    auto panel = paintPanel(scene, type, 90);
    std::cout << "panel painted in " << juce::roundToInt(millisecondsSince(panelStart))
              << " ms; alternate differences outside patches: " << panel.alternateDifferencesOutsidePatches
              << ", lit differences outside labels: " << panel.litDifferencesOutsideLabels << "\n";

    save(output.getChildFile("panel_bg.jpg"), panel.backgroundJpeg.getData(), panel.backgroundJpeg.getSize());
    savePng(output.getChildFile("panel_lit.png"), panel.lit);
    savePng(output.getChildFile("panel_alt.png"), panel.alternate);
    savePng(output.getChildFile("panel_lit_alt.png"), panel.litAlternate);

    const auto capRed = toImage(pointerCap(redCapColour()), true);
    const auto capDark = toImage(pointerCap(darkCapColour()), true);
    const auto capBlue = toImage(pointerCap(blueCapColour()), true);
    const auto capKnurl = toImage(knurledCap(knurlColour()), true);
    const auto capKnurlBlue = toImage(knurledCap(knurlBlueColour()), true);
    const auto capLight = toImage(capHighlight(), true);
    savePng(output.getChildFile("cap_red.png"), capRed);
    savePng(output.getChildFile("cap_dark.png"), capDark);
    savePng(output.getChildFile("cap_blue.png"), capBlue);
    savePng(output.getChildFile("cap_knurl.png"), capKnurl);
    savePng(output.getChildFile("cap_knurlBlue.png"), capKnurlBlue);
    savePng(output.getChildFile("cap_light.png"), capLight);

    const auto toggleVertical = toImage(toggleStrip(false), true);
    const auto toggleHorizontal = toImage(toggleStrip(true), true);
    savePng(output.getChildFile("toggle_vertical.png"), toggleVertical);
    savePng(output.getChildFile("toggle_horizontal.png"), toggleHorizontal);

    juce::int64 total = 0;

    for (const auto& w : written)
    {
        std::cout << "  " << w.name << ": " << w.bytes << " bytes\n";
        total += w.bytes;
    }

    std::cout << "total " << total << " bytes in " << juce::roundToInt(millisecondsSince(start)) << " ms\n";

    // Exceptions thrown while saving or encoding are caught in main and also return 1.
    return problems == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;

    // argv[0] is skipped, and each argument is decoded as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    try
    {
        return run(args);
    }
    catch (const std::exception& e)
    {
        std::cerr << "olvenmark_artwork: " << e.what() << "\n";
        return 1;
    }
}
