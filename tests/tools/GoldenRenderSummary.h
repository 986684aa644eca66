#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// What the golden renders keep of each render: per channel its RMS and peak, and its level in ten
// octave bands (31.5 Hz ... 16 kHz), all in dBFS. Small enough to commit and read in a diff, and
// close enough to the sound that a changed coefficient, curve or ramp shows.
namespace golden
{
constexpr std::array<double, 10> bandCentres{31.5,   63.0,   125.0,  250.0,  500.0,
                                             1000.0, 2000.0, 4000.0, 8000.0, 16000.0};
constexpr int figuresPerChannel = 2 + (int)bandCentres.size();
constexpr double floorDb = -200.0;

using ChannelSummary = std::array<double, figuresPerChannel>; // rms, peak, bands

inline double toDb(double power)
{
    return power > 0.0 ? std::max(floorDb, 10.0 * std::log10(power)) : floorDb;
}

// Band levels from an averaged spectrum (Hann windows of 4096 samples, half overlapping); each band
// holds the power of the bins from centre/sqrt(2) to centre*sqrt(2), as a mean square of the signal.
inline ChannelSummary summarise(const float* samples, int length, double sampleRate)
{
    ChannelSummary summary{};
    double squares = 0.0, peak = 0.0;
    for (int i = 0; i < length; ++i)
    {
        squares += (double)samples[i] * samples[i];
        peak = std::max(peak, (double)std::abs(samples[i]));
    }
    summary[0] = toDb(squares / length);
    summary[1] = toDb(peak * peak);

    constexpr int order = 12, size = 1 << order, hop = size / 2;
    juce::dsp::FFT fft(order);
    std::vector<double> window(size), power(size / 2 + 1, 0.0);
    double windowSquares = 0.0;
    for (int i = 0; i < size; ++i)
    {
        window[(size_t)i] = 0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * i / size);
        windowSquares += window[(size_t)i] * window[(size_t)i];
    }
    std::vector<float> frame(2 * size);
    int frames = 0;
    for (int start = 0; start + size <= length; start += hop, ++frames)
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            frame[(size_t)i] = (float)(samples[start + i] * window[(size_t)i]);
        fft.performRealOnlyForwardTransform(frame.data(), true);
        for (int k = 0; k <= size / 2; ++k)
        {
            const double re = frame[(size_t)(2 * k)], im = frame[(size_t)(2 * k + 1)];
            // One-sided: every bin but DC and Nyquist stands for two.
            power[(size_t)k] += (k == 0 || k == size / 2 ? 1.0 : 2.0) * (re * re + im * im);
        }
    }
    for (size_t b = 0; b < bandCentres.size(); ++b)
    {
        double sum = 0.0;
        for (int k = 1; k < size / 2; ++k)
        {
            const double f = k * sampleRate / size;
            if (f >= bandCentres[b] / std::sqrt(2.0) && f < bandCentres[b] * std::sqrt(2.0))
                sum += power[(size_t)k];
        }
        // Parseval with the window's energy: mean square of the signal within the band.
        summary[2 + b] = toDb(frames > 0 ? sum / (frames * windowSquares * size) : 0.0);
    }
    return summary;
}

// The fixed test signal: three seconds at 48 kHz, stereo, different on each side: a kick-like
// 55 Hz burst every half second, noise bursts off the beat, a rising sine sweep (40 Hz to 16 kHz)
// on the left and a three-note chord on the right, over quiet noise; peaks about -2 dBFS, so the
// compressors, saturation and limiter all have work to do.
inline juce::AudioBuffer<float> testSignal(double sampleRate)
{
    const int length = (int)(3.0 * sampleRate);
    juce::AudioBuffer<float> buffer(2, length);
    juce::Random random(20260101);
    const double twoPi = juce::MathConstants<double>::twoPi;
    double sweepPhase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double beat = std::fmod(t, 0.5), offBeat = std::fmod(t + 0.25, 0.5);
        const double kick = 0.55 * std::exp(-beat * 14.0) *
                            std::sin(twoPi * 55.0 * beat * (1.0 + 2.0 * std::exp(-beat * 40.0)));
        const double noiseA = random.nextDouble() * 2.0 - 1.0, noiseB = random.nextDouble() * 2.0 - 1.0;
        const double snare = 0.25 * std::exp(-offBeat * 30.0);
        sweepPhase += twoPi * 40.0 * std::pow(400.0, t / 3.0) / sampleRate;
        const double sweep = 0.18 * std::sin(sweepPhase);
        const double chord = 0.08 * (std::sin(twoPi * 220.0 * t) + std::sin(twoPi * 277.18 * t) +
                                     std::sin(twoPi * 329.63 * t));
        buffer.setSample(0, i, (float)(kick + snare * noiseA + sweep + 0.01 * noiseB));
        buffer.setSample(1, i, (float)(kick + snare * noiseB + chord + 0.01 * noiseA));
    }
    return buffer;
}
} // namespace golden
