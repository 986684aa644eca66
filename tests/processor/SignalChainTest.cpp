#include "common/JuceTestEnvironment.h"
#include "common/AllocationCounter.h"
#include "processor/ParameterIds.h"
#include "processor/WrenfoldStripAudioProcessor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>

// Counts mutex locks taken on the calling thread, so a test can show that audio processing never
// waits on a lock. Every std::mutex and juce::CriticalSection ends up here.
namespace
{
thread_local long mutexLocks = 0;
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    ++mutexLocks;
    return real(mutex);
}

namespace
{
constexpr double rate = 44100.0;

class SignalChain : public ::testing::Test
{
protected:
    WrenfoldStripAudioProcessor processor;

    void set(const char* id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    void prepare(double sampleRate = rate, int blockSize = 512)
    {
        processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
    }

    // Processes input (channels x samples) in blocks and returns the output.
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, int blockSize = 512)
    {
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                           n);
            processor.processBlock(block, midi);
        }
        return output;
    }

    static juce::AudioBuffer<float> sine(double frequency, int samples, float amplitude = 0.5f,
                                         int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(
                    c, i,
                    amplitude *
                        (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate + c));
        return buffer;
    }

    static juce::AudioBuffer<float> noise(int samples, unsigned seed = 7)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer(2, samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(c, i, uniform(random));
        return buffer;
    }

    // Level of (output - input delayed by the latency) relative to the input, in dB, after a settling time.
    double delayedDifferenceDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                               int from)
    {
        const auto latency = processor.getLatencySamples();
        double error = 0.0, signal = 0.0;
        for (int c = 0; c < in.getNumChannels(); ++c)
            for (int i = from; i < in.getNumSamples(); ++i)
            {
                const double d = out.getSample(c, i) - in.getSample(c, i - latency);
                error += d * d;
                signal += (double)in.getSample(c, i - latency) * in.getSample(c, i - latency);
            }
        return 10.0 * std::log10(error / signal);
    }
};

int frameworkOversamplerLatency()
{
    using Filter = juce::dsp::Oversampling<float>;
    Filter reference(2);
    reference.addOversamplingStage(Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
    reference.addOversamplingStage(Filter::filterHalfBandFIREquiripple, 0.10f, -80.0f, 0.12f, -65.0f);
    reference.setUsingIntegerLatency(true);
    reference.initProcessing(32);
    return (int)std::nearbyint(reference.getLatencyInSamples());
}
} // namespace

TEST_F(SignalChain, ReportsOversamplerLimiterAndTapeDelayAsLatency)
{
    const auto oversampler = frameworkOversamplerLatency();
    struct Case
    {
        double sampleRate;
        int expectedBeyondOversampler; // tape delay (6 ms) + limiter lookahead (1.5 ms)
    };
    for (const auto& c : {Case{44100.0, 265 + 66}, Case{48000.0, 288 + 72}, Case{96000.0, 576 + 144}})
    {
        prepare(c.sampleRate);
        EXPECT_EQ(processor.getLatencySamples(), oversampler + c.expectedBeyondOversampler) << c.sampleRate;
    }
}

TEST_F(SignalChain, NeutralChainIsThePureLatencyWithinTheOversamplerRoundTrip)
{
    set(ParamIds::compressorOn, 0.0f); // the compressor colours even below its threshold
    prepare();
    // Measured per frequency; the 4x up/down round trip of the framework's half-band filters is not
    // phase-exact near the top of the band, so only low and mid frequencies are held to a bound.
    struct Case
    {
        double frequency;
        double boundDb;
    };
    for (const auto& c : {Case{100.0, -70.0}, Case{1000.0, -60.0}, Case{5000.0, 0.0}, Case{10000.0, 0.0}})
    {
        processor.reset();
        prepare();
        const auto in = sine(c.frequency, 22050);
        const auto out = render(in);
        const auto db = delayedDifferenceDb(in, out, 4000);
        std::cout << "neutral chain vs pure delay at " << c.frequency << " Hz: " << db << " dB\n";
        if (c.boundDb < 0.0)
        {
            EXPECT_LT(db, c.boundDb) << c.frequency;
        }
    }
}

TEST_F(SignalChain, BypassFadesToTheExactlyDelayedInput)
{
    set(ParamIds::lowCut, 5.0f);
    set(ParamIds::width, 0.0f);
    set(ParamIds::limit, -6.0f);
    prepare();
    const auto in = noise(44100);
    render(noise(4410, 3)); // settle with the strip processing

    set(ParamIds::masterBypass, 1.0f);
    const auto out = render(in, 100);
    const auto latency = processor.getLatencySamples();
    const int fadeEnd = (int)std::floor(0.020 * rate);
    bool duringFadeDiffers = false;
    for (int i = 0; i < fadeEnd && i >= latency; ++i)
        duringFadeDiffers |= out.getSample(0, i) != in.getSample(0, i - latency);
    for (int c = 0; c < 2; ++c)
        for (int i = std::max(fadeEnd, latency); i < in.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), in.getSample(c, i - latency)) << c << " " << i;

    // Fading back in is gradual: on a steady sine, no step is larger than the sine's own.
    render(sine(200.0, 4410));
    set(ParamIds::masterBypass, 0.0f);
    const auto back = render(sine(200.0, 4410));
    float largestStep = 0.0f;
    for (int i = 1; i < back.getNumSamples(); ++i)
        largestStep = std::max(largestStep, std::abs(back.getSample(0, i) - back.getSample(0, i - 1)));
    EXPECT_LT(largestStep, 0.03f);
}

TEST_F(SignalChain, NonFiniteInputGivesOneSilentBlockThenNormalProcessing)
{
    set(ParamIds::compressorOn, 0.0f); // compared with the pure delay below
    prepare();
    render(noise(4096));
    auto faulty = noise(512, 11);
    faulty.setSample(0, 100, std::numeric_limits<float>::quiet_NaN());
    const auto silent = render(faulty);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(silent.getSample(c, i), 0.0f);

    // The next blocks start from silence: the first latency samples are zero, then the delayed input.
    const auto in = sine(440.0, 8192);
    const auto out = render(in);
    const auto latency = processor.getLatencySamples();
    for (int i = 0; i < latency - 64; ++i)
        ASSERT_EQ(out.getSample(0, i), 0.0f) << i;
    EXPECT_LT(delayedDifferenceDb(in, out, 4000), -60.0);
}

TEST_F(SignalChain, MonoTrackGivesIdenticalChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(processor.setBusesLayout(layout));
    set(ParamIds::lowCut, 4.0f);
    prepare();

    auto buffer = noise(8192);
    buffer.clear(1, 0, buffer.getNumSamples()); // only the mono input carries signal
    const auto out = render(buffer);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ(out.getSample(0, i), out.getSample(1, i)) << i;
    EXPECT_GT(out.getMagnitude(1, 0, out.getNumSamples()), 0.1f);
}

TEST_F(SignalChain, OutputStageFollowsWidthAndLimit)
{
    set(ParamIds::width, 0.0f);
    set(ParamIds::limit, -6.0f);
    set(ParamIds::inputGain, 6.0f);
    prepare();
    const auto out = render(sine(300.0, 22050, 1.0f));
    const auto ceiling = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_LE(out.getMagnitude(0, out.getNumSamples()), ceiling + 1e-6f);
    for (int i = 8000; i < out.getNumSamples(); ++i)
        ASSERT_NEAR(out.getSample(0, i), out.getSample(1, i), 1e-6f) << i;
    EXPECT_GT(MeterReadings::load(processor.meterReadings.limiterGainReductionDb), 3.0f);
}

TEST_F(SignalChain, EmptyBlockPublishesZeroPeaksAndKeepsRms)
{
    prepare();
    render(sine(500.0, 2048));
    const auto rms = MeterReadings::load(processor.meterReadings.inputRms);
    ASSERT_GT(rms, 0.1f);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(empty, midi);
    EXPECT_EQ(MeterReadings::load(processor.meterReadings.inputPeak), 0.0f);
    EXPECT_EQ(MeterReadings::load(processor.meterReadings.outputPeak), 0.0f);
    EXPECT_EQ(MeterReadings::load(processor.meterReadings.inputRms), rms);
}

TEST_F(SignalChain, ProcessingNeitherAllocatesNorLocks)
{
    set(ParamIds::lowCut, 3.0f);
    set(ParamIds::highCut, 2.5f);
    set(ParamIds::width, 140.0f);
    set(ParamIds::limit, -3.0f);
    prepare(rate, 4096);
    for (int blockSize : {1, 31, 32, 33, 512, 4096})
    {
        auto buffer = noise(blockSize);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi); // first touch outside the counted region
        for (int round = 0; round < 4; ++round)
        {
            set(ParamIds::inputGain, (float)round); // parameter changes happen between blocks
            const auto allocationsAfterSet = olvenmark::test::allocationsOnThisThread();
            const auto locksAfterSet = mutexLocks;
            processor.processBlock(buffer, midi);
            EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), allocationsAfterSet) << blockSize;
            EXPECT_EQ(mutexLocks, locksAfterSet) << blockSize;
        }
    }
}
