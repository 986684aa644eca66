#include "CommandLine.h"

#include "AudioFileScan.h"
#include "TestSignals.h"

juce::String usage()
{
    return "usage: olvenmark_render [options] IN OUT.wav\n"
           "       olvenmark_render [options] IN... --out-dir FOLDER\n"
           "  IN                    an audio file, mono or stereo, in one of the formats\n"
           "                        " +
           acceptedAudioFormats() +
           "\n"
           "                        (anything else is refused), or a generated signal:\n"
           "                        signal:drums, signal:tone or signal:noise (two seconds, stereo)\n"
           "  OUT.wav               the result: IN's length plus the tail, lined up with IN, same rate\n"
           "                        and channels, 32-bit float unless --bits says otherwise\n"
           "  --out-dir FOLDER      render every IN into FOLDER (made if missing) as its name with .wav,\n"
           "                        several at a time; a file that fails is reported on its own line\n"
           "                        and the others go on (the exit status says if any failed)\n"
           "  --preset NAME         a factory preset (case-insensitive; former names work)\n"
           "  --preset-file PATH    a saved user preset file (one preset in all: --preset or\n"
           "                        --preset-file, once)\n"
           "  --set ID=VALUE        a parameter (repeatable), applied after the preset: a number in its\n"
           "                        own unit (Hz, ms, dB, %, ...; \"k\", \"kHz\", \"s\" and \"us\" work "
           "too)\n"
           "                        or a text the parameter shows, e.g. --set compressorRelease=\"750 ms\";\n"
           "                        a value not read whole or out of range ends the run\n"
           "  --block N             block size in samples (default 512)\n"
           "  --bits 16|24|32       output sample format (default 32: float)\n"
           "  --rate HZ             sample rate of a generated signal (default 48000)\n"
           "  --keep-latency        keep the processor's latency at the start, as a host records it\n"
           "  --list-presets        list the factory presets and exit\n"
           "  --list-params         list the parameters (ID, name, range, default and a scale's marks,\n"
           "                        each as --set takes it) and exit\n"
           "  --version             print the version and the commit the tool was built from, and exit\n"
           "An OUT (or a file in --out-dir) that is a symbolic link is written through: the file it\n"
           "points to gets the result and the link stays.\n"
           "Input samples that are not finite numbers (NaN, infinity) are reported in a warning.\n"
           "A progress bar is shown on a terminal for renders that take more than a second.\n";
}

namespace
{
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
} // namespace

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

        // One preset per run: a second one would silently win over the first.
        auto presetOption = [&](std::optional<juce::String>& slot, const char* what)
        {
            if (options.preset || options.presetFile)
                throw Problem{"Give one preset only: " + name + " follows " +
                              (options.preset ? "--preset \"" + *options.preset + "\""
                                              : "--preset-file \"" + *options.presetFile + "\"")};
            slot = value();
            if (slot->trim().isEmpty())
                throw Problem{name + " needs " + what + ", not an empty text"};
        };

        if (name == "--preset")
            presetOption(options.preset, "a preset name");
        else if (name == "--out-dir")
            options.outDir = value();
        else if (name == "--preset-file")
            presetOption(options.presetFile, "a file name");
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
        else if (name == "--version")
            options.version = flag();
        else
            throw Problem{"Unknown option " + name + " (--help lists them)"};
    }

    if (options.help || options.version || options.listPresets || options.listParams)
        return options;
    if (options.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            throw Problem{"--out-dir needs at least one IN (--help shows the usage)"};
        options.inputs = positional;
    }
    else
    {
        if (positional.size() != 2)
            throw Problem{"Expected IN and OUT.wav, got " + juce::String(positional.size()) +
                          " file argument(s) (--help shows the usage)"};
        options.inputs.add(positional[0]);
        options.out = positional[1];
        if (!options.out.endsWithIgnoreCase(".wav"))
            throw Problem{"OUT must be a .wav file: " + options.out};
    }
    if (options.rate)
        for (const auto& in : options.inputs)
            if (!in.startsWith(testSignalPrefix))
                throw Problem{"--rate applies only to generated signals; a file keeps its own rate"};
    return options;
}
