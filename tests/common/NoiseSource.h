#pragma once

#include <random>

// Uniform white noise in [-amplitude, amplitude] from a fixed seed, so a test feeds the same
// signal on every run. Draw values in the order the test means to use them (for example all of one
// channel, then the next); the sequence is that of std::mt19937 seeded with `seed`.
class NoiseSource
{
public:
    explicit NoiseSource(unsigned seed, float amplitude = 1.0f) : random(seed), uniform(-amplitude, amplitude)
    {
    }

    float next() { return uniform(random); }

private:
    std::mt19937 random;
    std::uniform_real_distribution<float> uniform;
};
