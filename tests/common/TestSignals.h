#pragma once

#include <cstddef>
#include <random>
#include <vector>

// Constants and signals the DSP tests share.
namespace testsignals
{
constexpr double pi = 3.14159265358979323846;

// Channels of samples, one vector per channel.
using Channels = std::vector<std::vector<float>>;

// Uniform white noise in [-amplitude, amplitude), drawn channel after channel from one seeded
// generator, so a test gets the same signal on every run and every machine.
inline Channels uniformNoise(int numChannels, int numSamples, float amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Channels s(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(numSamples)));
    for (auto& channel : s)
        for (auto& x : channel)
            x = dist(rng);
    return s;
}
} // namespace testsignals
