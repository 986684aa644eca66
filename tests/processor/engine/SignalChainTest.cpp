#include "common/AllocationCounter.h"
#include "common/JuceTestEnvironment.h"
#include "common/NoiseSource.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/engine/EngineRig.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>
#include <random>

#define OLVENMARK_DEFINE_LOCK_COUNTER
#include "common/LockCounter.h"

namespace
{
constexpr double rate = 44100.0;

// The signals and measures the chain tests share, whether they drive the engine or the plug-in.
class ChainSignals : public ::testing::Test
{
protected:
    static juce::AudioBuffer<float> sine(double frequency, int samples, float amplitude = 0.5f,
                                         int channels = 2, double sampleRate = rate)
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(
                    c, i,
                    amplitude * (float)std::sin(
                                    2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + c));
        return buffer;
    }

    static juce::AudioBuffer<float> noise(int samples, unsigned seed = 7, float amplitude = 0.5f,
                                          int channels = 2)
    {
        NoiseSource source(seed, amplitude);
        juce::AudioBuffer<float> buffer(channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(c, i, source.next());
        return buffer;
    }

    static float largestStep(const juce::AudioBuffer<float>& buffer, int channel, int from = 1)
    {
        float step = 0.0f;
        for (int i = std::max(1, from); i < buffer.getNumSamples(); ++i)
            step = std::max(step, std::abs(buffer.getSample(channel, i) - buffer.getSample(channel, i - 1)));
        return step;
    }

    // The chain's latency at a host rate: the oversampler's, the limiter's 1.5 ms lookahead and the
    // tape stage's 6 ms delay, each rounded to whole samples.
    static int expectedLatency(double sampleRate)
    {
        return oversamplerLatency() + (int)std::nearbyint(0.0015 * sampleRate) +
               (int)std::nearbyint(0.006 * sampleRate);
    }

    static int oversamplerLatency();

    // Level of (output - input delayed by the latency) relative to the input, in dB, after a settling time.
    static double delayedDifferenceDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                                      int from, int latency)
    {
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

// The chain itself, on the engine alone.
class EngineChain : public ChainSignals
{
protected:
    EngineRig strip;

    // Processes input (channels x samples) in blocks and returns the output.
    static juce::AudioBuffer<float> render(EngineRig& rig, const juce::AudioBuffer<float>& input,
                                           int blockSize = 512)
    {
        juce::AudioBuffer<float> output(input);
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                           n);
            rig.processBlock(block);
        }
        return output;
    }
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, int blockSize = 512)
    {
        return render(strip, input, blockSize);
    }

    // With the compressor, the tape and the equaliser off the strip is the pure latency up to the
    // oversampler's round trip (the compressor colours even below its threshold, the tape always,
    // the equaliser even when flat).
    static void setNeutral(EngineRig& rig)
    {
        rig.set(ParamIds::compressorOn, 0.0f);
        rig.set(ParamIds::tapeOn, 0.0f);
        rig.set(ParamIds::eqOn, 0.0f);
    }

    double delayedDifferenceDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                               int from)
    {
        return ChainSignals::delayedDifferenceDb(in, out, from, strip.getLatencySamples());
    }
};

// What the plug-in adds around the chain for its host: the reported latency, bus layouts, the host's
// reset and re-prepare, blocks before a prepare, and real-time safety of the whole processBlock.
class SignalChain : public ChainSignals
{
protected:
    WrenfoldStripAudioProcessor processor;

    void set(const char* id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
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
        return render(processor, input, blockSize);
    }

    static juce::AudioBuffer<float> render(juce::AudioProcessor& p, const juce::AudioBuffer<float>& input,
                                           int blockSize = 512)
    {
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                           n);
            p.processBlock(block, midi);
        }
        return output;
    }

    void setAllToDefaults()
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }

    // Defaults with the compressor, the tape and the equaliser off (see EngineChain::setNeutral).
    void setNeutral()
    {
        setAllToDefaults();
        set(ParamIds::compressorOn, 0.0f);
        set(ParamIds::tapeOn, 0.0f);
        set(ParamIds::eqOn, 0.0f);
    }

    double delayedDifferenceDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                               int from)
    {
        return ChainSignals::delayedDifferenceDb(in, out, from, processor.getLatencySamples());
    }
};

// The framework's 4x equiripple oversampler at maximum quality delays by 59.5 host samples; the
// strip makes up the half sample inside the oversampled section (no fractional-delay allpass), so the
// whole number it reports is that delay rounded up.
int alignedOversamplerLatency()
{
    using Filter = juce::dsp::Oversampling<float>;
    Filter reference(2, 2, Filter::filterHalfBandFIREquiripple, true, false);
    reference.initProcessing(32);
    return (int)std::ceil(reference.getLatencyInSamples());
}

int ChainSignals::oversamplerLatency()
{
    return alignedOversamplerLatency();
}
} // namespace

TEST_F(SignalChain, ReportsOversamplerLimiterAndTapeDelayAsLatency)
{
    const auto oversampler = alignedOversamplerLatency();
    EXPECT_EQ(oversampler, 60);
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

// The oversampler's filters are linear phase and the latency is exact, so with every section off the
// strip is a pure delay up to the top octave, within the filters' passband ripple.
TEST_F(EngineChain, NeutralChainIsThePureLatencyWithinTheOversamplerRoundTrip)
{
    for (const auto* id : {ParamIds::transientOn, ParamIds::filtersOn, ParamIds::eqOn, ParamIds::compressorOn,
                           ParamIds::tapeOn})
        strip.set(id, 0.0f);
    struct Case
    {
        double frequency;
        double boundDb;
    };
    for (const double sampleRate : {44100.0, 48000.0})
        for (const auto& c : {Case{100.0, -70.0}, Case{1000.0, -60.0}, Case{5000.0, -60.0},
                              Case{10000.0, -60.0}, Case{16000.0, -60.0}})
        {
            strip.prepare(sampleRate);
            const auto in = sine(c.frequency * rate / sampleRate, 22050); // c.frequency at sampleRate
            const auto out = render(in);
            const auto db = delayedDifferenceDb(in, out, 4000);
            std::cout << "neutral chain vs pure delay at " << c.frequency << " Hz (" << sampleRate
                      << " Hz): " << db << " dB\n";
            EXPECT_LT(db, c.boundDb) << c.frequency << " Hz at " << sampleRate;
        }
}

// During the 20 ms fade the output is the crossfade of the processed signal (taken from a twin
// strip that is not bypassed) and the delayed input; after it, the delayed input exactly.
TEST_F(EngineChain, BypassFadesToTheExactlyDelayedInput)
{
    EngineRig twin;
    auto configure = [](EngineRig& rig)
    {
        for (const auto& [id, value] : {std::pair{ParamIds::lowCut, 5.0f}, std::pair{ParamIds::width, 0.0f},
                                        std::pair{ParamIds::limit, -6.0f}})
            rig.set(id, value);
        rig.prepare(rate);
    };
    configure(strip);
    configure(twin);

    const auto settle = noise(4410, 3);
    render(settle); // both settle with the strip processing
    render(twin, settle);

    const auto in = noise(44100);
    strip.set(ParamIds::masterBypass, 1.0f);
    const auto out = render(in, 100);
    const auto processed = render(twin, in, 100);

    const auto latency = strip.getLatencySamples();
    ASSERT_LT(latency, settle.getNumSamples());
    auto dry = [&](int c, int i)
    {
        return i >= latency ? in.getSample(c, i - latency)
                            : settle.getSample(c, settle.getNumSamples() - latency + i);
    };

    const int fadeLength = (int)std::floor(0.020 * rate);
    double processedMinusDry = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fadeLength; ++i)
        {
            const float mix = 1.0f - (float)(i + 1) / (float)fadeLength;
            const float expected = dry(c, i) + mix * (processed.getSample(c, i) - dry(c, i));
            ASSERT_NEAR(out.getSample(c, i), expected, 1e-5f) << c << " " << i;
            processedMinusDry += std::abs(processed.getSample(c, i) - dry(c, i));
        }
    EXPECT_GT(processedMinusDry / (2 * fadeLength), 0.05); // the fade has something to fade

    for (int c = 0; c < 2; ++c)
        for (int i = fadeLength; i < in.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), dry(c, i)) << c << " " << i;

    // Fading back in is gradual: on a steady sine, no step is larger than the sine's own.
    render(sine(200.0, 4410));
    strip.set(ParamIds::masterBypass, 0.0f);
    const auto back = render(sine(200.0, 4410));
    EXPECT_LT(largestStep(back, 0), 0.03f);
}

// A damaged input sample is mended at the input, for the chain and the bypass alike: one that is
// not finite reads as silence, and an absurd one is limited to +60 dBFS. Each must sound exactly
// like an input that held the mended value: one bad sample once silenced a block of both channels,
// and a single huge one could zero a channel to the end or leave a burst in the tail.
TEST_F(EngineChain, DamagedInputSamplesSoundAsTheirMendedValues)
{
    struct Case
    {
        float damaged;
        float mended;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {std::numeric_limits<float>::infinity(), 0.0f},
                          {-std::numeric_limits<float>::infinity(), 0.0f},
                          {1.0e10f, 1000.0f},
                          {-3.0e38f, -1000.0f}};
    for (const bool bypassed : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.damaged) + (bypassed ? " bypassed" : ""));
            EngineRig damaged, mended;
            for (auto* rig : {&damaged, &mended})
            {
                rig->set(ParamIds::masterBypass, bypassed ? 1.0f : 0.0f);
                rig->prepare(rate);
            }
            auto input = noise(24000, 12);
            input.setSample(0, 3000, c.damaged);
            const auto output = render(damaged, input);
            input.setSample(0, 3000, c.mended);
            const auto expected = render(mended, input);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_EQ(output.getSample(ch, i), expected.getSample(ch, i)) << ch << " " << i;
        }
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

TEST_F(EngineChain, OutputStageFollowsWidthAndLimit)
{
    strip.set(ParamIds::width, 0.0f);
    strip.set(ParamIds::limit, -6.0f);
    strip.set(ParamIds::inputGain, 6.0f);
    strip.prepare(rate);
    const auto out = render(sine(300.0, 22050, 1.0f));
    const auto ceiling = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_LE(out.getMagnitude(0, out.getNumSamples()), ceiling + 1e-6f);
    for (int i = 8000; i < out.getNumSamples(); ++i)
        ASSERT_NEAR(out.getSample(0, i), out.getSample(1, i), 1e-6f) << i;
    EXPECT_GT(MeterReadings::load(strip.getMeterReadings().limiterGainReductionDb), 3.0f);
}

TEST_F(SignalChain, EmptyBlockPublishesZeroPeaksAndKeepsRms)
{
    prepare();
    render(sine(500.0, 2048));
    const auto rms = MeterReadings::load(processor.getMeterReadings().inputRms);
    ASSERT_GT(rms, 0.1f);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(empty, midi);
    EXPECT_EQ(MeterReadings::load(processor.getMeterReadings().inputPeak), 0.0f);
    EXPECT_EQ(MeterReadings::load(processor.getMeterReadings().outputPeak), 0.0f);
    EXPECT_EQ(MeterReadings::load(processor.getMeterReadings().inputRms), rms);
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
            const auto locksAfterSet = olvenmark::test::mutexLocksOnThisThread();
            processor.processBlock(buffer, midi);
            EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), allocationsAfterSet) << blockSize;
            EXPECT_EQ(olvenmark::test::mutexLocksOnThisThread(), locksAfterSet) << blockSize;
        }
    }
}

// The instrument behind the allocation checks: it must see allocations however they are made.
TEST(AllocationCounter, SeesEveryWayOfAllocating)
{
    // Kept where the optimiser cannot prove the allocations unused and drop them.
    static void* volatile keep = nullptr;
    struct Case
    {
        const char* name;
        void (*allocate)();
    };
    const Case cases[] = {
        {"operator new",
         []
         {
             auto* p = new int(1);
             keep = p;
             delete p;
         }},
        {"aligned operator new",
         []
         {
             struct alignas(64) Wide
             {
                 float x[16];
             };
             auto* p = new Wide();
             keep = p;
             delete p;
         }},
        {"malloc",
         []
         {
             keep = std::malloc(16);
             std::free(keep);
         }},
        {"calloc",
         []
         {
             keep = std::calloc(4, 4);
             std::free(keep);
         }},
        {"realloc",
         []
         {
             keep = std::realloc(nullptr, 16);
             std::free(keep);
         }},
        {"framework heap block",
         []
         {
             juce::HeapBlock<float> block(16);
             keep = block.get();
         }},
        {"framework array",
         []
         {
             juce::Array<int> array;
             array.add(1);
             keep = array.data();
         }},
        {"framework string",
         []
         {
             const juce::String text("a string long enough for the heap");
             keep = const_cast<char*>(text.toRawUTF8());
         }},
    };
    for (const auto& c : cases)
    {
        const auto before = olvenmark::test::allocationsOnThisThread();
        c.allocate();
        EXPECT_GT(olvenmark::test::allocationsOnThisThread(), before) << c.name;
    }
}

// A host flush (stop, locate) empties every delay and state at once: after noise, silence in
// gives silence out from the very first sample, processed or bypassed.
TEST_F(SignalChain, HostResetFlushesEveryDelayAndState)
{
    for (const float bypass : {0.0f, 1.0f})
    {
        SCOPED_TRACE(bypass);
        set(ParamIds::lowCut, 4.0f);
        set(ParamIds::highCut, 2.0f);
        set(ParamIds::width, 140.0f);
        set(ParamIds::limit, -6.0f);
        set(ParamIds::masterBypass, bypass);
        prepare();
        render(noise(22050, 5, 1.0f));
        ASSERT_GT(MeterReadings::load(processor.getMeterReadings().outputRms), 0.05f);

        processor.reset();
        EXPECT_EQ(MeterReadings::load(processor.getMeterReadings().limiterGainReductionDb), 0.0f);

        juce::AudioBuffer<float> silence(2, 22050);
        silence.clear();
        const auto out = render(silence);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ(out.getSample(c, i), 0.0f) << c << " " << i;
    }
}

// Every host rate from 8 to 384 kHz: the latency follows the rate, the neutral chain is the pure
// latency, and a busy strip (filters, widening, limiter) stays finite and under its ceiling.
TEST_F(SignalChain, ProcessesAtEveryHostRate)
{
    for (const double fs : {8000.0, 22050.0, 44100.0, 192000.0, 384000.0})
    {
        SCOPED_TRACE(fs);
        setNeutral();
        prepare(fs);
        const auto latency = processor.getLatencySamples();
        EXPECT_EQ(latency, expectedLatency(fs));

        const auto in = sine(0.01 * fs, (int)(0.5 * fs), 0.5f, 2, fs);
        const auto out = render(in);
        EXPECT_LT(delayedDifferenceDb(in, out, latency + (int)(0.1 * fs)), -60.0);

        set(ParamIds::lowCut, 4.0f);
        set(ParamIds::highCut, 2.0f);
        set(ParamIds::width, 140.0f);
        set(ParamIds::limit, -6.0f);
        const auto busy = render(noise((int)(0.3 * fs), 2, 1.0f));
        const auto ceiling = std::pow(10.0f, -6.0f / 20.0f);
        const int glideDone = (int)std::nearbyint(0.0015 * fs) + (int)std::floor(0.020 * fs);
        for (int c = 0; c < 2; ++c)
            for (int i = glideDone; i < busy.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(busy.getSample(c, i)) &&
                            std::abs(busy.getSample(c, i)) <= ceiling + 1e-6f)
                    << c << " " << i << ": " << busy.getSample(c, i);
        EXPECT_GT(busy.getMagnitude(0, busy.getNumSamples()), 0.3f);
    }
}

// A new prepare at another rate (and block size) forgets the old audio and processes at once.
TEST_F(SignalChain, RepreparingAtANewRateStartsCleanAndProcesses)
{
    setNeutral();
    set(ParamIds::limit, -3.0f);
    struct Step
    {
        double sampleRate;
        int blockSize;
    };
    for (const auto& step : {Step{44100.0, 512}, Step{96000.0, 64}, Step{8000.0, 1024}, Step{48000.0, 31}})
    {
        SCOPED_TRACE(step.sampleRate);
        render(noise(9000, 4, 1.0f), 256); // stale audio in every delay
        prepare(step.sampleRate, step.blockSize);
        const auto latency = processor.getLatencySamples();
        EXPECT_EQ(latency, expectedLatency(step.sampleRate));

        const auto in = sine(0.005 * step.sampleRate, (int)(0.4 * step.sampleRate), 0.5f, 2, step.sampleRate);
        const auto out = render(in, step.blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < latency - 64; ++i)
                ASSERT_EQ(out.getSample(c, i), 0.0f) << c << " " << i;
        EXPECT_LT(delayedDifferenceDb(in, out, latency + (int)(0.1 * step.sampleRate)), -60.0);
    }
}

// Mono in, mono out: one channel through the whole chain, same latency as stereo, limited alike.
TEST_F(SignalChain, MonoInMonoOut)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor.setBusesLayout(layout));
    setNeutral();
    set(ParamIds::width, 140.0f); // the width stage has nothing to widen on one channel
    prepare();
    EXPECT_EQ(processor.getLatencySamples(), expectedLatency(rate));

    const auto in = sine(300.0, 22050, 0.4f, 1);
    const auto out = render(in);
    EXPECT_LT(delayedDifferenceDb(in, out, processor.getLatencySamples() + 4410), -60.0);

    set(ParamIds::limit, -6.0f);
    const auto loud = render(sine(300.0, 22050, 1.0f, 1));
    const auto ceiling = std::pow(10.0f, -6.0f / 20.0f);
    const int glideDone = (int)std::nearbyint(0.0015 * rate) + (int)std::floor(0.020 * rate);
    EXPECT_LE(loud.getMagnitude(0, glideDone, loud.getNumSamples() - glideDone), ceiling + 1e-6f);
    EXPECT_GT(loud.getMagnitude(0, 11025, 11025), 0.95f * ceiling);
}

// Before the first prepare there is nothing to process with: the buffer passes untouched apart
// from the channel fix-up, and nothing is published.
TEST_F(SignalChain, ProcessBlockBeforePrepareOnlyFixesUpChannels)
{
    const auto in = noise(512, 8);
    const auto out = render(in);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), in.getSample(c, i));
    EXPECT_EQ(MeterReadings::load(processor.getMeterReadings().outputPeak), 0.0f);

    WrenfoldStripAudioProcessor monoTrack;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(monoTrack.setBusesLayout(layout));
    const auto copied = render(monoTrack, in);
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ(copied.getSample(1, i), in.getSample(0, i));

    // Once prepared, processing starts normally.
    setNeutral();
    prepare();
    const auto sineIn = sine(500.0, 8192);
    EXPECT_LT(delayedDifferenceDb(sineIn, render(sineIn), processor.getLatencySamples() + 2000), -60.0);
}

// A host may hand over fewer channels than prepared (or none): the channels present are processed,
// and the next full buffer is processed as before.
TEST_F(SignalChain, BufferWithFewerChannelsThanPrepared)
{
    setNeutral();
    set(ParamIds::width, 140.0f);
    prepare();
    const auto latency = processor.getLatencySamples();

    const auto in = sine(400.0, 22050, 0.5f, 1);
    const auto out = render(in);
    EXPECT_LT(delayedDifferenceDb(in, out, latency + 4410), -60.0);

    juce::AudioBuffer<float> none(0, 256);
    juce::MidiBuffer midi;
    processor.processBlock(none, midi);

    set(ParamIds::width, 100.0f);
    const auto stereoIn = sine(400.0, 22050);
    const auto stereoOut = render(stereoIn);
    EXPECT_LT(delayedDifferenceDb(stereoIn, stereoOut, latency + 4410), -60.0);
}

// Switching the limiter, the tape or the bypass never changes the latency, reported or real.
TEST_F(SignalChain, LatencyStaysWhenLimitTapeOrBypassToggle)
{
    setNeutral();
    // At mix 0 the switched-on tape passes the dry side of its line, so the real delay can be held
    // to the pure latency; the tape path reads the same line (the tape machine's own tests).
    set(ParamIds::tapeMix, 0.0f);
    prepare();
    const auto latency = processor.getLatencySamples();
    struct Toggle
    {
        const char* id;
        float on, off;
    };
    for (const auto& toggle : {Toggle{ParamIds::limit, -6.0f, 0.0f}, Toggle{ParamIds::tapeOn, 0.0f, 1.0f},
                               Toggle{ParamIds::masterBypass, 1.0f, 0.0f}})
    {
        for (const float value : {toggle.on, toggle.off})
        {
            SCOPED_TRACE(::testing::Message() << toggle.id << " = " << value);
            set(toggle.id, value);
            const auto in = sine(200.0, 22050, 0.25f); // under every ceiling: nothing is limited
            const auto out = render(in);
            EXPECT_EQ(processor.getLatencySamples(), latency);
            EXPECT_LT(delayedDifferenceDb(in, out, latency + 4410), -60.0);
        }
    }
}

// Automating the limit through the whole strip on a full-scale sine: before the change reaches the
// limiter's output its old ceiling holds, once the 20 ms glide has passed the new one; no step is
// larger than the input's own.
TEST_F(EngineChain, LimitAutomationNeitherClicksNorOvershoots)
{
    struct Case
    {
        const char* name;
        float fromDb, toDb;
    };
    for (const auto& c : {Case{"-6 dB to off", -6.0f, 0.0f}, Case{"off to -6 dB", 0.0f, -6.0f},
                          Case{"lowering while on", -3.0f, -9.0f}})
    {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        setNeutral(rig); // the limiter sees the full-scale sine itself
        rig.set(ParamIds::limit, c.fromDb);
        rig.prepare(rate);
        const auto in = sine(100.0, 3 * 44100, 1.0f);
        const int change = 512 * 40;
        juce::AudioBuffer<float> out(in);
        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            if (start == change)
                rig.set(ParamIds::limit, c.toDb);
            const auto n = std::min(512, out.getNumSamples() - start);
            juce::AudioBuffer<float> block(out.getArrayOfWritePointers(), 2, start, n);
            rig.processBlock(block);
        }

        const int lookahead = (int)std::nearbyint(0.0015 * rate);
        const int glide = (int)std::floor(0.020 * rate);
        const auto before = std::pow(10.0f, c.fromDb / 20.0f), after = std::pow(10.0f, c.toDb / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < change + lookahead; ++i)
                ASSERT_LE(std::abs(out.getSample(ch, i)), c.fromDb < -0.05f ? before : 1.01f)
                    << ch << " " << i;
            for (int i = change + lookahead + glide; i < out.getNumSamples(); ++i)
                ASSERT_LE(std::abs(out.getSample(ch, i)), c.toDb < -0.05f ? after : 1.01f) << ch << " " << i;
            for (int i = change + lookahead; i < change + lookahead + glide; ++i)
                ASSERT_LE(std::abs(out.getSample(ch, i)), std::max(before, after) * 1.0001f)
                    << ch << " " << i;
            // From well after the start, where the sine's abrupt onset rings in the oversampler.
            EXPECT_LE(largestStep(out, ch, change / 2), 1.01f * largestStep(in, ch)) << ch;
        }
    }
}
