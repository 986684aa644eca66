#pragma once

#include "common/NoiseSource.h"
#include "common/Pi.h"

#include <cstddef>
#include <vector>

// Constants and signals the DSP tests share.
namespace testsignals
{
using ::pi;

// Channels of samples, one vector per channel.
using Channels = std::vector<std::vector<float>>;

// Uniform white noise in [-amplitude, amplitude), drawn channel after channel from one seeded
// generator, so a test gets the same signal on every run and every machine.
inline Channels uniformNoise(int numChannels, int numSamples, float amplitude, unsigned seed)
{
    NoiseSource noise(seed, amplitude);
    Channels s(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(numSamples)));
    for (auto& channel : s)
        for (auto& x : channel)
            x = noise.next();
    return s;
}
} // namespace testsignals
