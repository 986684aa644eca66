#pragma once

#include "common/NoiseSource.h"
#include "common/Pi.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <memory>

// What the host tests do with a loaded bundle, whichever format it came through.
namespace olvenmark::test
{
inline constexpr const char* clapId = "com.olvenmark.channelstrip";

#ifdef OLVENMARK_VST3_BINARY
// The built VST3 bundle: its binary sits at <bundle>/Contents/x86_64-linux/<name>.so. (The package
// tests, which load the installed copy instead, have no built binary to name.)
inline juce::File vst3Bundle()
{
    return juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}
#endif

// The plug-in's own XML inside an LV2 host's saved state (Turtle, as a host's state call returns it
// or as Ardour saves it in state.ttl): the state string property holds the plug-in's binary state
// block, base64-encoded. Null where there is none.
inline std::unique_ptr<juce::XmlElement> lv2PluginState(const juce::String& turtle)
{
    const auto afterKey = turtle.fromFirstOccurrenceOf("StateString>", false, false);
    const auto encoded =
        afterKey.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock block;
    if (encoded.isEmpty() || !block.fromBase64Encoding(encoded))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
}

// An instance of a plug-in a format found, set up as a host sets it up for a rate and block size;
// null, with a test failure saying why, where the format cannot create it.
inline std::unique_ptr<juce::AudioPluginInstance> createInstance(juce::AudioPluginFormat& format,
                                                                 const juce::PluginDescription& description,
                                                                 double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription(description, sampleRate, blockSize, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// LV2 hosts hand parameter changes and presets to the plug-in, and read its latency and parameter
// changes back, in the run call; one silent block delivers them in any format.
inline void runOneBlock(juce::AudioPluginInstance& instance, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock(buffer, midi);
}

// The plug-in's own state XML inside a VST3 host's saved state: the host wraps the component
// state in its own XML, and the plug-in's part is the binary XML container inside it.
inline std::unique_ptr<juce::XmlElement> vst3PluginState(const juce::MemoryBlock& hostState)
{
    auto hostXml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    auto* component = hostXml != nullptr ? hostXml->getChildByName("IComponent") : nullptr;
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding(component->getAllSubText());
    const auto* bytes = static_cast<const char*>(componentState.getData());
    for (size_t i = 0; i + 8 < componentState.getSize(); ++i)
        if (std::memcmp(bytes + i, "VC2!", 4) == 0)
            return juce::AudioProcessor::getXmlFromBinary(bytes + i, (int)(componentState.getSize() - i));
    return nullptr;
}

// A VST3 host's saved state with the plug-in's container replaced by other bytes, as a host hands
// back a project whose plug-in state came from elsewhere (another session, another format).
inline juce::MemoryBlock vst3StateWithPluginContainer(const juce::MemoryBlock& hostState,
                                                      const juce::MemoryBlock& replacement)
{
    auto hostXml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    auto* component = hostXml->getChildByName("IComponent");
    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding(component->getAllSubText());
    const auto* bytes = static_cast<const char*>(componentState.getData());
    size_t start = 0;
    while (std::memcmp(bytes + start, "VC2!", 4) != 0)
        ++start;
    const auto end = start + 9 + juce::ByteOrder::littleEndianInt(bytes + start + 4);

    juce::MemoryBlock spliced(bytes, start);
    spliced.append(replacement.getData(), replacement.getSize());
    spliced.append(bytes + end, componentState.getSize() - end);
    component->deleteAllTextElements();
    component->addTextElement(spliced.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*hostXml, result);
    return result;
}
// Drum-like bursts (90 Hz, five a second at 48 kHz) over seeded noise, the same on every run: enough
// to move every stage, the compressor and the tape included.
inline juce::AudioBuffer<float> drumsOverNoise(int samples, unsigned seed)
{
    juce::AudioBuffer<float> buffer(2, samples);
    NoiseSource noise(seed, 0.05f);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = std::fmod(i / 48000.0, 0.2);
        const auto burst = (float)(0.7 * std::exp(-t * 20.0) * std::sin(2.0 * pi * 90.0 * t));
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, burst + noise.next());
    }
    return buffer;
}

inline bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i)))
                return false;
    return true;
}

// The level of output - reference over their first `length` samples (all of the reference's when
// length is negative), in dB relative to the reference; -400 where they are the same.
inline double differenceDb(const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference,
                           int length = -1)
{
    if (length < 0)
        length = reference.getNumSamples();
    double difference = 0.0, level = 0.0;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
        {
            const double d = (double)output.getSample(c, i) - reference.getSample(c, i);
            difference += d * d;
            level += (double)reference.getSample(c, i) * reference.getSample(c, i);
        }
    return difference == 0.0 ? -400.0 : 10.0 * std::log10(difference / level);
}
} // namespace olvenmark::test
