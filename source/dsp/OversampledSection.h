#pragma once

#include "TapeMachine.h"

#include <juce_dsp/juce_dsp.h>

// The part of the chain that runs at four times the host rate: each chunk is upsampled with the
// processor's oversampler, run through the tape machine and downsampled again.
class OversampledSection
{
public:
    // The oversampler belongs to the processor, which rebuilds it on every prepare.
    void prepare(juce::dsp::Oversampling<float>& oversampler, double oversampledRate, int tapeDelaySamples);
    void reset();

    // In place on n <= 32 host samples; returns the chunk's compressor gain reduction in dB.
    float process(float* const* channels, int numChannels, int n, float tapeOnStart, float tapeOnEnd);

private:
    juce::dsp::Oversampling<float>* oversampling = nullptr;
    TapeMachine tape;
};
