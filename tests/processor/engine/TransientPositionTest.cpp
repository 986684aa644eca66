#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 32;

// One strip with the compressor and the tape path off, so that everything between the shaper's two places is
// a plain delay and the shaper's effect is the only difference between strips.
struct Strip
{
    WrenfoldStripAudioProcessor processor;

    Strip(float punch, bool post)
    {
        set(ParamIds::tapeOn, 0.0f);
        set(ParamIds::compressorOn, 0.0f);
        set(ParamIds::punch, punch);
        set(ParamIds::transientPosition, post ? 1.0f : 0.0f);
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
    }

    void set(const char* id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    void process(juce::AudioBuffer<float>& signal, int start)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), 2, start, blockSize);
        processor.processBlock(block, midi);
    }
};

// Short decaying square bursts every 128 samples: a punch setting lifts every part of it, so the
// shaper's effect is visible everywhere.
juce::AudioBuffer<float> burstTrain(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const float level = 0.05f + 0.3f * std::exp(-static_cast<float>(i % 128) / 30.0f);
        const float x = (i / 4) % 2 == 0 ? level : -level;
        buffer.setSample(0, i, x);
        buffer.setSample(1, i, 0.5f * x);
    }
    return buffer;
}

// Largest absolute difference between two renders over [from, to).
float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from,
                        int to)
{
    float d = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i)
            d = std::max(d, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return d;
}
} // namespace

// Post -> Pre: the shaper's effect fades out over 8 ms at its old place, the move happens with the
// effect at zero, and it fades back in over 8 ms at the new place; afterwards the strip behaves as
// one that was at Pre all along. Before the shaper advanced the fade, the move stuck halfway with
// no effect at all.
TEST(TransientPosition, MoveFadesOutMovesAndFadesBackIn)
{
    const int samples = static_cast<int>(1.0 * rate) / blockSize * blockSize;
    const int request = 16000; // a block boundary
    auto moved = std::make_unique<Strip>(100.0f, true);
    auto atPre = std::make_unique<Strip>(100.0f, false);
    auto neutral = std::make_unique<Strip>(0.0f, true);

    auto outMoved = burstTrain(samples), outPre = burstTrain(samples), outNeutral = burstTrain(samples);
    for (int start = 0; start < samples; start += blockSize)
    {
        if (start == request)
            moved->set(ParamIds::transientPosition, 0.0f);
        moved->process(outMoved, start);
        atPre->process(outPre, start);
        neutral->process(outNeutral, start);
    }

    // Before the request the effect is large everywhere.
    const int window = 64;
    for (int from = request - 4000; from < request; from += window)
        ASSERT_GT(largestDifference(outMoved, outNeutral, from, from + window), 0.01f) << from;

    // During the move there is a stretch without any effect: the old place has faded out and the
    // new one (a few hundred samples of oversampler and tape delay further back) has not yet begun.
    const int fadeSamples = static_cast<int>(std::floor(0.008 * rate));
    int quietFrom = -1;
    for (int from = request; from < request + 3 * fadeSamples + 1000; from += 8)
        if (largestDifference(outMoved, outNeutral, from, from + 150) < 1e-5f)
        {
            quietFrom = from;
            break;
        }
    ASSERT_GE(quietFrom, 0) << "the effect never faded out";
    EXPECT_GT(quietFrom, request + fadeSamples / 2); // the fade-out takes its 8 ms

    // The whole move is over within about 16 ms plus the chain's latency; the envelope followers
    // agree again shortly after, and from then on the moved strip is the one at Pre.
    const int settled = request + static_cast<int>(0.25 * rate);
    EXPECT_LT(largestDifference(outMoved, outPre, settled, samples), 1e-4f);
    EXPECT_GT(largestDifference(outMoved, outNeutral, settled, samples), 0.01f);
}
