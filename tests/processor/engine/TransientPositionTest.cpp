#include "common/JuceTestEnvironment.h"
#include "processor/engine/StripEngine.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterIntake.h"
#include "processor/parameters/ParameterSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 32;

// One strip with the compressor and the tape path off, so that everything between the shaper's two places is
// a plain delay and the shaper's effect is the only difference between strips.
struct Strip
{
    ParameterSet parameters;
    StripEngine engine;

    Strip(float punch, bool post, bool shaperOn = true)
    {
        set(ParamIds::tapeOn, 0.0f);
        set(ParamIds::compressorOn, 0.0f);
        set(ParamIds::punch, punch);
        set(ParamIds::transientOn, shaperOn ? 1.0f : 0.0f);
        set(ParamIds::transientPosition, post ? 1.0f : 0.0f);
        engine.prepare(rate, 2, WidthStage::Mode::normal, stripSettingsFrom(parameters.values()));
    }

    void set(const char* id, float value)
    {
        auto* p = parameters.find(id);
        parameters.setNormalised(*p, p->convertTo0to1(value));
    }

    void process(juce::AudioBuffer<float>& signal, int start)
    {
        float* channels[2] = {signal.getWritePointer(0, start), signal.getWritePointer(1, start)};
        ASSERT_TRUE(engine.process(stripSettingsFrom(parameters.values()), channels, 2, blockSize));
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

// The position fade is a gain in decibels scaled by the fade, so the moved strip's gain over a
// neutral strip, against that of a strip that stays put, is the fade's level sample by sample:
// when the move is asked for, the level falls from 1 by 1/(8 ms of samples) per sample, starting
// with the first sample of the block that asks.
TEST(TransientPosition, TheFadeOutIsALinearRampOfEightMilliseconds)
{
    const int samples = 24000;
    const int request = 16000; // a block boundary
    const int ramp = static_cast<int>(std::floor(0.008 * rate));
    auto moved = std::make_unique<Strip>(100.0f, true);
    auto staying = std::make_unique<Strip>(100.0f, true);
    auto neutral = std::make_unique<Strip>(0.0f, true);
    auto outMoved = burstTrain(samples), outStaying = burstTrain(samples), outNeutral = burstTrain(samples);
    for (int start = 0; start < samples; start += blockSize)
    {
        if (start == request)
            moved->set(ParamIds::transientPosition, 0.0f);
        moved->process(outMoved, start);
        staying->process(outStaying, start);
        neutral->process(outNeutral, start);
    }

    // Each sample where the shaper moves the level by 3 dB or more tells where the ramp started
    // (the output's delay behind the request) from the level it reads there.
    // Only the fade-out reaches the output before the move's fade-in could, a whole latency on.
    const int fadeOutEnd = request + ramp + moved->engine.latencySamples();
    std::vector<double> delays;
    for (int j = request; j < fadeOutEnd; ++j)
    {
        const auto n = outNeutral.getSample(0, j);
        if (std::abs(n) < 1.0e-3f)
            continue;
        const auto full = 20.0 * std::log10(std::abs(outStaying.getSample(0, j) / n));
        const auto faded = 20.0 * std::log10(std::abs(outMoved.getSample(0, j) / n));
        const auto level = faded / full;
        if (std::abs(full) < 3.0 || level < 0.05 || level > 0.95)
            continue;
        delays.push_back(j - request + 1 - (1.0 - level) * ramp);
    }
    ASSERT_GE(delays.size(), 20u) << "too few samples inside the ramp to measure it";
    const auto [lowest, highest] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_LT(*highest - *lowest, 1.5) << "the level does not fall at 1/" << ramp << " per sample";
    EXPECT_GE(*lowest, -0.75) << "the fade began before the block that asked for the move";
}

// The position fade runs while the shaper is off, so a move made then is complete within 16 ms
// (and a block or three): a shaper switched on after that works at its new place in full, as
// one that was there all along, while one switched on before the fade is back in does not.
TEST(TransientPosition, TheFadeRunsWhileTheShaperIsOff)
{
    const int samples = 24000;
    const int request = 8000; // a block boundary
    const int ramp = static_cast<int>(std::floor(0.008 * rate));
    const auto onBlock = [](int sample) { return (sample + blockSize - 1) / blockSize * blockSize; };
    struct Case
    {
        int switchOnAt;
        bool completed;
    };
    for (const auto& c :
         {Case{onBlock(request + 2 * ramp + 96), true}, Case{request + 2 * ramp - 160, false}})
    {
        SCOPED_TRACE(::testing::Message()
                     << "shaper on " << c.switchOnAt - request << " samples after the move");
        auto moved = std::make_unique<Strip>(100.0f, true, false);
        auto atPre = std::make_unique<Strip>(100.0f, false, false);
        auto atPost = std::make_unique<Strip>(100.0f, true, false);
        auto outMoved = burstTrain(samples), outPre = burstTrain(samples), outPost = burstTrain(samples);
        for (int start = 0; start < samples; start += blockSize)
        {
            if (start == request)
                moved->set(ParamIds::transientPosition, 0.0f);
            if (start == c.switchOnAt / blockSize * blockSize)
                for (auto* strip : {moved.get(), atPre.get(), atPost.get()})
                    strip->set(ParamIds::transientOn, 1.0f);
            moved->process(outMoved, start);
            atPre->process(outPre, start);
            atPost->process(outPost, start);
        }

        const auto from = c.switchOnAt / blockSize * blockSize;
        ASSERT_GT(largestDifference(outPre, outPost, from, samples), 0.01f); // the places differ
        if (c.completed)
            EXPECT_LT(largestDifference(outMoved, outPre, from, samples), 1e-5f);
        else
            EXPECT_GT(largestDifference(outMoved, outPre, from, samples), 1e-4f);
    }
}
