#include "GoldenRenderSummary.h"
#include "OfflineRender.h"
#include "common/JuceTestEnvironment.h"
#include "presets/store/PresetValues.h"
#include "processor/parameters/NumberText.h"

#include <gtest/gtest.h>
#include <map>

// Golden renders: every factory preset on one fixed test signal, summarised (per channel RMS, peak
// and ten octave-band levels) and held to the summaries committed in golden-renders.txt. They
// guard the sound while the code is made faster: a change of arithmetic that only moves rounding
// (vectorised maths, another compiler, fused multiply-adds) stays inside the tolerances below; a
// changed coefficient, curve, ramp or order of stages does not.
//
// After a deliberate change of sound, regenerate the file and commit it with the change:
//     scripts/update-golden-renders.sh
// which runs this test with OLVENMARK_UPDATE_GOLDEN_RENDERS=1: it rewrites the file and prints every
// figure that moved beyond its tolerance.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Tolerances in dB. Measured: scaling the whole input by 1 + 2^-23 (a last-bit change of every
// sample; the compressors' feedback and the tape's hysteresis carry such a change along) moves no
// RMS by more than 0.0002 dB, no band level by more than 0.0012 dB and no peak by more than
// 0.0001 dB. The tolerances leave a wide margin over that for rounding spread through every stage
// (a few ulp per operation), yet a 1 % change of a filter frequency, a gain off by 0.05 dB or a
// changed time constant moves some figure well beyond them.
constexpr double levelTolerance = 0.02;
constexpr double peakTolerance = 0.05;
// Band levels this far down are noise-floor residue (a cut band, the tape's hiss-free silence):
// two of them agree when both are below it.
constexpr double quietBandDb = -100.0;

const char* figureName(int index)
{
    static const juce::StringArray names{"rms",    "peak",  "31.5 Hz", "63 Hz", "125 Hz", "250 Hz",
                                         "500 Hz", "1 kHz", "2 kHz",   "4 kHz", "8 kHz",  "16 kHz"};
    static std::vector<std::string> storage;
    if (storage.empty())
        for (const auto& n : names)
            storage.push_back(n.toStdString());
    return storage[(size_t)index].c_str();
}

double toleranceFor(int figure)
{
    return figure == 1 ? peakTolerance : levelTolerance;
}

bool agrees(int figure, double a, double b)
{
    if (figure >= 2 && a < quietBandDb && b < quietBandDb)
        return true;
    return std::abs(a - b) <= toleranceFor(figure);
}

juce::File goldenFile()
{
    return juce::File(OLVENMARK_SOURCE_DIR).getChildFile("tests/tools/golden-renders.txt");
}

using Summaries = std::map<juce::String, golden::ChannelSummary>; // key: "preset<TAB>channel"

Summaries renderAll(float inputScale = 1.0f)
{
    auto input = golden::testSignal(rate);
    input.applyGain(inputScale);
    Summaries result;
    const auto presets = createFactoryPresets();
    for (int p = 0; p < (int)presets.size(); ++p)
    {
        ParameterSet parameters;
        applyFactoryPreset(parameters, presets[(size_t)p]);
        RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = blockSize;
        const auto render = renderOffline(parameters.values(), input, settings);
        for (int c = 0; c < render.audio.getNumChannels(); ++c)
            result[presets[(size_t)p].name + "\t" + (c == 0 ? "L" : "R")] =
                golden::summarise(render.audio.getReadPointer(c), render.audio.getNumSamples(), rate);
    }
    return result;
}

juce::String write(const Summaries& summaries)
{
    juce::String text =
        "# Golden renders: every factory preset on the fixed 3 s test signal at 48 kHz, blocks of 512,\n"
        "# latency removed, tail included. Per channel, in dBFS: rms, peak, then octave bands\n"
        "# 31.5 Hz ... 16 kHz. Regenerate with scripts/update-golden-renders.sh.\n";
    for (const auto& [key, summary] : summaries)
    {
        text << key;
        for (const auto figure : summary)
            text << "\t" << NumberText::fixed(figure, 3);
        text << "\n";
    }
    return text;
}

Summaries read(const juce::String& text)
{
    Summaries result;
    juce::StringArray lines;
    lines.addLines(text);
    for (const auto& line : lines)
    {
        if (line.startsWith("#") || line.trim().isEmpty())
            continue;
        juce::StringArray fields;
        fields.addTokens(line, "\t", {});
        if (fields.size() != 2 + golden::figuresPerChannel)
            continue;
        golden::ChannelSummary summary{};
        for (int i = 0; i < golden::figuresPerChannel; ++i)
            summary[(size_t)i] = NumberText::read(fields[2 + i]);
        result[fields[0] + "\t" + fields[1]] = summary;
    }
    return result;
}

// One line per figure beyond its tolerance, and per preset or channel only on one side.
juce::StringArray differences(const Summaries& expected, const Summaries& actual)
{
    juce::StringArray lines;
    for (const auto& [key, summary] : actual)
    {
        const auto found = expected.find(key);
        if (found == expected.end())
        {
            lines.add(key.replace("\t", " ") + ": new");
            continue;
        }
        for (int f = 0; f < golden::figuresPerChannel; ++f)
            if (!agrees(f, found->second[(size_t)f], summary[(size_t)f]))
                lines.add(key.replace("\t", " ") + " " + figureName(f) + ": " +
                          NumberText::fixed(found->second[(size_t)f], 3) + " -> " +
                          NumberText::fixed(summary[(size_t)f], 3) + " dB");
    }
    for (const auto& [key, summary] : expected)
        if (actual.find(key) == actual.end())
            lines.add(key.replace("\t", " ") + ": gone");
    return lines;
}

TEST(GoldenRenders, EveryFactoryPresetSoundsAsCommitted)
{
    const auto actual = renderAll();
    const auto expected = read(goldenFile().loadFileAsString());
    const auto moved = differences(expected, actual);

    if (juce::SystemStats::getEnvironmentVariable("OLVENMARK_UPDATE_GOLDEN_RENDERS", {}) == "1")
    {
        ASSERT_TRUE(goldenFile().replaceWithText(write(actual)));
        std::cout << "Wrote " << goldenFile().getFullPathName() << "\n";
        if (moved.isEmpty())
            std::cout << "Nothing moved beyond the tolerances.\n";
        else
            std::cout << "Moved beyond the tolerances:\n  " << moved.joinIntoString("\n  ") << "\n";
        return;
    }

    ASSERT_FALSE(expected.empty()) << "no golden renders in " << goldenFile().getFullPathName()
                                   << ": run scripts/update-golden-renders.sh";
    EXPECT_TRUE(moved.isEmpty()) << "The sound changed (tolerance " << levelTolerance << " dB for levels, "
                                 << peakTolerance << " dB for peaks):\n  " << moved.joinIntoString("\n  ")
                                 << "\nIf the change is deliberate, run scripts/update-golden-renders.sh and "
                                    "commit the file.";
}

} // namespace
