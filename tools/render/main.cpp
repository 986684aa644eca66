// Renders audio through the channel strip offline, the way a host would: a WAV file in (or a
// generated test signal), a factory preset by name, a WAV file out. Prints the reported latency
// and the levels the meters saw.
#include "processor/WrenfoldStripAudioProcessor.h"

#include <iostream>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << message << "\n";
    return 1;
}

// Two seconds of a drum-like test signal: decaying tone bursts over pink-ish noise.
juce::AudioBuffer<float> testSignal(double sampleRate)
{
    const int samples = (int)(2.0 * sampleRate);
    juce::AudioBuffer<float> buffer(2, samples);
    juce::Random random(42);
    float smoothed = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        const double t = std::fmod(i / sampleRate, 0.5);
        const auto burst =
            (float)(std::exp(-t * 12.0) * std::sin(2.0 * juce::MathConstants<double>::pi * 80.0 * t));
        smoothed += 0.05f * (random.nextFloat() * 2.0f - 1.0f - smoothed);
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, 0.6f * burst + 0.2f * smoothed);
    }
    return buffer;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::ArgumentList args(argc, argv);
    if (args.containsOption("--help") || !args.containsOption("--out"))
        return fail("usage: olvenmark_render --out=OUT.wav [--in=IN.wav] [--preset=NAME] [--block=N]");

    const auto outFile =
        juce::File::getCurrentWorkingDirectory().getChildFile(args.getValueForOption("--out"));
    const auto blockSize =
        args.containsOption("--block") ? args.getValueForOption("--block").getIntValue() : 512;
    if (blockSize < 1)
        return fail("--block must be at least 1");

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> audio;
    if (args.containsOption("--in"))
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto inFile =
            juce::File::getCurrentWorkingDirectory().getChildFile(args.getValueForOption("--in"));
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inFile));
        if (reader == nullptr)
            return fail("Couldn't read " + inFile.getFullPathName());
        sampleRate = reader->sampleRate;
        audio.setSize(2, (int)reader->lengthInSamples);
        reader->read(&audio, 0, (int)reader->lengthInSamples, 0, true, true);
    }
    else
        audio = testSignal(sampleRate);

    WrenfoldStripAudioProcessor processor;
    if (args.containsOption("--preset"))
    {
        const auto name = args.getValueForOption("--preset");
        const auto& presets = processor.presetStore.getFactoryPresets();
        const auto found =
            std::find_if(presets.begin(), presets.end(), [&](auto& p) { return p.name == name; });
        if (found == presets.end())
            return fail("No factory preset named \"" + name + "\"");
        processor.presetStore.loadFactoryPreset((int)std::distance(presets.begin(), found));
    }

    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start,
                                       std::min(blockSize, audio.getNumSamples() - start));
        processor.processBlock(block, midi);
        peak = std::max(peak, MeterReadings::load(processor.meterReadings.outputPeak));
    }

    outFile.deleteFile();
    auto stream = outFile.createOutputStream();
    if (stream == nullptr)
        return fail("Couldn't write " + outFile.getFullPathName());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.release(), sampleRate, 2, 24, {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        return fail("Couldn't write " + outFile.getFullPathName());

    std::cout << "Rendered " << audio.getNumSamples() << " samples at " << sampleRate << " Hz through \""
              << processor.presetStore.getCurrentName() << "\" to " << outFile.getFullPathName() << "\n"
              << "Latency: " << processor.getLatencySamples() << " samples; output peak "
              << juce::Decibels::toString(juce::Decibels::gainToDecibels(peak)) << "\n";
    return 0;
}
