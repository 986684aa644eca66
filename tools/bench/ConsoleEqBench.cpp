// CPU cost of the console equaliser alone at 48 kHz, stereo, in the chain's 32-sample chunks:
// engaged and static (colour stage included), all four bands dynamic and cutting, and a shape
// sweep in progress on both outer bands. Items are stereo frames; per_frame is ns per stereo frame.
#include "dsp/eq/ConsoleEq.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int chunk = 32;

ConsoleEq::Settings busySettings()
{
    ConsoleEq::Settings s;
    s.eqOn = true;
    s.bands[0] = {60.0f, 4.0f, 0.2f, false, 0.0f};
    s.bands[1] = {400.0f, -3.0f, 1.2f, false, 0.0f};
    s.bands[2] = {2500.0f, 2.5f, 0.8f, false, 0.0f};
    s.bands[3] = {10000.0f, 3.0f, 0.7f, false, 0.0f};
    return s;
}

// Two seconds of programme-like input: a tone in every band over noise, about -6 dBFS peak.
std::vector<std::vector<float>> programme()
{
    const int length = (int)(2.0 * rate);
    std::vector<std::vector<float>> signal(2, std::vector<float>((size_t)length));
    juce::Random random(3);
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (const double f : {60.0, 400.0, 2500.0, 10000.0})
            x += 0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * f * i / rate);
        signal[0][(size_t)i] = (float)(x + 0.05 * (random.nextFloat() - 0.5f));
        signal[1][(size_t)i] = (float)(0.9 * x + 0.05 * (random.nextFloat() - 0.5f));
    }
    return signal;
}

enum class Mode
{
    staticBands,
    dynamicCutting,
    shapeSweep
};

void run(benchmark::State& state, Mode mode)
{
    ConsoleEq eq;
    auto settings = busySettings();
    if (mode == Mode::dynamicCutting)
        for (auto& band : settings.bands)
        {
            band.dynamicOn = true;
            band.thresholdDb = -30.0f;
        }
    eq.prepare(rate);
    eq.reset();
    eq.setSettings(settings, Transition::jump);

    const auto input = programme();
    std::vector<std::vector<float>> work = input;
    const int length = (int)input[0].size();
    const int sweepLength = (int)std::floor(0.05 * rate); // the shape ramp
    int position = 0, sinceSweep = 0;
    bool sweepUp = true;

    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        if (mode == Mode::shapeSweep && sinceSweep >= sweepLength)
        {
            // A new target as soon as the last ramp ends, so a sweep is always in progress.
            settings.bands[0].shapeOrQ = sweepUp ? 1.0f : 0.0f;
            settings.bands[3].shapeOrQ = sweepUp ? 1.0f : 0.0f;
            sweepUp = !sweepUp;
            eq.setSettings(settings, Transition::glide);
            sinceSweep = 0;
        }
        float* channels[2] = {work[0].data() + position, work[1].data() + position};
        eq.process(channels, 2, chunk);
        benchmark::DoNotOptimize(channels[0][0]);
        position += chunk;
        sinceSweep += chunk;
        if (position + chunk > length)
        {
            state.PauseTiming();
            work = input;
            position = 0;
            state.ResumeTiming();
        }
    }
    if (mode == Mode::dynamicCutting)
        for (int b = 0; b < ConsoleEq::numBands; ++b)
            state.counters["cut" + std::to_string(b)] = eq.bandCutDb(b);
    // Band designs per stereo frame, summed over the bands: the redesign load behind the figure.
    long designs = 0;
    for (int b = 0; b < ConsoleEq::numBands; ++b)
        designs += eq.band(b).designsMade();
    state.counters["designs"] = benchmark::Counter((double)designs / ((double)state.iterations() * chunk));
    state.SetItemsProcessed(state.iterations() * chunk);
    state.counters["per_frame"] = benchmark::Counter(
        (double)state.iterations() * chunk, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void eqStatic(benchmark::State& state)
{
    run(state, Mode::staticBands);
}
void eqDynamicCutting(benchmark::State& state)
{
    run(state, Mode::dynamicCutting);
}
void eqShapeSweep(benchmark::State& state)
{
    run(state, Mode::shapeSweep);
}
} // namespace

BENCHMARK(eqStatic);
BENCHMARK(eqDynamicCutting);
BENCHMARK(eqShapeSweep);
