#include "common/JuceTestEnvironment.h"
#include "processor/engine/EngineRig.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class CompressorChain : public ::testing::Test
{
protected:
    EngineRig strip;

    void set(const char* id, float value) { strip.set(id, value); }

    void prepare() { strip.prepare(48000.0); }

    // Processes blocks of a loud 997 Hz sine and returns the last compressor reading.
    float renderLoud(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i,
                                     0.8f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 *
                                                            (b * 512 + i) / 48000.0));
            strip.processBlock(buffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    EXPECT_TRUE(std::isfinite(buffer.getSample(c, i)));
        }
        return strip.getMeterReadings().compressorGainReductionDb.load();
    }
};
} // namespace

TEST_F(CompressorChain, AttackAndReleasePositionsReadTheirScales)
{
    EXPECT_FLOAT_EQ(scaleValueAt(ScaleTables::compressorAttack(), 4.0f), 1.0f);
    EXPECT_NEAR(scaleValueAt(ScaleTables::compressorAttack(), 4.5f), std::sqrt(3.0f), 1e-5f);
    EXPECT_FLOAT_EQ(scaleValueAt(ScaleTables::compressorRelease(), 6.0f), 1000.0f);
}

// The compressor's reading reaches the meter, scaled by the master-bypass mix: full while active,
// part way through the bypass fade, zero once bypassed and zero with the compressor off.
TEST_F(CompressorChain, GainReductionReachesTheMeterTimesTheBypassMix)
{
    for (const bool fet : {false, true})
    {
        SCOPED_TRACE(fet ? "FET" : "MU");
        set(ParamIds::compressorMode, fet ? 1.0f : 0.0f);
        set(ParamIds::compressorThreshold, -30.0f);
        set(ParamIds::masterBypass, 0.0f);
        set(ParamIds::compressorOn, 1.0f);
        prepare();
        const float active = renderLoud(40);
        EXPECT_GT(active, 8.0f);

        // 20 ms fade at 512-sample blocks: the first block ends 512/960 of the way.
        set(ParamIds::masterBypass, 1.0f);
        const float fading = renderLoud(1);
        EXPECT_NEAR(fading, active * (1.0f - 512.0f / 960.0f), 0.1f * active);
        EXPECT_EQ(renderLoud(2), 0.0f);

        set(ParamIds::masterBypass, 0.0f);
        EXPECT_GT(renderLoud(40), 8.0f);
        set(ParamIds::compressorOn, 0.0f);
        renderLoud(2);
        EXPECT_EQ(renderLoud(1), 0.0f);
    }
}
