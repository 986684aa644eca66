#include "OfflineRender.h"

#include "processor/parameters/ParameterIntake.h"

#include <cmath>

int tailSamplesAt(double sampleRate)
{
    return static_cast<int>(std::ceil(StripEngine::tailSeconds * sampleRate));
}

RenderResult renderOffline(const ParameterValues& values, const juce::AudioBuffer<float>& input,
                           const RenderSettings& settings, const RenderProgress& progress)
{
    const auto channels = input.getNumChannels();
    jassert(channels == 1 || channels == 2);

    // Offline there is no host, so the chain runs in an engine of its own, exactly as the plug-in
    // would run it on the same values: the same intake, the same engine.
    const auto strip = stripSettingsFrom(values);
    auto engine = std::make_unique<StripEngine>();
    const auto blockSize = settings.blockSize;

    RenderResult result;
    result.latencySamples =
        engine->prepare(settings.sampleRate, channels, StripEngine::widthModeFromEnvironment(), strip);
    result.tailSamples = tailSamplesAt(settings.sampleRate);

    // The whole stream the engine sees: the input, then silence long enough to bring out the
    // delayed input and the tail.
    const auto inputLength = input.getNumSamples();
    const auto streamLength = inputLength + result.latencySamples + result.tailSamples;
    juce::AudioBuffer<float> stream(channels, streamLength);
    stream.clear();
    for (int c = 0; c < channels; ++c)
        stream.copyFrom(c, 0, input, c, 0, inputLength);

    const auto progressStep = std::max(1, streamLength / 200);
    int nextProgress = 0;
    const auto& readings = engine->readings;
    for (int start = 0; start < streamLength; start += blockSize)
    {
        const auto n = std::min(blockSize, streamLength - start);
        float* block[2] = {stream.getWritePointer(0, start),
                           channels > 1 ? stream.getWritePointer(1, start) : nullptr};
        engine->process(strip, block, channels, n);
        result.largestCompressorReductionDb =
            std::max(result.largestCompressorReductionDb,
                     std::abs(MeterReadings::load(readings.compressorGainReductionDb)));
        result.largestLimiterReductionDb = std::max(
            result.largestLimiterReductionDb, std::abs(MeterReadings::load(readings.limiterGainReductionDb)));
        if (progress && start >= nextProgress)
        {
            progress(static_cast<double>(start) / streamLength);
            nextProgress = start + progressStep;
        }
    }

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
