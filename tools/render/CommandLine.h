#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The render tool's command line: what a run asks for, read from the arguments with every
// mistake reported as one Problem naming the option, before anything is read or rendered.
struct Options
{
    juce::StringArray inputs;
    juce::String out, outDir;
    std::optional<juce::String> preset, presetFile;
    juce::StringArray assignments;
    int blockSize = 512;
    int bits = 32;
    std::optional<double> rate;
    bool keepLatency = false, listPresets = false, listParams = false, help = false, version = false;
};

// What ends a run: one line for stderr, naming what was wrong.
struct Problem
{
    juce::String message;
};

// The options and their meaning, as --help prints them.
juce::String usage();

// Reads the arguments (argv[0] is the tool); throws Problem for anything it cannot take.
Options parseCommandLine(int argc, char** argv);
