#include "processor/parameters/ParameterLayout.h"
#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
    const char* label;
};

// Every parameter in host order, with the text a host shows for its default value and the unit
// label a host prints after it (none where the text carries its own unit).
const ExpectedParameter expectedParameters[] = {
    {"transientOn", "Transient", "On", ""},
    {"filtersOn", "Filters", "On", ""},
    {"eqOn", "EQ", "On", ""},
    {"compressorOn", "Compressor", "On", ""},
    {"tapeOn", "Tape", "On", ""},
    {"masterBypass", "Bypass", "Off", ""},
    {"compressorMode", "Compressor FET", "Off", ""},
    {"punch", "Punch", "0", ""},
    {"sustain", "Sustain", "0", ""},
    {"lowCut", "Low Cut", "Off", ""},
    {"highCut", "High Cut", "Off", ""},
    {"lowFreq", "Low Bell Frequency", "60 Hz", ""},
    {"lowGain", "Low Bell", "0.0", "dB"},
    {"lowMidFreq", "Low Mid Frequency", "200 Hz", ""},
    {"lowMidGain", "Low Mid", "0.0", "dB"},
    {"highMidFreq", "High Mid Frequency", "1.00 kHz", ""},
    {"highMidGain", "High Mid", "0.0", "dB"},
    {"highShelfFreq", "High Shelf Frequency", "10.0 kHz", ""},
    {"highShelfGain", "High Shelf", "0.0", "dB"},
    {"compressorThreshold", "Threshold", "0.0", "dB"},
    {"compressorAttack", "Attack", "0.20 ms", ""},
    {"compressorRelease", "Release", "300 ms", ""},
    {"compressorMakeup", "Makeup", "0.0", "dB"},
    {"tapeType", "Tape Type", "15 IPS", ""},
    {"tapeSaturation", "Saturation", "20", "%"},
    {"wowFlutter", "Wow / Flutter", "25", "%"},
    {"tapeMix", "Tape Mix", "100", "%"},
    {"outputGain", "Output", "0.0", "dB"},
    {"inputGain", "Input", "0.0", "dB"},
    {"lowShape", "Low Shape", "BELL Q 0.7", ""},
    {"highShape", "High Shape", "SHELF 0.7", ""},
    {"lowMidQ", "Low Mid Q", "Q 0.80", ""},
    {"highMidQ", "High Mid Q", "Q 0.80", ""},
    {"transientPosition", "Transient Position", "Post", ""},
    {"lowDynamic", "Low Dynamic", "Off", ""},
    {"lowDynamicThreshold", "Low Dynamic Threshold", "0.0", "dB"},
    {"lowMidDynamic", "Low Mid Dynamic", "Off", ""},
    {"lowMidDynamicThreshold", "Low Mid Dynamic Threshold", "0.0", "dB"},
    {"highMidDynamic", "High Mid Dynamic", "Off", ""},
    {"highMidDynamicThreshold", "High Mid Dynamic Threshold", "0.0", "dB"},
    {"highDynamic", "High Dynamic", "Off", ""},
    {"highDynamicThreshold", "High Dynamic Threshold", "0.0", "dB"},
    {"compressorRatio", "Ratio", "4.0:1", ""},
    {"compressorMix", "Compressor Mix", "100", "%"},
    {"limit", "Limit", "Off", ""},
    {"tapeBias", "Tape Bias", "0", "%"},
    {"width", "Width", "100 %", ""},
};

class ParameterSet : public ::testing::Test
{
protected:
    WrenfoldStripAudioProcessor processor;

    juce::RangedAudioParameter& param(const char* id)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // What the parameter stores when a host sends this value in the parameter's own units.
    float stored(const char* id, float value)
    {
        auto& p = param(id);
        return p.convertFrom0to1(p.convertTo0to1(value));
    }
};
} // namespace

TEST_F(ParameterSet, HostSeesAllParametersInTableOrderWithNamesDefaultsAndVersionHint)
{
    const auto& all = processor.getParameters();
    ASSERT_EQ(all.size(), static_cast<int>(std::size(expectedParameters)));
    ASSERT_EQ(all.size(), ParamIds::count);

    int bools = 0, choices = 0, floats = 0;
    for (int i = 0; i < all.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(p->getParameterID(), expected.id);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100), expected.name);
        EXPECT_EQ(p->getLabel(), expected.label);
        EXPECT_EQ(p->getCurrentValueAsText(), expected.defaultText);
        bools += dynamic_cast<juce::AudioParameterBool*>(p) != nullptr;
        choices += dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr;
        floats += dynamic_cast<juce::AudioParameterFloat*>(p) != nullptr;
    }
    EXPECT_EQ(bools, 11);
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(floats, 35);
}

TEST_F(ParameterSet, RangesAndDefaultsInOwnUnits)
{
    struct Case
    {
        const char* id;
        float start, end, defaultValue;
    };
    const Case cases[] = {
        {"punch", -100, 100, 0},        {"lowCut", 0, 8, 0},
        {"highCut", 0, 6, 0},           {"lowFreq", 0, 4, 2},
        {"lowMidFreq", 0, 4, 0},        {"highMidFreq", 0, 4, 1},
        {"highShelfFreq", 0, 4, 2},     {"compressorThreshold", -40, 0, 0},
        {"compressorAttack", 0, 8, 1},  {"compressorRelease", 0, 6, 3},
        {"compressorMakeup", 0, 12, 0}, {"tapeType", 0, 3, 2},
        {"tapeSaturation", 0, 100, 20}, {"wowFlutter", 0, 100, 25},
        {"lowShape", 0, 1, 0.5f},       {"highShape", 0, 1, 0},
        {"lowMidQ", 0.4f, 3, 0.8f},     {"compressorRatio", 1.5f, 20, 4},
        {"limit", -12, 0, 0},           {"tapeBias", -100, 100, 0},
        {"width", 0, 150, 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto& p = param(c.id);
        EXPECT_FLOAT_EQ(p.getNormalisableRange().start, c.start);
        EXPECT_FLOAT_EQ(p.getNormalisableRange().end, c.end);
        EXPECT_NEAR(p.convertFrom0to1(p.getDefaultValue()), c.defaultValue, 1e-5f);
    }
}

TEST(ParameterTextRules, MatchTheDocumentedExamples)
{
    struct Case
    {
        juce::String actual;
        const char* expected;
    };
    namespace T = ScaleTables;
    const Case cases[] = {
        {formatCutFrequency(T::lowCut(), 0.004f), "Off"},
        {formatCutFrequency(T::lowCut(), 0.37f), "20 Hz 37%"},
        {formatCutFrequency(T::lowCut(), 0.5f), "20 Hz 50%"},
        {formatCutFrequency(T::lowCut(), 1.0f), "20 Hz"},
        {formatCutFrequency(T::lowCut(), 8.0f), "300 Hz"},
        {formatCutFrequency(T::highCut(), 0.5f), "20.0 kHz 50%"},
        {formatCutFrequency(T::highCut(), 1.0f), "20.0 kHz"},
        {formatCutFrequency(T::highCut(), 6.0f), "6.00 kHz"},
        {formatFrequency(10000.0f), "10.0 kHz"},
        {formatFrequency(1500.0f), "1.50 kHz"},
        {formatFrequency(60.0f), "60 Hz"},
        {formatFrequency(scaleValueAt(T::lowFreq(), 4.0f)), "100 Hz"},
        {formatFrequency(scaleValueAt(T::lowFreq(), 4.7f)), "100 Hz"},
        {formatTime(1000.0f), "1.00 s"},
        {formatTime(300.0f), "300 ms"},
        {formatTime(0.2f), "0.20 ms"},
        {formatTime(3.0f), "3.0 ms"},
        {formatTapeType(1.99f), "15 IPS"},
        {formatTapeType(1.5f), "7.5 IPS / 15 IPS 50%"},
        {formatTapeType(1.4f), "7.5 IPS / 15 IPS 40%"},
        {formatTapeType(3.0f), "30 IPS"},
        {formatTapeType(0.0f), "Cassette"},
        {formatSignedInteger(25.0f), "+25"},
        {formatSignedInteger(0.0f), "0"},
        {formatSignedInteger(-0.3f), "0"},
        {formatSignedInteger(-40.0f), "-40"},
        {formatOneDecimal(-12.0f), "-12.0"},
        {formatOneDecimal(-0.04f), "0.0"},
        {formatBandShape(0.0f, BandShape::lowBandBellQ), "SHELF 0.7"},
        {formatBandShape(0.399f, BandShape::lowBandBellQ), "SHELF 1.4"},
        {formatBandShape(0.4f, BandShape::lowBandBellQ), "SHELF / BELL"},
        {formatBandShape(0.45f, BandShape::lowBandBellQ), "SHELF / BELL"},
        {formatBandShape(0.5f, BandShape::lowBandBellQ), "BELL Q 0.7"},
        {formatBandShape(0.5f, BandShape::highBandBellQ), "BELL Q 0.9"},
        {formatBandShape(1.0f, BandShape::lowBandBellQ), "BELL Q 4.0"},
        {formatBandShape(1.0f, BandShape::highBandBellQ), "BELL Q 4.0"},
        {formatQ(0.8f), "Q 0.80"},
        {formatQ(1.5f), "Q 1.5"},
        {formatRatio(4.0f), "4.0:1"},
        {formatRatio(9.94f), "9.9:1"},
        {formatRatio(9.96f), "10:1"},
        {formatRatio(20.0f), "20:1"},
        {formatLimit(0.0f), "Off"},
        {formatLimit(-0.1f), "-0.1 dB"},
        {formatLimit(-3.0f), "-3.0 dB"},
        {formatWidth(125.0f), "125 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, juce::String(c.expected));
}

TEST(ScaleValues, GeometricBetweenMarksAndClampedOutside)
{
    EXPECT_NEAR(scaleValueAt(ScaleTables::lowFreq(), 2.5f), 64.807f, 1e-3f);
    EXPECT_FLOAT_EQ(scaleValueAt(ScaleTables::compressorAttack(), 1.0f), 0.2f);
    EXPECT_FLOAT_EQ(scaleValueAt(ScaleTables::lowFreq(), 4.7f), 100.0f);
    EXPECT_FLOAT_EQ(scaleValueAt(ScaleTables::lowFreq(), -3.0f), 30.0f);
    EXPECT_FLOAT_EQ(cutFrequencyAt(ScaleTables::lowCut(), 0.3f), 20.0f);
    EXPECT_NEAR(cutFrequencyAt(ScaleTables::highCut(), 1.5f), std::sqrt(20000.0f * 16000.0f), 0.05f);
}

TEST_F(ParameterSet, MappingsSnapAsTheKnobsPrint)
{
    auto& threshold = param(ParamIds::compressorThreshold);
    EXPECT_FLOAT_EQ(threshold.convertFrom0to1(0.5f), -12.0f);
    EXPECT_EQ(threshold.getText(0.5f, 0), "-12.0");
    EXPECT_FLOAT_EQ(threshold.convertFrom0to1(0.25f), -24.0f);
    EXPECT_FLOAT_EQ(threshold.convertFrom0to1(0.75f), -6.0f);
    EXPECT_NEAR(stored(ParamIds::compressorThreshold, -13.37f), -13.4f, 1e-5f);
    EXPECT_NEAR(threshold.convertTo0to1(-13.4f), (1.0f + (-13.4f + 24.0f) / 12.0f) / 4.0f, 1e-6f);
    EXPECT_FLOAT_EQ(stored(ParamIds::lowDynamicThreshold, -55.0f), -40.0f);

    auto& width = param(ParamIds::width);
    EXPECT_FLOAT_EQ(width.convertFrom0to1(0.75f), 125.0f);
    EXPECT_FLOAT_EQ(width.convertFrom0to1(0.25f), 50.0f);
    EXPECT_FLOAT_EQ(stored(ParamIds::width, 117.4f), 117.0f);

    EXPECT_NEAR(stored(ParamIds::lowMidQ, 0.803f), 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(stored(ParamIds::highMidQ, 5.0f), 3.0f);
    EXPECT_NEAR(param(ParamIds::lowMidQ).convertFrom0to1(1.0f), 3.0f, 1e-5f);

    auto& ratio = param(ParamIds::compressorRatio);
    EXPECT_NEAR(ratio.convertFrom0to1(1.0f), 20.0f, 1e-3f);
    EXPECT_NEAR(ratio.convertTo0to1(4.0f), std::log(4.0f / 1.5f) / std::log(13.333333f), 1e-6f);
    EXPECT_NEAR(stored(ParamIds::compressorRatio, 7.77f), 7.77f, 1e-4f);

    EXPECT_NEAR(stored(ParamIds::limit, -0.14f), -0.1f, 1e-6f);
    EXPECT_EQ(param(ParamIds::limit).getText(param(ParamIds::limit).convertTo0to1(-0.1f), 0), "-0.1 dB");
}
