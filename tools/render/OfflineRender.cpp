#include "OfflineRender.h"

#include <cmath>

int tailSamplesAt(const WrenfoldStripAudioProcessor& processor, double sampleRate)
{
    return static_cast<int>(std::ceil(processor.getTailLengthSeconds() * sampleRate));
}

RenderResult renderOffline(WrenfoldStripAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                           const RenderSettings& settings, const RenderProgress& progress)
{
    const auto channels = input.getNumChannels();
    jassert(channels == 1 || channels == 2);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor.setBusesLayout(layout);

    const auto blockSize = settings.blockSize;
    processor.setRateAndBufferSizeDetails(settings.sampleRate, blockSize);
    processor.prepareToPlay(settings.sampleRate, blockSize);

    RenderResult result;
    result.latencySamples = processor.getLatencySamples();
    result.tailSamples = tailSamplesAt(processor, settings.sampleRate);

    // The whole stream the processor sees: the input, then silence long enough to bring out the
    // delayed input and the tail.
    const auto inputLength = input.getNumSamples();
    const auto streamLength = inputLength + result.latencySamples + result.tailSamples;
    juce::AudioBuffer<float> stream(channels, streamLength);
    stream.clear();
    for (int c = 0; c < channels; ++c)
        stream.copyFrom(c, 0, input, c, 0, inputLength);

    juce::MidiBuffer midi;
    const auto progressStep = std::max(1, streamLength / 200);
    int nextProgress = 0;
    for (int start = 0; start < streamLength; start += blockSize)
    {
        const auto n = std::min(blockSize, streamLength - start);
        juce::AudioBuffer<float> block(stream.getArrayOfWritePointers(), channels, start, n);
        processor.processBlock(block, midi);
        result.largestCompressorReductionDb =
            std::max(result.largestCompressorReductionDb,
                     std::abs(MeterReadings::load(processor.meterReadings.compressorGainReductionDb)));
        result.largestLimiterReductionDb =
            std::max(result.largestLimiterReductionDb,
                     std::abs(MeterReadings::load(processor.meterReadings.limiterGainReductionDb)));
        if (progress && start >= nextProgress)
        {
            progress(static_cast<double>(start) / streamLength);
            nextProgress = start + progressStep;
        }
    }
    processor.releaseResources();

    const auto skip = settings.keepLatency ? 0 : result.latencySamples;
    const auto length = streamLength - skip;
    result.audio.setSize(channels, length);
    for (int c = 0; c < channels; ++c)
        result.audio.copyFrom(c, 0, stream, c, skip, length);
    result.outputPeak = result.audio.getMagnitude(0, length);
    if (progress)
        progress(1.0);
    return result;
}
