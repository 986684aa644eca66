// The console equaliser as the chain runs it: settings from the parameters at each block, band
// readings published for the editor after every chunk, nothing allocated on the audio thread.
#include "common/AllocationCounter.h"
#include "common/JuceTestEnvironment.h"
#include "common/Pi.h"
#include "processor/engine/EngineRig.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

class EqChain : public ::testing::Test
{
protected:
    EngineRig strip;

    // The compressor colours even below its threshold and the tape always; with both out of the
    // way, the levels are the equaliser's.
    void SetUp() override
    {
        set(ParamIds::compressorOn, 0.0f);
        set(ParamIds::tapeOn, 0.0f);
    }

    void set(const char* id, float value) { strip.set(id, value); }

    void prepare() { strip.prepare(rate); }

    juce::AudioBuffer<float> render(juce::AudioBuffer<float> buffer, int blockSize = 512)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, start, n);
            strip.processBlock(block);
        }
        return buffer;
    }

    static juce::AudioBuffer<float> sine(double frequency, double dbfs, int samples)
    {
        juce::AudioBuffer<float> buffer(2, samples);
        const auto amplitude = std::pow(10.0, dbfs / 20.0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(c, i, (float)(amplitude * std::sin(2.0 * pi * frequency * i / rate)));
        return buffer;
    }

    // Level of one frequency in the last half of channel 0, in dBFS.
    static double levelAt(const juce::AudioBuffer<float>& buffer, double frequency)
    {
        const int from = buffer.getNumSamples() / 2, to = buffer.getNumSamples();
        double re = 0.0, im = 0.0;
        for (int i = from; i < to; ++i)
        {
            re += buffer.getSample(0, i) * std::cos(2.0 * pi * frequency * i / rate);
            im += buffer.getSample(0, i) * std::sin(2.0 * pi * frequency * i / rate);
        }
        return 20.0 * std::log10(2.0 * std::sqrt(re * re + im * im) / (to - from));
    }

    float bandCut(int band) const { return MeterReadings::load(strip.getMeterReadings().bandCutDb[band]); }
    float bandLevel(int band) const
    {
        return MeterReadings::load(strip.getMeterReadings().bandLevelDb[band]);
    }
};
} // namespace

// Each band's knobs reach it: frequency positions along the printed scales, gain in dB, shape and Q.
TEST_F(EqChain, BandSettingsShapeTheOutput)
{
    struct Case
    {
        const char *frequencyId, *gainId, *shapeOrQId;
        float position, gainDb, shapeOrQ;
        double probeHz;
    };
    const Case cases[] = {
        {ParamIds::lowFreq, ParamIds::lowGain, ParamIds::lowShape, 4.0f, 9.0f, 1.0f, 100.0},
        {ParamIds::lowMidFreq, ParamIds::lowMidGain, ParamIds::lowMidQ, 2.0f, -8.0f, 2.0f, 400.0},
        {ParamIds::highMidFreq, ParamIds::highMidGain, ParamIds::highMidQ, 2.5f, 6.0f, 1.0f,
         1500.0 * std::sqrt(2500.0 / 1500.0)},
        {ParamIds::highShelfFreq, ParamIds::highShelfGain, ParamIds::highShape, 1.0f, -6.0f, 1.0f, 8000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gainId);
        set(c.frequencyId, c.position);
        set(c.gainId, c.gainDb);
        set(c.shapeOrQId, c.shapeOrQ);
        prepare();
        const auto out = render(sine(c.probeHz, -30.0, 24000));
        std::cout << c.gainId << ": " << levelAt(out, c.probeHz) + 30.0 << " dB at " << c.probeHz << " Hz\n";
        EXPECT_NEAR(levelAt(out, c.probeHz), -30.0 + c.gainDb, 0.2);
        set(c.gainId, 0.0f);
    }
}

// With only the equaliser engaged (every other section off, every band flat), a loud tone comes out
// without DC: the colour stage's even harmonics carry none with them. The mean is taken over whole
// periods after two seconds, when anything the start of the tone set off has settled.
TEST_F(EqChain, OnlyTheEqualiserOnLeavesNoDc)
{
    set(ParamIds::transientOn, 0.0f);
    set(ParamIds::filtersOn, 0.0f);
    for (const double frequency : {1000.0, 50.0})
    {
        SCOPED_TRACE(frequency);
        prepare();
        const auto out = render(sine(frequency, -1.0, 3 * (int)rate));
        for (int c = 0; c < 2; ++c)
        {
            double sum = 0.0;
            for (int i = 2 * (int)rate; i < 3 * (int)rate; ++i)
                sum += out.getSample(c, i);
            const auto dcDb = 20.0 * std::log10(std::abs(sum / rate) + 1e-30);
            std::cout << frequency << " Hz at -1 dBFS, channel " << c << ": DC " << dcDb << " dBFS\n";
            EXPECT_LT(dcDb, -100.0) << c;
        }
    }
}

// A dynamic band cuts and publishes its cut and level; the others read 0 and -120. The switch alone
// with the threshold at 0 dB engages nothing.
TEST_F(EqChain, DynamicBandPublishesItsReadings)
{
    set(ParamIds::highMidFreq, 2.0f); // 1.5 kHz
    set(ParamIds::highMidDynamic, 1.0f);
    prepare();
    render(sine(1500.0, -10.0, 9600));
    EXPECT_EQ(bandCut(2), 0.0f);
    EXPECT_EQ(bandLevel(2), -120.0f);

    set(ParamIds::highMidDynamicThreshold, -25.0f);
    const auto out = render(sine(1500.0, -10.0, 48000));
    std::cout << "dynamic band: cut " << bandCut(2) << " dB, level " << bandLevel(2) << " dB, output "
              << levelAt(out, 1500.0) << " dBFS\n";
    EXPECT_NEAR(bandLevel(2), -10.6f, 0.2f);
    EXPECT_NEAR(bandCut(2), -(bandLevel(2) + 25.0f) * 2.0f / 3.0f, 0.05f);
    EXPECT_NEAR(levelAt(out, 1500.0), -10.0 + bandCut(2), 0.3);
    for (int band : {0, 1, 3})
    {
        EXPECT_EQ(bandCut(band), 0.0f) << band;
        EXPECT_EQ(bandLevel(band), -120.0f) << band;
    }

    set(ParamIds::eqOn, 0.0f);
    render(sine(1500.0, -10.0, 4800));
    EXPECT_EQ(bandCut(2), 0.0f);
    EXPECT_EQ(bandLevel(2), -120.0f);
}

TEST_F(EqChain, EqualiserWorkAllocatesNothing)
{
    set(ParamIds::lowMidDynamic, 1.0f);
    set(ParamIds::lowMidDynamicThreshold, -30.0f);
    set(ParamIds::lowGain, 6.0f);
    prepare();
    for (int blockSize : {1, 31, 32, 33, 512, 4096})
    {
        auto buffer = sine(300.0, -6.0, blockSize);
        strip.processBlock(buffer); // first touch outside the counted region
        for (int round = 0; round < 4; ++round)
        {
            // Parameter changes happen between blocks: shape sweeps, frequency glides, the fade.
            set(ParamIds::lowShape, round % 2 == 0 ? 1.0f : 0.0f);
            set(ParamIds::highShape, round % 2 == 0 ? 0.45f : 0.1f);
            set(ParamIds::lowMidFreq, (float)round);
            set(ParamIds::eqOn, round == 2 ? 0.0f : 1.0f);
            const auto before = olvenmark::test::allocationsOnThisThread();
            strip.processBlock(buffer);
            EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before) << blockSize;
        }
    }
}
