#pragma once

#include "processor/engine/StripEngine.h"
#include "processor/parameters/ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// Runs audio through the strip the way a host renders a file: the chain prepared once at the
// parameters' values, fed in fixed-size blocks, with the input followed by silence for the chain's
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

// values: the parameters' raw values (ParameterSet makes them as the plug-in would hold them). The
// input's channel count (one or two) is the chain's, so a mono input runs through the mono chain and
// comes back mono.
RenderResult renderOffline(const ParameterValues& values, const juce::AudioBuffer<float>& input,
                           const RenderSettings& settings, const RenderProgress& progress = {});

// The tail rendered after the input: the chain's tail length at the given rate.
int tailSamplesAt(double sampleRate);
