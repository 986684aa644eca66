// The strip's cost table: the whole chain as the plug-in runs it (the parameter intake and the
// engine), stereo in 512-sample blocks, on
// music-like input prepared outside the timed loop. Rows: the default settings, each factory
// preset, every section off and the worst case, all at 48 kHz; 32 instances on their own presets,
// round-robin and one at a time; the default settings at 44.1, 96 and 192 kHz; and the modules the
// table does not time elsewhere (cut filters, tape bias stage,
// width). Run the table alone with --benchmark_filter=table/.
//
// Counters: per_frame is the time per stereo frame, realtime the real-time factor (seconds of
// audio per second of one core), max_block_us the slowest single block of the run and
// max_over_mean that block against the mean (automation glides and redesigns make spikes); block
// times are the thread's processor time, so other processes on the machine do not show as spikes.
#include "dsp/filters/CutFilter.h"
#include "dsp/output/WidthStage.h"
#include "dsp/tape/TapeBiasStage.h"
#include "presets/store/FactoryPresets.h"
#include "presets/store/PresetValues.h"
#include "processor/engine/StripEngine.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterIntake.h"
#include "processor/parameters/ParameterSet.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
constexpr int blockSize = 512;

// A value in the parameter's own units, as a host sets it.
void set(ParameterSet& parameters, const char* id, float value)
{
    auto* p = parameters.find(id);
    parameters.setNormalised(*p, p->convertTo0to1(value));
}

// Two seconds of drum-like bursts over a sweep and noise, different per channel, so compressors,
// dynamic bands and the limiter have work to do.
juce::AudioBuffer<float> programme(double rate)
{
    const int length = (int)(2.0 * rate);
    juce::AudioBuffer<float> buffer(2, length);
    juce::Random random(17);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod(t, 0.25);
        const double burst =
            0.6 * std::exp(-beat * 18.0) * std::sin(juce::MathConstants<double>::twoPi * 60.0 * beat);
        for (int c = 0; c < 2; ++c)
        {
            const double tone = 0.15 * std::sin(juce::MathConstants<double>::twoPi * (300.0 + 700.0 * c) * t);
            buffer.setSample(c, i, (float)(burst + tone + 0.1 * (random.nextDouble() - 0.5)));
        }
    }
    return buffer;
}

// Bytes of heap the process has in use, where the C library says (0 elsewhere).
std::size_t heapInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// Seconds of this thread's processor time where the platform has such a clock, so that a block
// does not look slow only because the machine ran something else meanwhile; wall time elsewhere.
double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1.0e-9 * (double)now.tv_nsec;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

void reportCounters(benchmark::State& state, double rate, double frames, double slowestBlock,
                    double totalTime)
{
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["max_block_us"] = slowestBlock * 1.0e6;
    const auto blocks = frames / blockSize;
    state.counters["max_over_mean"] =
        blocks > 0 && totalTime > 0.0 ? slowestBlock / (totalTime / blocks) : 0.0;
}

enum class Setting
{
    defaults,
    preset,
    allOff,
    worst
};

// All four bands dynamic and cutting, MU and FET crossfading, Cassette at saturation 100 and wow
// 100, bias -100, width 150, limiter on, cut filters engaged, and a tape-type glide always running.
void applyWorstCase(ParameterSet& p)
{
    for (const auto* id :
         {ParamIds::lowDynamic, ParamIds::lowMidDynamic, ParamIds::highMidDynamic, ParamIds::highDynamic})
        set(p, id, 1.0f);
    for (const auto* id : {ParamIds::lowDynamicThreshold, ParamIds::lowMidDynamicThreshold,
                           ParamIds::highMidDynamicThreshold, ParamIds::highDynamicThreshold})
        set(p, id, -40.0f);
    for (const auto* id :
         {ParamIds::lowGain, ParamIds::lowMidGain, ParamIds::highMidGain, ParamIds::highShelfGain})
        set(p, id, 6.0f);
    set(p, ParamIds::compressorThreshold, -30.0f);
    set(p, ParamIds::tapeType, 0.0f);
    set(p, ParamIds::tapeSaturation, 100.0f);
    set(p, ParamIds::wowFlutter, 100.0f);
    set(p, ParamIds::tapeBias, -100.0f);
    set(p, ParamIds::width, 150.0f);
    set(p, ParamIds::limit, -6.0f);
    set(p, ParamIds::lowCut, 3.0f);
    set(p, ParamIds::highCut, 3.0f);
    set(p, ParamIds::punch, 60.0f);
    set(p, ParamIds::sustain, -30.0f);
}

void strip(benchmark::State& state, Setting setting, int presetIndex, double rate)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ParameterSet parameters;
    if (setting == Setting::preset)
        applyFactoryPreset(parameters, createFactoryPresets()[(size_t)presetIndex]);
    else if (setting == Setting::allOff)
        for (const auto* id : {ParamIds::transientOn, ParamIds::filtersOn, ParamIds::eqOn,
                               ParamIds::compressorOn, ParamIds::tapeOn})
            set(parameters, id, 0.0f);
    else if (setting == Setting::worst)
        applyWorstCase(parameters);
    // The engine runs the chain on the parameters' values, which the timed part turns into
    // settings every block, as the plug-in does.
    auto values = parameters.values();
    auto engine = std::make_unique<StripEngine>();
    engine->prepare(rate, 2, WidthStage::Mode::normal, stripSettingsFrom(values));

    const auto source = programme(rate);
    const int blocksInSource = source.getNumSamples() / blockSize;
    juce::AudioBuffer<float> buffer(2, blockSize);

    int block = 0;
    double slowest = 0.0, total = 0.0;
    for (auto _ : state)
    {
        // The worst case's automation between blocks, as a host would send it: the compressor's
        // character flips every block (its 20 ms crossfade never settles) and the tape type flips
        // between Cassette and 7.5 IPS every block (its 25 ms glide never settles).
        if (setting == Setting::worst)
        {
            values[Param::compressorMode] = block % 2 == 0 ? 1.0f : 0.0f;
            values[Param::tapeType] = block % 2 == 0 ? 1.0f : 0.0f;
        }
        const auto offset = (block % blocksInSource) * blockSize;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, source, c, offset, blockSize);
        const auto start = threadSeconds();
        engine->process(stripSettingsFrom(values), buffer.getArrayOfWritePointers(), 2, blockSize);
        const auto seconds = threadSeconds() - start;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        slowest = std::max(slowest, seconds);
        total += seconds;
        ++block;
    }
    reportCounters(state, rate, (double)state.iterations() * blockSize, slowest, total);
}

// Many instances as a session holds them: 32 engines at 48 kHz, each on its own factory preset (the
// defaults first, then the presets in table order, round again) and its own stretch of the
// programme. Row 0 runs them round-robin, one block each, as a host's audio thread does; row 1 runs
// the same engines on the same blocks, sixteen blocks of one before the next, so that each finds its
// state in the cache. The two in one run give the cost of the instances' combined footprint.
// per_frame is per instance and frame; state_kib is one instance's engine with what its prepare
// allocated (the process's heap in use before and after preparing all 32, over 32).
void manyInstances(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int instances = 32;
    const bool roundRobin = state.range(0) == 0;
    const juce::ScopedJuceInitialiser_GUI juce;

    std::vector<ParameterValues> values;
    const auto presets = createFactoryPresets();
    for (int k = 0; k < instances; ++k)
    {
        ParameterSet parameters;
        const int preset = k % ((int)presets.size() + 1) - 1; // -1: the defaults
        if (preset >= 0)
            applyFactoryPreset(parameters, presets[(size_t)preset]);
        values.push_back(parameters.values());
    }
    const auto heapBefore = heapInUse();
    std::vector<std::unique_ptr<StripEngine>> engines;
    for (int k = 0; k < instances; ++k)
    {
        engines.push_back(std::make_unique<StripEngine>());
        engines.back()->prepare(rate, 2, WidthStage::Mode::normal, stripSettingsFrom(values[(size_t)k]));
    }
    const auto heapAfter = heapInUse();

    const auto source = programme(rate);
    const int blocksInSource = source.getNumSamples() / blockSize;
    juce::AudioBuffer<float> buffer(2, blockSize);
    constexpr int runOfOne = 16;
    std::int64_t step = 0;
    for (auto _ : state)
    {
        // One pass: every instance processes runOfOne blocks, in the order the row asks for.
        for (int n = 0; n < instances * runOfOne; ++n, ++step)
        {
            const int k = roundRobin ? n % instances : n / runOfOne;
            const int blockOfInstance = roundRobin ? n / instances : n % runOfOne;
            const auto offset = ((k * 5 + (int)(step / (instances * runOfOne)) * runOfOne + blockOfInstance) %
                                 blocksInSource) *
                                blockSize;
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, source, c, offset, blockSize);
            engines[(size_t)k]->process(stripSettingsFrom(values[(size_t)k]),
                                        buffer.getArrayOfWritePointers(), 2, blockSize);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }
    const auto frames = (double)state.iterations() * instances * runOfOne * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["state_kib"] =
        ((double)sizeof(StripEngine) + (double)(heapAfter - heapBefore) / instances) / 1024.0;
}

// One module on its own at 48 kHz in the chain's 32-sample chunks: 0 both cut filters engaged,
// 1 the tape bias stage at -100 (at 4 x 48 kHz, per host frame), 2 width at 150 %.
void module(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 32;
    const auto which = state.range(0);
    const auto source = programme(rate);
    CutFilter low(CutFilter::Kind::lowCut), high(CutFilter::Kind::highCut);
    low.prepare(rate);
    high.prepare(rate);
    low.setSettings({1.0f, 120.0f, true}, Transition::jump);
    high.setSettings({1.0f, 8000.0f, true}, Transition::jump);
    TapeBiasStage bias;
    bias.prepare(rate, 4);
    bias.setSettings({-1.0}, Transition::jump);
    WidthStage width;
    width.prepare(rate);
    width.setSettings({1.5f, WidthStage::Mode::normal}, Transition::jump);

    juce::AudioBuffer<float> work(2, 4 * blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            work.copyFrom(c, 0, source, c, offset, blockSize);
            if (which == 1) // an oversampled block: the same material four times as long
                for (int k = 1; k < 4; ++k)
                    work.copyFrom(c, k * blockSize, source, c, offset, blockSize);
        }
        offset = (offset + blockSize) % (source.getNumSamples() - blockSize);
        for (int start = 0; start < blockSize; start += chunk)
        {
            if (which == 1)
            {
                float* up[2] = {work.getWritePointer(0, 4 * start), work.getWritePointer(1, 4 * start)};
                bias.process(up, 2, 4 * chunk, 1.0f, 1.0f);
                continue;
            }
            float* io[2] = {work.getWritePointer(0, start), work.getWritePointer(1, start)};
            if (which == 0)
            {
                low.process(io, 2, chunk);
                high.process(io, 2, chunk);
            }
            else
                width.process(io, 2, chunk);
        }
        benchmark::DoNotOptimize(work.getReadPointer(0));
    }
    const auto frames = (double)state.iterations() * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// Registers the rows in table order; preset rows by name, from the factory table itself.
const bool registered = []
{
    benchmark::RegisterBenchmark("table/48k/default", strip, Setting::defaults, 0, 48000.0);
    const auto presets = createFactoryPresets();
    for (int i = 0; i < (int)presets.size(); ++i)
        benchmark::RegisterBenchmark(("table/48k/preset/" + presets[(size_t)i].name).toRawUTF8(), strip,
                                     Setting::preset, i, 48000.0);
    benchmark::RegisterBenchmark("table/48k/all_off", strip, Setting::allOff, 0, 48000.0);
    benchmark::RegisterBenchmark("table/48k/worst", strip, Setting::worst, 0, 48000.0);
    for (const double rate : {44100.0, 96000.0, 192000.0})
        benchmark::RegisterBenchmark(("table/" + juce::String(rate / 1000.0, 1) + "k/default").toRawUTF8(),
                                     strip, Setting::defaults, 0, rate);
    benchmark::RegisterBenchmark("table/48k/instances_32", manyInstances)
        ->ArgName("roundRobin_oneAtATime")
        ->DenseRange(0, 1);
    benchmark::RegisterBenchmark("table/module/cut_filters_bias_width", module)->DenseRange(0, 2);
    return true;
}();
} // namespace
