// The brickwall limiter alone at three host rates, limiting a loud signal: the running minimum of
// the required-gain window against the plain scan of the whole window for every sample, whose cost
// grows with the window and so with the rate. Items are stereo frames; "per_frame" is the CPU time
// per stereo frame and "realtime" how many seconds of audio one second of CPU processes.
#include "dsp/output/BrickwallLimiter.h"
#include "support/PlainScanLimiter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr float limitDb = -6.0f;
constexpr int chunk = 32;

// One second of noise in bursts over and under the ceiling, made before timing starts.
std::vector<float> loudInput(double sampleRate, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(sampleRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = uniform(random) * ((i / 4000) % 2 == 0 ? 1.5f : 0.3f);
    return x;
}

template <typename Limiter> void runLimiter(benchmark::State& state, Limiter& limiter, double sampleRate)
{
    const auto left = loudInput(sampleRate, 1), right = loudInput(sampleRate, 2);
    const auto total = static_cast<int>(left.size()) / chunk * chunk;
    float work[2][chunk];
    float* channels[2] = {work[0], work[1]};
    float reduction = 0.0f;
    int at = 0;
    for (auto _ : state)
    {
        std::memcpy(work[0], left.data() + at, sizeof(work[0]));
        std::memcpy(work[1], right.data() + at, sizeof(work[1]));
        reduction = std::max(reduction, limiter.process(channels, 2, chunk));
        benchmark::DoNotOptimize(work);
        at = at + chunk == total ? 0 : at + chunk;
    }
    const auto frames = static_cast<double>(state.iterations()) * chunk;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Seconds per stereo frame; the console reporter prints it in ns.
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
    state.counters["window"] = std::nearbyint(0.0015 * sampleRate) + 1;
}

void limiterRunningMinimum(benchmark::State& state)
{
    const auto sampleRate = static_cast<double>(state.range(0));
    BrickwallLimiter limiter;
    limiter.prepare(sampleRate);
    limiter.setSettings({limitDb}, Transition::jump);
    runLimiter(state, limiter, sampleRate);
}

void limiterPlainScan(benchmark::State& state)
{
    const auto sampleRate = static_cast<double>(state.range(0));
    olvenmark::test::PlainScanLimiter limiter(sampleRate, limitDb);
    runLimiter(state, limiter, sampleRate);
}
} // namespace

BENCHMARK(limiterRunningMinimum)->Arg(44100)->Arg(192000)->Arg(384000);
BENCHMARK(limiterPlainScan)->Arg(44100)->Arg(192000)->Arg(384000);
