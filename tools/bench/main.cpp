// CPU cost of the whole strip per host sample, with the sections that are built switched on, for
// a few block sizes. Items processed are stereo sample frames, so the reported rate divided into
// the host rate gives the real-time factor.
#include "processor/ParameterIds.h"
#include "processor/WrenfoldStripAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void set(WrenfoldStripAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

void processStrip(benchmark::State& state, bool busy)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto blockSize = (int)state.range(0);
    WrenfoldStripAudioProcessor processor;
    if (busy)
    {
        set(processor, ParamIds::lowCut, 4.0f);
        set(processor, ParamIds::highCut, 2.0f);
        set(processor, ParamIds::width, 130.0f);
        set(processor, ParamIds::limit, -3.0f);
    }
    processor.setRateAndBufferSizeDetails(48000.0, blockSize);
    processor.prepareToPlay(48000.0, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::Random random(1);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, random.nextFloat() - 0.5f);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    // Seconds per stereo frame; the console reporter prints it in ns.
    state.counters["per_sample"] = benchmark::Counter(
        (double)state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void neutral(benchmark::State& state)
{
    processStrip(state, false);
}
void busy(benchmark::State& state)
{
    processStrip(state, true);
}
} // namespace

BENCHMARK(neutral)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(busy)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK_MAIN();
