// CPU cost per stereo frame (one host sample on both channels): the whole chain for a few block
// sizes, neutral (every section off) and busy, its modules alone, and the 4x oversampler round trip
// on its own, the framework's and ours side by side. Items processed are stereo frames, so the
// reported rate divided into the host rate gives the real-time factor; "per_sample" is the time
// per stereo frame.
#include "dsp/dynamics/FetCompressor.h"
#include "dsp/dynamics/MuCompressor.h"
#include "dsp/dynamics/TransientShaper.h"
#include "dsp/oversampling/HalfBandOversampler.h"
#include "dsp/oversampling/OversampledSection.h"
#include "dsp/tape/TapeMachine.h"
#include "processor/engine/StripEngine.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterIntake.h"
#include "processor/parameters/ParameterSet.h"

#include <benchmark/benchmark.h>

namespace
{
// A value in the parameter's own units, as a host sets it.
void set(ParameterSet& parameters, const char* id, float value)
{
    auto* p = parameters.find(id);
    parameters.setNormalised(*p, p->convertTo0to1(value));
}

juce::AudioBuffer<float> noise(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    juce::Random random(1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, random.nextFloat() - 0.5f);
    return buffer;
}

void perStereoFrame(benchmark::State& state, double frames)
{
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["per_sample"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processStrip(benchmark::State& state, bool busy)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto blockSize = (int)state.range(0);
    ParameterSet parameters;
    if (busy)
    {
        set(parameters, ParamIds::lowCut, 4.0f);
        set(parameters, ParamIds::highCut, 2.0f);
        set(parameters, ParamIds::width, 130.0f);
        set(parameters, ParamIds::limit, -3.0f);
    }
    else
    {
        for (const auto* id : {ParamIds::transientOn, ParamIds::filtersOn, ParamIds::eqOn,
                               ParamIds::compressorOn, ParamIds::tapeOn})
            set(parameters, id, 0.0f);
    }
    // The chain runs in an engine of its own on the parameters' values, given the settings the
    // intake makes every block, as the plug-in does.
    const auto values = parameters.values();
    auto engine = std::make_unique<StripEngine>();
    engine->prepare(48000.0, 2, WidthStage::Mode::normal, stripSettingsFrom(values));

    // The input is made outside the timed loop; copying it in costs a fraction of a nanosecond per
    // frame.
    const auto source = noise(blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        engine->process(stripSettingsFrom(values), buffer.getArrayOfWritePointers(), 2, blockSize);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    perStereoFrame(state, (double)state.iterations() * blockSize);
}

// The whole strip with every section off: the oversampler, the tape line and the output stage.
void neutral(benchmark::State& state)
{
    processStrip(state, false);
}
// The strip's defaults (compressor and transient shaper on) with cut filters, width and limiter.
void busy(benchmark::State& state)
{
    processStrip(state, true);
}

constexpr int oversamplerBlock = 4096; // processed in the strip's 32-sample chunks

// The framework's 4x oversampler as the strip used it: two equiripple half-band stages at maximum
// quality with the integer-latency allpass (state.range(0) = 1) or without it (0).
void frameworkOversampler(benchmark::State& state)
{
    using Filter = juce::dsp::Oversampling<float>;
    Filter oversampler(2, 2, Filter::filterHalfBandFIREquiripple, true, state.range(0) != 0);
    oversampler.initProcessing(OversampledSection::maxChunk);
    const auto source = noise(oversamplerBlock);
    juce::AudioBuffer<float> buffer(2, oversamplerBlock);
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        for (int start = 0; start < oversamplerBlock; start += OversampledSection::maxChunk)
        {
            juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), 2, (size_t)start,
                                               (size_t)OversampledSection::maxChunk);
            auto up = oversampler.processSamplesUp(block);
            benchmark::DoNotOptimize(up.getChannelPointer(0));
            oversampler.processSamplesDown(block);
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    perStereoFrame(state, (double)state.iterations() * oversamplerBlock);
}

// Ours, as the oversampled section runs it.
void halfBandOversampler(benchmark::State& state)
{
    HalfBandOversampler oversampler;
    oversampler.prepare(2, OversampledSection::maxChunk, OversampledSection::firstStage,
                        OversampledSection::secondStage);
    const auto source = noise(oversamplerBlock);
    juce::AudioBuffer<float> buffer(2, oversamplerBlock);
    float work[2][4 * OversampledSection::maxChunk];
    float* up[2] = {work[0], work[1]};
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        for (int start = 0; start < oversamplerBlock; start += OversampledSection::maxChunk)
        {
            float* io[2] = {buffer.getWritePointer(0, start), buffer.getWritePointer(1, start)};
            oversampler.processUp(io, 2, OversampledSection::maxChunk, up);
            benchmark::DoNotOptimize(work[0][0]);
            oversampler.processDown(up, 2, OversampledSection::maxChunk, io);
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    perStereoFrame(state, (double)state.iterations() * oversamplerBlock);
}

// A compressor on its own at 4 x 48 kHz on a compressing signal, in the section's calls of 128
// oversampled samples (32 host frames), per host frame. With one channel
// (the scalar lanes) against two side by side: where one costs nearly what two cost, the loop waits
// on its own sample-to-sample chain rather than on the amount of arithmetic.
template <typename Compressor, int channelCount> void compressor(benchmark::State& state)
{
    constexpr double fs = 4.0 * 48000.0;
    Compressor c;
    c.prepare(fs);
    c.setSettings({0.001, 0.3});
    // Steady controls at 4:1: threshold -24 dB, makeup 1.2, fully wet.
    c.setRamps({{-24.0, -24.0}, {1.2, 1.2}, {1.0, 1.0}, {4.0, 4.0}});

    std::vector<float> input[2];
    juce::Random random(2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000 * 4; ++i)
            input[ch].push_back(0.7f * (float)std::sin(0.0327 * i + ch) + 0.1f * (random.nextFloat() - 0.5f));

    float buffers[2][128];
    float* channels[2] = {buffers[0], buffers[1]};
    size_t position = 0;
    for (auto _ : state)
    {
        std::copy_n(input[0].data() + position, 128, buffers[0]);
        std::copy_n(input[1].data() + position, 128, buffers[1]);
        position = (position + 128) % input[0].size();
        benchmark::DoNotOptimize(c.process(channels, channelCount, 128));
        benchmark::DoNotOptimize(buffers[0]);
    }
    perStereoFrame(state, (double)state.iterations() * 32);
}

// The whole oversampled section (oversampler, compressor, tape line) per host frame, with the
// compressor off, running MU or FET, or always in a mode crossfade.
void section(benchmark::State& state)
{
    const auto setting = state.range(0); // 0 off, 1 MU, 2 FET, 3 crossfading
    OversampledSection s;
    s.prepare(48000.0, 2, 288);
    Compressor::Settings p;
    p.on = setting != 0;
    p.fet = setting == 2;
    p.thresholdDb = -24.0f;
    p.attackSeconds = 0.001;
    s.setCompressorSettings(p, Transition::jump);

    std::vector<float> input[2];
    juce::Random random(3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            input[ch].push_back(0.7f * (float)std::sin(0.131 * i + ch) + 0.1f * (random.nextFloat() - 0.5f));

    float buffers[2][32];
    float* channels[2] = {buffers[0], buffers[1]};
    size_t position = 0;
    int chunk = 0;
    for (auto _ : state)
    {
        // A 20 ms mode ramp is 30 chunks: flipping the target every 30 chunks keeps it fading.
        if (setting == 3 && ++chunk % 30 == 0)
        {
            p.fet = !p.fet;
            s.setCompressorSettings(p, Transition::glide);
        }
        std::copy_n(input[0].data() + position, 32, buffers[0]);
        std::copy_n(input[1].data() + position, 32, buffers[1]);
        position = (position + 32) % input[0].size();
        benchmark::DoNotOptimize(s.process(channels, 2, 32, 0.0f, 0.0f));
        benchmark::DoNotOptimize(buffers[0]);
    }
    perStereoFrame(state, (double)state.iterations() * 32);
}

// The transient shaper alone at 48 kHz on stereo noise, in 32-sample chunks as the chain runs it.
void transientShaper(benchmark::State& state)
{
    constexpr int frames = 4096;
    TransientShaper shaper;
    shaper.prepare(48000.0);
    shaper.setSettings({1.0f, 60.0f, 40.0f}, Transition::jump);

    juce::AudioBuffer<float> source(2, frames), work(2, frames);
    juce::Random random(1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            source.setSample(c, i, (random.nextFloat() - 0.5f) * (i % 2000 < 200 ? 1.0f : 0.1f));

    for (auto _ : state)
    {
        // Fresh input each pass (a plain copy, a fraction of a nanosecond per frame).
        for (int c = 0; c < 2; ++c)
            work.copyFrom(c, 0, source, c, 0, frames);
        for (int start = 0; start < frames; start += 32)
        {
            float* chunk[2] = {work.getWritePointer(0, start), work.getWritePointer(1, start)};
            shaper.beginChunk();
            shaper.process(chunk, 2, 32);
        }
        benchmark::DoNotOptimize(work.getReadPointer(0));
    }
    perStereoFrame(state, (double)state.iterations() * frames);
}
// The tape machine alone at 4 x 48 kHz, per host frame (four oversampled samples), in the
// section's calls of 128 oversampled samples: 0 default settings (15 IPS, saturation 20, wow 25),
// 1 the worst case (Cassette, drive 1 as from saturation 100 and bias -100, wow 100), 2 the
// default settings gliding between Cassette and 30 IPS without pause; 3 and 4 are 0 and 1 with each
// channel through its own machine, one channel at a time, to compare in the same run. These feed
// white noise at the 4 x rate, which the upsampler never delivers and which makes the magnetisation
// take two to four sub-steps far more often than inside the strip; 5 and 6 are 0 and 1 on the same
// tone and noise made at 48 kHz and raised by the section's oversampler.
void tapeMachine(benchmark::State& state)
{
    const auto setting = state.range(0) >= 3 ? (state.range(0) - 3) % 2 : state.range(0);
    const bool scalar = state.range(0) == 3 || state.range(0) == 4;
    const bool programme = state.range(0) >= 5;
    constexpr double fs = 4.0 * 48000.0;
    TapeMachine tape, rightAlone;
    for (auto* machine : {&tape, &rightAlone})
    {
        machine->prepare(fs, 288);
        if (setting == 1)
            machine->setSettings({0.0, TapeMachine::driveAmount(100.0, -1.0), 1.0, 1.0}, Transition::jump);
        else
            machine->setSettings({2.0, 0.2, 0.25, 1.0}, Transition::jump);
    }

    std::vector<float> input[2];
    juce::Random random(4);
    if (programme)
    {
        // The same tone and noise made at 48 kHz and raised to 4 x by the section's own
        // oversampler, so the tape sees the band-limited field it sees inside the strip.
        HalfBandOversampler oversampler;
        oversampler.prepare(2, OversampledSection::maxChunk, OversampledSection::firstStage,
                            OversampledSection::secondStage);
        constexpr int chunk = OversampledSection::maxChunk;
        float host[2][chunk];
        float raised[2][4 * chunk];
        const float* in[2] = {host[0], host[1]};
        float* up[2] = {raised[0], raised[1]};
        for (int start = 0; start < 48000; start += chunk)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < chunk; ++i)
                    host[ch][i] = 0.5f * (float)std::sin(4.0 * 0.00654 * (start + i) + ch) +
                                  0.1f * (random.nextFloat() - 0.5f);
            oversampler.processUp(in, 2, chunk, up);
            for (int ch = 0; ch < 2; ++ch)
                input[ch].insert(input[ch].end(), raised[ch], raised[ch] + 4 * chunk);
        }
    }
    else
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4 * 48000; ++i)
                input[ch].push_back(0.5f * (float)std::sin(0.00654 * i + ch) +
                                    0.1f * (random.nextFloat() - 0.5f));

    float buffers[2][128];
    float* channels[2] = {buffers[0], buffers[1]};
    size_t position = 0;
    bool fast = false;
    for (auto _ : state)
    {
        if (setting == 2 && !tape.isGliding())
        {
            fast = !fast;
            tape.setSettings({fast ? 3.0 : 0.0, 0.2, 0.25, 1.0}, Transition::glide);
        }
        std::copy_n(input[0].data() + position, 128, buffers[0]);
        std::copy_n(input[1].data() + position, 128, buffers[1]);
        position = (position + 128) % input[0].size();
        if (scalar)
        {
            tape.process(channels, 1, 128, 1.0f, 1.0f);
            rightAlone.process(channels + 1, 1, 128, 1.0f, 1.0f);
        }
        else
            tape.process(channels, 2, 128, 1.0f, 1.0f);
        benchmark::DoNotOptimize(buffers[0]);
    }
    perStereoFrame(state, (double)state.iterations() * 32);
}
} // namespace

BENCHMARK(frameworkOversampler)->ArgName("integerLatency")->Arg(1)->Arg(0);
BENCHMARK(halfBandOversampler);
BENCHMARK_TEMPLATE(compressor, MuCompressor, 2);
BENCHMARK_TEMPLATE(compressor, FetCompressor, 2);
BENCHMARK_TEMPLATE(compressor, MuCompressor, 1);
BENCHMARK_TEMPLATE(compressor, FetCompressor, 1);
BENCHMARK(section)->ArgName("off_mu_fet_crossfade")->DenseRange(0, 3);
BENCHMARK(transientShaper);
BENCHMARK(tapeMachine)
    ->ArgName("default_worst_glide_oneAtATimeDefault_oneAtATimeWorst_programmeDefault_programmeWorst")
    ->DenseRange(0, 6);
BENCHMARK(neutral)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(busy)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK_MAIN();
