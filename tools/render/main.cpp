// olvenmark_render: runs an audio file through the channel strip without a host, the same chain
// the plug-in runs on the same parameter values, and writes the result lined up with the input.
//
//     olvenmark_render [options] IN OUT.wav
//     olvenmark_render [options] IN... --out-dir FOLDER
//
// See usage() (CommandLine.cpp) for the options. Every problem ends the run with one line on
// stderr, a non-zero exit and no OUT written; with an output folder each input that fails gets its
// own line and the others are still rendered. This file holds the listings and both ways of
// running (one file, a folder of them), which share the per-job outcome; the command line and the
// progress bar sit beside it, and what a run reads and writes lives in the render library.
#include "AudioFileScan.h"
#include "AudioFiles.h"
#include "CommandLine.h"
#include "OfflineRender.h"
#include "ProgressBar.h"
#include "TestSignals.h"
#include "presets/store/FactoryPresets.h"
#include "presets/store/PresetValues.h"
#include "processor/parameters/NumberText.h"
#include "processor/parameters/ParameterAssignment.h"
#include "processor/parameters/ParameterSet.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>

namespace
{
constexpr int exitFailure = 1;

// A path as given, against the working folder. A name that starts with "~" is a name like any
// other: the framework would read it as a home folder, which a shell has already expanded if
// that was meant.
juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path.startsWithChar('~') ? "./" + path
                                                                                          : path);
}

// FOLDER/NAME.wav for an input rendered into an output folder, NAME being the input's file name
// without its extension. Taken apart by the bytes of the name, so a name that is not UTF-8 comes
// out as it went in.
juce::File outputInFolder(const juce::File& folder, const juce::String& input)
{
    const auto name = std::filesystem::u8path(resolve(input).getFullPathName().toStdString()).filename();
    const auto wav =
        std::filesystem::u8path(folder.getFullPathName().toStdString()) / (name.stem().u8string() + ".wav");
    return juce::File::createFileWithoutCheckingPath(
        juce::String(juce::CharPointer_UTF8(wav.u8string().c_str())));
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

void listPresets()
{
    for (const auto& preset : createFactoryPresets())
    {
        std::cout << preset.name;
        if (preset.category.isNotEmpty())
            std::cout << "\t(" << preset.category << ")";
        if (preset.formerName.isNotEmpty())
            std::cout << "\tformerly \"" << preset.formerName << "\"";
        std::cout << "\n";
    }
}

// Every parameter as --set takes it: the range and default in its unit (Hz and ms for the scale
// knobs, names for the tape type and the switches), and a scale's printed marks.
void listParameters()
{
    std::cout << "ID\tname\trange\tdefault\tmarks\n";
    const ParameterSet parameters;
    for (const auto& ranged : parameters.parameters())
    {
        const auto forms = describeSetValues(*ranged);
        std::cout << ranged->getParameterID() << "\t" << ranged->getName(64) << "\t" << forms.range << "\t"
                  << forms.defaultValue << "\t" << forms.marks << "\n";
    }
}

// The parameters a run renders with, and the preset they came from as the plug-in's preset bar
// would name it: at first every parameter at its default under the first factory preset's name,
// as a new instance of the plug-in starts, and "modified" once a value has moved away from the
// preset's.
struct RunSettings
{
    RunSettings() : presetName(factoryPresets.empty() ? juce::String() : factoryPresets.front().name)
    {
        takeBaseline();
    }

    // The normalised values as they are now are the preset's own.
    void takeBaseline()
    {
        baseline.clear();
        for (const auto& parameter : parameters.parameters())
            baseline.push_back(parameter->getValue());
    }

    bool isModified() const
    {
        if (presetName.isEmpty())
            return false;
        const auto& all = parameters.parameters();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->getParameterID() != ParamIds::masterBypass &&
                std::abs(all[i]->getValue() - baseline[i]) > 1.0e-4f)
                return true;
        return false;
    }

    // What a summary says the files were rendered through.
    juce::String through() const
    {
        return (presetName.isEmpty() ? juce::String("the current settings") : "\"" + presetName + "\"") +
               (isModified() ? " (modified)" : "");
    }

    const std::vector<FactoryPreset> factoryPresets = createFactoryPresets();
    ParameterSet parameters;
    juce::String presetName;
    std::vector<float> baseline;
};

// The preset and settings a run asked for, applied once up front, so that a typo ends the run
// before anything is rendered. Values of a preset file that could not be read (not one whole
// number inside the parameter's range) took their defaults: a warning names them.
void applySettings(RunSettings& run, const Options& options)
{
    if (options.preset)
    {
        const auto index = findFactoryPreset(run.factoryPresets, *options.preset);
        if (!index)
            throw Problem{"Unknown factory preset \"" + *options.preset + "\" (--list-presets shows them)"};
        applyFactoryPreset(run.parameters, run.factoryPresets[*index]);
        run.presetName = run.factoryPresets[*index].name;
        run.takeBaseline();
    }
    if (options.presetFile)
    {
        const auto file = resolve(*options.presetFile);
        if (!file.existsAsFile())
            throw Problem{"Preset file not found: " + file.getFullPathName()};
        if (!isRegularFile(file))
            throw Problem{
                "Preset file is not a regular file (a pipe, device or socket), so it is not read: " +
                file.getFullPathName()};
        const auto applied = applyPresetFile(run.parameters, file, JucePlugin_Name);
        if (!applied)
            throw Problem{"Not a usable preset file for this plug-in (damaged, too large or from "
                          "another product): " +
                          file.getFullPathName()};
        run.presetName = applied->name;
        run.takeBaseline();
        const auto& skipped = applied->skipped;
        if (!skipped.isEmpty())
            std::cerr << "olvenmark_render: warning: " << file.getFullPathName()
                      << " holds values that could not be read, which took their defaults: "
                      << skipped.joinIntoString(", ") << "\n"
                      << std::flush;
    }
    for (const auto& text : options.assignments)
    {
        const auto assignment = readParameterAssignment(run.parameters, text);
        if (assignment.parameter == nullptr)
            throw Problem{assignment.error};
        run.parameters.setNormalised(*assignment.parameter, assignment.normalisedValue);
    }
}

// One input on its way to one output.
struct RenderJob
{
    juce::String input; // as given: a path or a generated signal
    juce::File out;
};

struct RenderOutcome
{
    juce::String error;   // empty on success
    juce::String warning; // empty unless the input needs one
    juce::String description;
    int channels = 0;
    double sampleRate = 0.0;
    RenderResult figures; // without its audio
};

// A warning naming where an input holds samples that are not numbers (NaN, infinity), which a
// float file can, or nothing.
juce::String nonFiniteWarning(const AudioFile& input, const juce::String& description)
{
    const auto found = findNonFiniteSamples(input.audio);
    if (found.count == 0)
        return {};
    const auto channels = input.audio.getNumChannels();
    return "warning: " + description + " holds " + juce::String(found.count) +
           (found.count == 1 ? " sample that is not a finite number"
                             : " samples that are not finite numbers") +
           " (NaN or infinity); the first is at frame " + juce::String(found.firstFrame) + " (" +
           NumberText::fixed(found.firstFrame / input.sampleRate, 6) + " s), channel " +
           juce::String(found.firstChannel + 1) +
           (channels == 2 ? (found.firstChannel == 0 ? " (left)" : " (right)") : juce::String()) + " of " +
           juce::String(channels);
}

// Reads, renders and writes one job with the parameters' raw values. progress gets the fraction
// done. Every failure, running out of memory included, comes back as the outcome's one line.
RenderOutcome renderJob(const ParameterValues& values, const RenderJob& job, const Options& options,
                        const RenderProgress& progress)
{
    RenderOutcome outcome;
    juce::int64 memoryNeeded = 0;
    try
    {
        AudioFile input;
        if (job.input.startsWith(testSignalPrefix))
        {
            input.sampleRate = options.rate.value_or(48000.0);
            auto signal = generateTestSignal(job.input.fromFirstOccurrenceOf(testSignalPrefix, false, false),
                                             input.sampleRate);
            if (!signal)
                throw Problem{"Unknown generated signal \"" + job.input + "\" (one of " + testSignalNames() +
                              ")"};
            input.audio = std::move(*signal);
            outcome.description = job.input;
        }
        else
        {
            const auto in = resolve(job.input);
            if (sameFile(in, job.out))
                throw Problem{"OUT is the same file as IN: " + job.out.getFullPathName()};
            juce::String error;
            auto file = readAudioFile(in, error);
            if (!file)
                throw Problem{error};
            input = std::move(*file);
            outcome.description = in.getFullPathName();
            outcome.warning = nonFiniteWarning(input, outcome.description);
        }
        outcome.channels = input.audio.getNumChannels();
        outcome.sampleRate = input.sampleRate;
        memoryNeeded = renderMemoryBytes(outcome.channels, input.audio.getNumSamples());

        // The temporary output exists from here on, so an unwritable OUT shows before the render.
        OutputFile output(job.out);
        juce::String error;
        if (!output.open(error))
            throw Problem{error};

        RenderSettings settings;
        settings.sampleRate = input.sampleRate;
        settings.blockSize = options.blockSize;
        settings.keepLatency = options.keepLatency;
        auto result = renderOffline(values, input.audio, settings, progress);
        input.audio.setSize(0, 0);

        if (!output.write(result.audio, input.sampleRate, options.bits, error))
            throw Problem{error};
        result.audio.setSize(0, 0);
        outcome.figures = std::move(result);
    }
    catch (const Problem& problem)
    {
        outcome.error = problem.message;
    }
    catch (const std::bad_alloc&)
    {
        outcome.error =
            "Not enough memory to render " +
            (outcome.description.isEmpty() ? job.input : outcome.description) +
            (memoryNeeded > 0 ? " (it needs about " + memoryText(memoryNeeded) + ")" : juce::String());
    }
    return outcome;
}

juce::File checkedOutput(const juce::String& path)
{
    const auto out = resolve(path);
    juce::String error;
    if (!outputTarget(out, error))
        throw Problem{error};
    return out;
}

int renderOneFile(const Options& options)
{
    RunSettings run;
    // Everything that can be checked before rendering is checked first, so a long render never
    // ends in a complaint about the command line.
    applySettings(run, options);
    const RenderJob job{options.inputs[0], checkedOutput(options.out)};

    ProgressBar bar;
    const auto outcome =
        renderJob(run.parameters.values(), job, options, [&bar](double fraction) { bar.show(fraction); });
    bar.finish();
    if (outcome.warning.isNotEmpty())
        std::cerr << "olvenmark_render: " << outcome.warning << "\n" << std::flush;
    if (outcome.error.isNotEmpty())
        throw Problem{outcome.error};

    const auto& result = outcome.figures;
    std::cout << "Rendered " << outcome.description << " (" << outcome.channels
              << (outcome.channels == 1 ? " channel, " : " channels, ")
              << NumberText::shortDecimal(outcome.sampleRate) << " Hz) through " << run.through() << " to "
              << job.out.getFullPathName() << "\n"
              << "Latency: " << result.latencySamples << " samples"
              << (options.keepLatency ? " (kept at the start)" : " (removed)")
              << "; tail: " << result.tailSamples << " samples\n"
              << "Largest gain reduction: compressor "
              << NumberText::fixed(result.largestCompressorReductionDb, 2) << " dB, limiter "
              << NumberText::fixed(result.largestLimiterReductionDb, 2) << " dB\n"
              << "Output peak: " << decibels(result.outputPeak) << " dBFS\n";
    return 0;
}

// Several inputs into one folder, rendered side by side on the machine's cores, each job in an
// engine of its own. The main thread prints every result and the progress, so lines never
// interleave.
int renderIntoFolder(const Options& options)
{
    RunSettings checked;
    applySettings(checked, options);
    const auto through = checked.through();
    // The jobs' values are those of parameters set in one go to the checked ones, as a host sets a
    // fresh instance of the plug-in from a saved session.
    ParameterSet copied;
    for (size_t p = 0; p < copied.parameters().size(); ++p)
        copied.setNormalised(*copied.parameters()[p], checked.parameters.parameters()[p]->getValue());
    const auto values = copied.values();

    // Two inputs writing one output would leave only the last one's result; an output that is an
    // input would destroy it. Both are found before the folder is made or anything is written.
    const auto folder = resolve(options.outDir);
    std::vector<RenderJob> jobs;
    for (const auto& input : options.inputs)
    {
        const auto out =
            input.startsWith(testSignalPrefix)
                ? folder.getChildFile(input.fromFirstOccurrenceOf(testSignalPrefix, false, false) + ".wav")
                : outputInFolder(folder, input);
        for (const auto& other : jobs)
            if (other.out == out)
                throw Problem{"Two inputs would both be written to " + out.getFullPathName() + ": " +
                              other.input + " and " + input};
        for (const auto& other : options.inputs)
            if (!other.startsWith(testSignalPrefix) && sameFile(resolve(other), out))
                throw Problem{"An output would replace the input " + resolve(other).getFullPathName() +
                              " (choose another --out-dir)"};
        jobs.push_back({input, out});
    }

    if (folder.existsAsFile())
        throw Problem{"--out-dir is a file, not a folder: " + folder.getFullPathName()};
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        throw Problem{"Output folder cannot be made: " + folder.getFullPathName()};
    if (!folder.hasWriteAccess())
        throw Problem{"Output folder cannot be written (no permission): " + folder.getFullPathName()};

    struct Finished
    {
        size_t index;
        RenderOutcome outcome;
    };
    std::mutex finishedLock;
    std::vector<Finished> finished;
    juce::WaitableEvent somethingFinished;
    std::vector<std::atomic<double>> fractions(jobs.size());
    for (auto& f : fractions)
        f.store(0.0);

    const auto threads =
        std::max(1, std::min(static_cast<int>(jobs.size()), juce::SystemStats::getNumCpus()));
    {
        juce::ThreadPool pool(
            juce::ThreadPoolOptions{}.withThreadName("Olvenmark render").withNumberOfThreads(threads));
        for (size_t i = 0; i < jobs.size(); ++i)
            pool.addJob(
                [&, i]
                {
                    RenderOutcome outcome;
                    try
                    {
                        outcome =
                            renderJob(values, jobs[i], options,
                                      [&fractions, i](double fraction) { fractions[i].store(fraction); });
                    }
                    catch (const std::bad_alloc&)
                    {
                        outcome.error = "Not enough memory to render " + jobs[i].input;
                    }
                    fractions[i].store(1.0);
                    {
                        const std::scoped_lock lock(finishedLock);
                        finished.push_back({i, std::move(outcome)});
                    }
                    somethingFinished.signal();
                });

        ProgressBar bar;
        size_t reported = 0, failures = 0;
        while (reported < jobs.size())
        {
            somethingFinished.wait(100);
            std::vector<Finished> batch;
            {
                const std::scoped_lock lock(finishedLock);
                batch.swap(finished);
            }
            if (!batch.empty())
                bar.clear();
            for (const auto& [index, outcome] : batch)
            {
                ++reported;
                if (outcome.warning.isNotEmpty())
                    std::cerr << "olvenmark_render: " << outcome.warning << "\n" << std::flush;
                if (outcome.error.isNotEmpty())
                {
                    ++failures;
                    std::cerr << "olvenmark_render: " << outcome.error << "\n" << std::flush;
                    continue;
                }
                const auto& result = outcome.figures;
                std::cout << "Rendered " << outcome.description << " to " << jobs[index].out.getFullPathName()
                          << ": peak " << decibels(result.outputPeak)
                          << " dBFS, largest gain reduction compressor "
                          << NumberText::fixed(result.largestCompressorReductionDb, 2) << " dB, limiter "
                          << NumberText::fixed(result.largestLimiterReductionDb, 2) << " dB\n"
                          << std::flush;
            }
            double done = 0.0;
            for (const auto& f : fractions)
                done += f.load();
            bar.show(done / static_cast<double>(jobs.size()),
                     juce::String(reported) + " of " + juce::String(jobs.size()) + " files");
        }
        bar.finish(juce::String(reported) + " of " + juce::String(jobs.size()) + " files");

        std::cout << "Rendered " << (jobs.size() - failures) << " of " << jobs.size() << " files through "
                  << through << " into " << folder.getFullPathName() << " with " << threads
                  << (threads == 1 ? " thread" : " threads");
        if (failures > 0)
            std::cout << " (" << failures << " failed)";
        std::cout << "\n";
        return failures > 0 ? exitFailure : 0;
    }
}

int run(const Options& options)
{
    if (options.help)
    {
        std::cout << usage();
        return 0;
    }
    if (options.version)
    {
        // The plug-in's own version, and the commit the build was configured from.
        std::cout << "olvenmark_render " << JucePlugin_VersionString << " (commit " << OLVENMARK_BUILD_COMMIT
                  << ")\n";
        return 0;
    }
    if (options.listPresets || options.listParams)
    {
        if (options.listPresets)
            listPresets();
        if (options.listParams)
            listParameters();
        return 0;
    }
    return options.outDir.isNotEmpty() ? renderIntoFolder(options) : renderOneFile(options);
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    removeTemporaryFilesOnSignals();
    try
    {
        return run(parseCommandLine(argc, argv));
    }
    catch (const Problem& error)
    {
        std::cerr << "olvenmark_render: " << error.message << "\n";
        return exitFailure;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "olvenmark_render: not enough memory for this run\n";
        return exitFailure;
    }
    catch (const std::exception& error)
    {
        std::cerr << "olvenmark_render: " << error.what() << "\n";
        return exitFailure;
    }
}
