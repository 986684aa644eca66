// olvenmark_render: runs an audio file through the channel strip without a host, the same
// processor the plug-in runs, and writes the result lined up with the input.
//
//     olvenmark_render [options] IN OUT.wav
//
// See usage() for the options. Every problem ends the run with one line on stderr, a non-zero
// exit and no OUT written.
#include "AudioFiles.h"
#include "OfflineRender.h"
#include "ParameterAssignment.h"
#include "TestSignals.h"
#include "processor/NumberText.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
constexpr int exitFailure = 1;

const char* usage()
{
    return "usage: olvenmark_render [options] IN OUT.wav\n"
           "  IN                    a WAV or AIFF file (mono or stereo), or a generated signal:\n"
           "                        signal:drums, signal:tone or signal:noise (two seconds, stereo)\n"
           "  OUT.wav               the result: IN's length plus the tail, lined up with IN, same rate\n"
           "                        and channels, 32-bit float unless --bits says otherwise\n"
           "  --preset NAME         a factory preset (case-insensitive; former names work)\n"
           "  --preset-file PATH    a saved user preset file\n"
           "  --set ID=VALUE        a parameter, in its own units or as its text (repeatable), e.g.\n"
           "                        --set compressorRelease=\"750 ms\"; applied after the preset\n"
           "  --block N             block size in samples (default 512)\n"
           "  --bits 16|24|32       output sample format (default 32: float)\n"
           "  --rate HZ             sample rate of a generated signal (default 48000)\n"
           "  --keep-latency        keep the processor's latency at the start, as a host records it\n"
           "  --list-presets        list the factory presets and exit\n"
           "  --list-params         list the parameters (ID, name, range, default) and exit\n";
}

struct Options
{
    juce::String in, out, preset, presetFile;
    juce::StringArray assignments;
    int blockSize = 512;
    int bits = 32;
    std::optional<double> rate;
    bool keepLatency = false, listPresets = false, listParams = false, help = false;
};

struct Problem
{
    juce::String message;
};

// A whole number in [low, high], or a usage error naming the option.
int readInteger(const juce::String& option, const juce::String& text, int low, int high)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789"))
        throw Problem{option + " needs a whole number, not \"" + text + "\""};
    const auto value = trimmed.length() > 9 ? juce::int64{high} + 1 : trimmed.getLargeIntValue();
    if (value < low || value > high)
        throw Problem{option + " must be between " + juce::String(low) + " and " + juce::String(high) +
                      ", not " + trimmed};
    return static_cast<int>(value);
}

Options parseCommandLine(int argc, char** argv)
{
    Options options;
    juce::StringArray positional;
    for (int i = 1; i < argc; ++i)
    {
        juce::String argument = juce::CharPointer_UTF8(argv[i]);
        if (!argument.startsWith("--") || argument == "--")
        {
            positional.add(argument);
            continue;
        }
        auto name = argument;
        std::optional<juce::String> attached;
        if (const auto equals = argument.indexOfChar('='); equals > 0)
        {
            name = argument.substring(0, equals);
            attached = argument.substring(equals + 1);
        }
        auto value = [&]() -> juce::String
        {
            if (attached)
                return *attached;
            if (i + 1 >= argc)
                throw Problem{name + " needs a value"};
            return juce::CharPointer_UTF8(argv[++i]);
        };
        auto flag = [&]
        {
            if (attached)
                throw Problem{name + " takes no value"};
            return true;
        };

        if (name == "--preset")
            options.preset = value();
        else if (name == "--preset-file")
            options.presetFile = value();
        else if (name == "--set")
            options.assignments.add(value());
        else if (name == "--block")
            options.blockSize = readInteger(name, value(), 1, 65536);
        else if (name == "--bits")
        {
            options.bits = readInteger(name, value(), 16, 32);
            if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                throw Problem{"--bits must be 16, 24 or 32"};
        }
        else if (name == "--rate")
            options.rate = readInteger(name, value(), 8000, 768000);
        else if (name == "--keep-latency")
            options.keepLatency = flag();
        else if (name == "--list-presets")
            options.listPresets = flag();
        else if (name == "--list-params")
            options.listParams = flag();
        else if (name == "--help")
            options.help = flag();
        else
            throw Problem{"Unknown option " + name + " (--help lists them)"};
    }

    if (options.help || options.listPresets || options.listParams)
        return options;
    if (positional.size() != 2)
        throw Problem{"Expected IN and OUT.wav, got " + juce::String(positional.size()) +
                      " file argument(s) (--help shows the usage)"};
    options.in = positional[0];
    options.out = positional[1];
    if (options.preset.isNotEmpty() && options.presetFile.isNotEmpty())
        throw Problem{"Give either --preset or --preset-file, not both"};
    if (options.rate && !options.in.startsWith(testSignalPrefix))
        throw Problem{"--rate applies only to generated signals; a file keeps its own rate"};
    if (!options.out.endsWithIgnoreCase(".wav"))
        throw Problem{"OUT must be a .wav file: " + options.out};
    return options;
}

juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                       error);
}

juce::String decibels(float gain)
{
    return gain > 0.0f ? NumberText::fixed(juce::Decibels::gainToDecibels(gain, -999.0f), 2) : "-inf";
}

void listPresets(WrenfoldStripAudioProcessor& processor)
{
    for (const auto& preset : processor.presetStore.getFactoryPresets())
    {
        std::cout << preset.name;
        if (preset.category.isNotEmpty())
            std::cout << "\t(" << preset.category << ")";
        if (preset.formerName.isNotEmpty())
            std::cout << "\tformerly \"" << preset.formerName << "\"";
        std::cout << "\n";
    }
}

void listParameters(WrenfoldStripAudioProcessor& processor)
{
    std::cout << "ID\tname\trange\tdefault\tdefault text\n";
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const auto defaultValue = ranged->getDefaultValue();
        std::cout << ranged->getParameterID() << "\t" << ranged->getName(64) << "\t"
                  << NumberText::shortDecimal(range.start) << " ... " << NumberText::shortDecimal(range.end)
                  << " (" << ranged->getText(0.0f, 64) << " ... " << ranged->getText(1.0f, 64) << ")\t"
                  << NumberText::shortDecimal(ranged->convertFrom0to1(defaultValue)) << "\t"
                  << ranged->getText(defaultValue, 64) << ranged->getLabel() << "\n";
    }
}

std::optional<int> findFactoryPreset(const WrenfoldStripAudioProcessor& processor, const juce::String& name)
{
    const auto& presets = processor.presetStore.getFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.equalsIgnoreCase(name.trim()))
            return static_cast<int>(i);
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].formerName.isNotEmpty() && presets[i].formerName.equalsIgnoreCase(name.trim()))
            return static_cast<int>(i);
    return std::nullopt;
}

bool stderrIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// A bar on stderr, redrawn in place; only for a person watching a terminal.
void drawProgress(double fraction)
{
    constexpr int width = 40;
    const auto filled = static_cast<int>(fraction * width + 0.5);
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(width - filled), '.') << "] "
              << static_cast<int>(fraction * 100.0 + 0.5) << "%" << std::flush;
    if (fraction >= 1.0)
        std::cerr << "\n";
}

int run(const Options& options)
{
    WrenfoldStripAudioProcessor processor;
    if (options.help)
    {
        std::cout << usage();
        return 0;
    }
    if (options.listPresets || options.listParams)
    {
        if (options.listPresets)
            listPresets(processor);
        if (options.listParams)
            listParameters(processor);
        return 0;
    }

    // Everything that can be checked before rendering is checked first, so a long render never
    // ends in a complaint about the command line.
    if (options.preset.isNotEmpty())
    {
        const auto index = findFactoryPreset(processor, options.preset);
        if (!index)
            throw Problem{"Unknown factory preset \"" + options.preset + "\" (--list-presets shows them)"};
        processor.presetStore.loadFactoryPreset(*index);
    }
    if (options.presetFile.isNotEmpty())
    {
        const auto file = resolve(options.presetFile);
        if (!file.existsAsFile())
            throw Problem{"Preset file not found: " + file.getFullPathName()};
        if (!processor.presetStore.loadUserPreset(file.getFullPathName()))
            throw Problem{"Not a usable preset file for this plug-in (damaged, too large or from "
                          "another product): " +
                          file.getFullPathName()};
    }
    for (const auto& text : options.assignments)
    {
        const auto assignment = readParameterAssignment(processor.parameters, text);
        if (assignment.parameter == nullptr)
            throw Problem{assignment.error};
        assignment.parameter->setValueNotifyingHost(assignment.normalisedValue);
    }

    const auto out = resolve(options.out);
    if (out.isDirectory())
        throw Problem{"OUT is a folder: " + out.getFullPathName()};
    if (!out.getParentDirectory().isDirectory())
        throw Problem{"Output folder does not exist: " + out.getParentDirectory().getFullPathName()};
    if (!out.getParentDirectory().hasWriteAccess() || (out.exists() && !out.hasWriteAccess()))
        throw Problem{"Output cannot be written (no permission): " + out.getFullPathName()};

    AudioFile input;
    juce::String description;
    juce::String error;
    if (options.in.startsWith(testSignalPrefix))
    {
        input.sampleRate = options.rate.value_or(48000.0);
        auto signal = generateTestSignal(options.in.fromFirstOccurrenceOf(testSignalPrefix, false, false),
                                         input.sampleRate);
        if (!signal)
            throw Problem{"Unknown generated signal \"" + options.in + "\" (one of " + testSignalNames() +
                          ")"};
        input.audio = std::move(*signal);
        description = options.in;
    }
    else
    {
        const auto in = resolve(options.in);
        if (sameFile(in, out))
            throw Problem{"OUT is the same file as IN: " + out.getFullPathName()};
        auto file = readAudioFile(in, error);
        if (!file)
            throw Problem{error};
        input = std::move(*file);
        description = in.getFullPathName();
    }

    RenderSettings settings;
    settings.sampleRate = input.sampleRate;
    settings.blockSize = options.blockSize;
    settings.keepLatency = options.keepLatency;
    const bool showProgress = stderrIsTerminal() && input.audio.getNumSamples() > 5.0 * input.sampleRate;
    const auto result = renderOffline(processor, input.audio, settings,
                                      showProgress ? RenderProgress(drawProgress) : nullptr);

    if (!writeWavFile(out, result.audio, input.sampleRate, options.bits, error))
        throw Problem{error};

    const auto presetName = processor.presetStore.getCurrentName();
    std::cout << "Rendered " << description << " (" << input.audio.getNumChannels()
              << (input.audio.getNumChannels() == 1 ? " channel, " : " channels, ")
              << NumberText::shortDecimal(input.sampleRate) << " Hz) through "
              << (presetName.isEmpty() ? juce::String("the current settings") : "\"" + presetName + "\"")
              << (processor.presetStore.isModified() ? " (modified)" : "") << " to " << out.getFullPathName()
              << "\n"
              << "Latency: " << result.latencySamples << " samples"
              << (options.keepLatency ? " (kept at the start)" : " (removed)")
              << "; tail: " << result.tailSamples << " samples\n"
              << "Largest gain reduction: compressor "
              << NumberText::fixed(result.largestCompressorReductionDb, 2) << " dB, limiter "
              << NumberText::fixed(result.largestLimiterReductionDb, 2) << " dB\n"
              << "Output peak: " << decibels(result.outputPeak) << " dBFS\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        return run(parseCommandLine(argc, argv));
    }
    catch (const Problem& error)
    {
        std::cerr << "olvenmark_render: " << error.message << "\n";
        return exitFailure;
    }
    catch (const std::exception& error)
    {
        std::cerr << "olvenmark_render: " << error.what() << "\n";
        return exitFailure;
    }
}
