#include "OversampledSection.h"

void OversampledSection::prepare(juce::dsp::Oversampling<float>& oversampler, double oversampledRate,
                                 int tapeDelaySamples)
{
    oversampling = &oversampler;
    tape.prepare(oversampledRate, tapeDelaySamples);
}

void OversampledSection::reset()
{
    tape.reset();
}

float OversampledSection::process(float* const* channels, int numChannels, int n, float tapeOnStart,
                                  float tapeOnEnd)
{
    jassert(oversampling != nullptr && n <= 32);
    juce::dsp::AudioBlock<float> block(channels, static_cast<size_t>(numChannels), static_cast<size_t>(n));
    auto up = oversampling->processSamplesUp(block);

    float* upChannels[2] = {up.getChannelPointer(0), numChannels > 1 ? up.getChannelPointer(1) : nullptr};
    tape.process(upChannels, numChannels, static_cast<int>(up.getNumSamples()), tapeOnStart, tapeOnEnd);

    oversampling->processSamplesDown(block);
    return 0.0f;
}
