#include "TestSignals.h"

#include <cmath>

namespace
{
constexpr double seconds = 2.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

juce::AudioBuffer<float> drums(int samples, double rate)
{
    juce::AudioBuffer<float> buffer(2, samples);
    juce::Random random(42);
    float smoothed = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        const double t = std::fmod(i / rate, 0.5);
        const auto burst = static_cast<float>(std::exp(-t * 12.0) * std::sin(twoPi * 80.0 * t));
        smoothed += 0.05f * (random.nextFloat() * 2.0f - 1.0f - smoothed);
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, 0.6f * burst + 0.2f * smoothed);
    }
    return buffer;
}

juce::AudioBuffer<float> tone(int samples, double rate)
{
    juce::AudioBuffer<float> buffer(2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, static_cast<float>(0.25 * std::sin(twoPi * 1000.0 * i / rate)));
    return buffer;
}

juce::AudioBuffer<float> noise(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    juce::Random random(7);
    // Uniform in [-a, a] has an RMS of a / sqrt(3); -12 dBFS RMS.
    const auto amplitude = 0.25f * std::sqrt(3.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}
} // namespace

juce::String testSignalNames()
{
    return "signal:drums, signal:tone, signal:noise";
}

std::optional<juce::AudioBuffer<float>> generateTestSignal(const juce::String& name, double sampleRate)
{
    const auto samples = static_cast<int>(seconds * sampleRate);
    if (name.equalsIgnoreCase("drums"))
        return drums(samples, sampleRate);
    if (name.equalsIgnoreCase("tone"))
        return tone(samples, sampleRate);
    if (name.equalsIgnoreCase("noise"))
        return noise(samples);
    return std::nullopt;
}
