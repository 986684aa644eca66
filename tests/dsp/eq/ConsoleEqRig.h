#pragma once

// A console equaliser driven the way the signal chain drives it: settings handed over once per host
// block, audio in chunks of at most 32 samples, two channels.

#include "common/TestSignals.h"
#include "dsp/eq/ConsoleEq.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace eqtest
{
using testsignals::pi;
using Stereo = std::vector<std::vector<float>>;
using Complex = std::complex<double>;

inline ConsoleEq::Settings flatSettings()
{
    ConsoleEq::Settings s;
    s.eqOn = true;
    s.bands[0] = {60.0f, 0.0f, 0.5f, false, 0.0f};
    s.bands[1] = {400.0f, 0.0f, 0.8f, false, 0.0f};
    s.bands[2] = {1500.0f, 0.0f, 0.8f, false, 0.0f};
    s.bands[3] = {10000.0f, 0.0f, 0.0f, false, 0.0f};
    return s;
}

struct Rig
{
    explicit Rig(ConsoleEq::Colour colour = ConsoleEq::Colour::withColourStage) : eq(colour) {}

    double fs = 48000.0;
    ConsoleEq eq;
    ConsoleEq::Settings settings = flatSettings();

    void prepare(double sampleRate = 48000.0)
    {
        fs = sampleRate;
        eq.prepare(fs);
        eq.reset();
        eq.setSettings(settings, Transition::jump);
    }

    // One host block's parameter intake.
    void apply() { eq.setSettings(settings, Transition::glide); }

    void process(Stereo& signal, int numChannels = 2, int chunk = 32)
    {
        const int total = static_cast<int>(signal[0].size());
        for (int start = 0; start < total; start += chunk)
        {
            float* channels[2] = {signal[0].data() + start, signal[1].data() + start};
            eq.process(channels, numChannels, std::min(chunk, total - start));
        }
    }

    Stereo run(Stereo signal)
    {
        process(signal);
        return signal;
    }
};

inline Stereo sine(double frequency, double amplitude, int numSamples, double fs, double phase = 0.0)
{
    Stereo s(2, std::vector<float>(static_cast<size_t>(numSamples)));
    for (int i = 0; i < numSamples; ++i)
        s[0][(size_t)i] = s[1][(size_t)i] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / fs + phase));
    return s;
}

inline Stereo silence(int numSamples)
{
    return Stereo(2, std::vector<float>(static_cast<size_t>(numSamples), 0.0f));
}

// Amplitude of one frequency in x[from, to) by correlation (the window holds whole periods or is long
// enough for the error to be small).
inline double amplitudeAt(const std::vector<float>& x, double frequency, double fs, size_t from, size_t to)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double phase = 2.0 * pi * frequency * static_cast<double>(i) / fs;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

inline Complex sectionResponse(const BiquadCoefficients& c, double w)
{
    const Complex z1 = std::polar(1.0, -w);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

// What a band sounds like right now: slotA, crossfaded toward slotB by the morph amount.
inline double bandResponseDb(const EqBand& band, double frequency, double fs)
{
    const double w = 2.0 * pi * frequency / fs;
    const Complex a = sectionResponse(band.slotACoefficients(), w);
    const Complex b = sectionResponse(band.slotBCoefficients(), w);
    return toDb(std::abs(a + (b - a) * static_cast<double>(band.currentMorphAmount())));
}

// The largest sample-to-sample step of a signal over [from, to).
inline float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}
} // namespace eqtest
