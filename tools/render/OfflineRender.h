#pragma once

#include "processor/WrenfoldStripAudioProcessor.h"

#include <functional>

// Runs audio through the strip the way a host renders a file: the chain prepared once at the
// processor's parameters, fed in fixed-size blocks, with the input followed by silence for the processor's
// latency and tail. By default the reported latency is taken off the front, so the result lines up with the
// input sample for sample and is exactly the input's length plus the tail; keepLatency returns the raw stream
// instead (the input's length plus latency plus tail), as a host records it.
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool keepLatency = false;
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    int latencySamples = 0;
    int tailSamples = 0;
    float largestCompressorReductionDb = 0.0f; // as the meters show it: 0 or above
    float largestLimiterReductionDb = 0.0f;
    float outputPeak = 0.0f; // of the returned audio
};

// Called now and then with the fraction done (0 ... 1).
using RenderProgress = std::function<void(double)>;

// The processor's parameters are used as they are; the input's channel count (one or two) is the
// chain's, so a mono input runs through the mono chain and comes back mono.
RenderResult renderOffline(WrenfoldStripAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                           const RenderSettings& settings, const RenderProgress& progress = {});

// The tail rendered after the input: the processor's tail length at the given rate.
int tailSamplesAt(const WrenfoldStripAudioProcessor& processor, double sampleRate);
