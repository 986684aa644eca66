#include "processor/parameters/ParameterTextParsing.h"
#include "common/JuceTestEnvironment.h"
#include "dsp/eq/EqBand.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
class TypedValues : public ::testing::Test
{
protected:
    WrenfoldStripAudioProcessor processor;

    juce::RangedAudioParameter& param(const juce::String& id)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(("no parameter " + id).toStdString());
        return *p;
    }

    // The value, in the parameter's own units, that typing text into a host field sets.
    float typed(const juce::String& id, const juce::String& text)
    {
        auto& p = param(id);
        return p.convertFrom0to1(p.getValueForText(text));
    }

    juce::String textOf(const juce::String& id, float value)
    {
        auto& p = param(id);
        return p.getText(p.convertTo0to1(value), 0);
    }
};

// Displayed texts carry as many digits as the step for these; for the others (continuous
// positions, shapes, the ratio, Q of 1 and above) typing the text back gives the same text.
bool textHoldsTheStep(const juce::String& id)
{
    static const juce::StringArray inexact{
        "lowCut",        "highCut",          "lowFreq",           "lowMidFreq", "highMidFreq",
        "highShelfFreq", "compressorAttack", "compressorRelease", "tapeType",   "lowShape",
        "highShape",     "compressorRatio",  "lowMidQ",           "highMidQ"};
    return !inexact.contains(id);
}
} // namespace

TEST_F(TypedValues, EveryDisplayedTextTypedBackGivesTheSameValue)
{
    int floats = 0;
    for (auto* parameter : processor.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*>(parameter) == nullptr)
            continue;
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ++floats;
        const auto id = p->getParameterID();
        SCOPED_TRACE(id);

        // A sweep over the whole knob, plus every printed mark of the scale-position knobs.
        std::vector<float> values;
        for (int i = 0; i <= 200; ++i)
            values.push_back(p->convertFrom0to1(static_cast<float>(i) / 200.0f));
        if (p->getNormalisableRange().interval == 0.0f && id != ParamIds::compressorRatio)
            for (float position = p->getNormalisableRange().start; position <= p->getNormalisableRange().end;
                 position += 1.0f)
                values.push_back(position);
        // Just under the points where a text changes its unit or its decimals (1 and 10 ms, 1 s,
        // 1 and 10 kHz, Q 1).
        const std::pair<const char*, const std::vector<float>*> timesAndFrequencies[] = {
            {ParamIds::compressorAttack, &ScaleTables::compressorAttack()},
            {ParamIds::compressorRelease, &ScaleTables::compressorRelease()},
            {ParamIds::highMidFreq, &ScaleTables::highMidFreq()},
            {ParamIds::highShelfFreq, &ScaleTables::highShelfFreq()}};
        for (const auto& [scaleId, table] : timesAndFrequencies)
            if (id == scaleId)
                for (const auto shown : {0.9971f, 9.971f, 999.71f, 9997.1f})
                    if (shown > table->front() && shown < table->back())
                        values.push_back(scalePositionOf(*table, shown));
        if (id == ParamIds::lowMidQ)
            values.push_back(0.9971f);
        // The edges of the tape-type blends, where 2% and 98% meet the names of the tapes.
        if (id == ParamIds::tapeType)
            for (const auto position : {0.0201f, 0.9799f, 1.0201f, 2.9799f, 2.0199f, 1.9801f})
                values.push_back(position);

        for (const auto value : values)
        {
            const auto text = p->getText(p->convertTo0to1(value), 0);
            const auto back = p->convertFrom0to1(p->getValueForText(text));
            SCOPED_TRACE(text);
            EXPECT_EQ(p->getText(p->convertTo0to1(back), 0), text);
            if (textHoldsTheStep(id) || value == std::round(value))
            {
                EXPECT_NEAR(back, value, 1e-4f);
            }
        }
    }
    EXPECT_EQ(floats, 35);
}

TEST_F(TypedValues, TextsHostsShowTypedBackAsTheyRead)
{
    // The texts that used to land elsewhere, each with the value it shows.
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"compressorRelease", "300 ms", 3.0f},
        {"compressorRelease", "1.00 s", 6.0f},
        {"lowFreq", "60 Hz", 2.0f},
        {"tapeType", "15 IPS", 2.0f},
        {"tapeType", "Cassette", 0.0f},
        {"tapeType", "7.5 IPS / 15 IPS 40%", 1.4f},
        {"tapeType", "Cassette / 7.5 IPS 3%", 0.03f},
        {"lowMidQ", "Q 0.80", 0.8f},
        {"compressorAttack", "0.20 ms", 1.0f},
        {"compressorAttack", "3.0 ms", 5.0f},
        {"lowShape", "BELL Q 0.7", 0.5f},
        {"lowShape", "BELL Q 4.0", 1.0f},
        {"highShape", "SHELF 0.7", 0.0f},
        {"highShape", "SHELF / BELL", 0.45f},
        {"lowCut", "Off", 0.0f},
        {"lowCut", "20 Hz 37%", 0.37f},
        {"lowCut", "300 Hz", 8.0f},
        {"highCut", "20.0 kHz 50%", 0.5f},
        {"highCut", "20.0 kHz", 1.0f},
        {"highCut", "6.00 kHz", 6.0f},
        {"highMidFreq", "1.50 kHz", 2.0f},
        {"limit", "Off", 0.0f},
        {"limit", "-3.0 dB", -3.0f},
        {"compressorRatio", "4.0:1", 4.0f},
        {"compressorRatio", "20:1", 20.0f},
        {"width", "125 %", 125.0f},
        {"punch", "+25", 25.0f},
        {"compressorThreshold", "-12.0", -12.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(typed(c.id, c.text), c.expected, 1e-4f) << c.id << " \"" << c.text << "\"";
}

TEST_F(TypedValues, PlainNumbersAndLooseSpellingsInTheParametersOwnUnits)
{
    struct Case
    {
        const char* id;
        const char* text;
        const char* shows;
    };
    const Case cases[] = {
        // A plain number is Hz, ms, dB, % or Q, and lands on the position that shows it.
        {"lowFreq", "60", "60 Hz"},
        {"lowFreq", "45", "45 Hz"},
        {"lowFreq", "60hz", "60 Hz"},
        {"highMidFreq", "1.5k", "1.50 kHz"},
        {"highMidFreq", "1.5 KHZ", "1.50 kHz"},
        {"highMidFreq", "1500", "1.50 kHz"},
        {"highShelfFreq", "12000", "12.0 kHz"},
        {"highCut", "8k", "8.00 kHz"},
        {"lowCut", "50", "50 Hz"},
        {"lowCut", "OFF", "Off"},
        {"compressorAttack", "0.2", "0.20 ms"},
        {"compressorAttack", "30ms", "30 ms"},
        {"compressorRelease", "300", "300 ms"},
        {"compressorRelease", "0.75 s", "750 ms"},
        {"compressorRelease", "1 sec", "1.00 s"},
        {"compressorAttack", "300 us", "0.30 ms"},
        {"compressorAttack", "100 \xc2\xb5s", "0.10 ms"},
        {"tapeType", "30", "30 IPS"},
        {"tapeType", "7.5", "7.5 IPS"},
        {"tapeType", "cassette", "Cassette"},
        {"lowMidQ", "0.45", "Q 0.45"},
        {"highMidQ", "2.5", "Q 2.5"},
        {"highMidQ", "2.5 Q", "Q 2.5"},
        {"lowShape", "bell 2", "BELL Q 2.0"},
        {"lowShape", "shelf 1.0", "SHELF 1.0"},
        {"lowShape", "shelf", "SHELF 0.7"},
        {"lowShape", "SHELF 1.4", "SHELF 1.4"},
        {"lowShape", "0.75", "BELL Q 1.7"},
        {"compressorRatio", "8", "8.0:1"},
        {"compressorRatio", "12", "12:1"},
        {"limit", "-6", "-6.0 dB"},
        {"limit", "off", "Off"},
        {"width", "50", "50 %"},
        {"lowGain", "-3.5 dB", "-3.5"},
        {"lowGain", "+3.5", "3.5"},
        {"tapeBias", "-40 %", "-40"},
        {"tapeSaturation", ".5", "1"},
        {"sustain", "-40", "-40"},
        // The typographic minus sign reads as a minus.
        {"lowGain",
         "\xe2\x88\x92"
         "3.0 dB",
         "-3.0"},
        {"compressorThreshold",
         "\xe2\x88\x92"
         "24",
         "-24.0"},
        {"limit",
         "\xe2\x88\x92"
         "0.5 dB",
         "-0.5 dB"},
        // Beyond the scale: the nearest end.
        {"lowFreq", "10 Hz", "30 Hz"},
        {"lowFreq", "1 kHz", "100 Hz"},
        {"highCut", "30 kHz", "20.0 kHz"},
        {"highCut", "2 kHz", "6.00 kHz"},
        {"width", "400", "150 %"},
        {"lowMidQ", "-2", "Q 0.40"},
        {"limit", "5", "Off"},
        {"tapeType", "100 IPS", "30 IPS"},
        {"tapeType", "0", "Cassette"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.id, typed(c.id, juce::CharPointer_UTF8(c.text))), c.shows)
            << c.id << " \"" << c.text << "\"";
}

// The outer bands' bells start from different Qs (the High band's is wider at the start of its
// bell range), so each shape parameter must show, and read back, the Q its own band runs: the
// text is the band filter's effective Q, and typing a Q lands on the shape that runs it.
TEST_F(TypedValues, BandShapeTextsShowAndReadTheQTheirBandRuns)
{
    struct Band
    {
        const char* id;
        EqBand::Index index;
    };
    for (const auto& band : {Band{ParamIds::lowShape, EqBand::low}, Band{ParamIds::highShape, EqBand::high}})
        for (const float shape : {0.5f, 0.55f, 0.62f, 0.75f, 0.9f, 1.0f})
        {
            SCOPED_TRACE(testing::Message() << band.id << " at " << shape);
            EqBand filter(band.index);
            filter.prepare(48000.0);
            EqBand::Settings settings;
            settings.frequencyHz = band.index == EqBand::low ? 60.0f : 10000.0f;
            settings.gainDb = 6.0f;
            settings.shapeOrQ = shape;
            filter.setSettings(settings, Transition::jump, true);
            filter.design(1);
            const double applied = filter.currentEffectiveQ();

            const auto text = textOf(band.id, shape);
            EXPECT_EQ(text, "BELL Q " + juce::String(applied, 1));

            // Typed with more digits than shown, the applied Q comes back as the same shape.
            const auto typedShape = typed(band.id, "BELL Q " + juce::String(applied, 4));
            EXPECT_NEAR(typedShape, shape, 2e-4f);
            EXPECT_EQ(textOf(band.id, typedShape), text);
        }

    // The start and the top of each band's bell range, typed as shown.
    EXPECT_NEAR(typed(ParamIds::highShape, "BELL Q 0.9"), 0.5f, 1e-4f);
    EXPECT_NEAR(typed(ParamIds::highShape, "BELL Q 4.0"), 1.0f, 1e-4f);
    EXPECT_NEAR(typed(ParamIds::lowShape, "BELL Q 0.9"),
                0.5f + std::log(0.9 / 0.7) / (2.0 * std::log(4.0 / 0.7)), 1e-4f);
}

TEST_F(TypedValues, TextWithoutAValueGivesTheDefault)
{
    for (auto* parameter : processor.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*>(parameter) == nullptr)
            continue;
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        SCOPED_TRACE(p->getParameterID());
        for (const auto* text : {"", "   ", "abc", "-", "."})
            EXPECT_FLOAT_EQ(p->getValueForText(text), p->getDefaultValue()) << "\"" << text << "\"";
    }
}

TEST(ScalePositions, InvertScaleValuesAlongRisingAndFallingTables)
{
    namespace T = ScaleTables;
    for (const auto* table : {&T::lowCut(), &T::highCut(), &T::lowFreq(), &T::compressorAttack()})
        for (float position = 0.0f; position <= static_cast<float>(table->size() - 1); position += 0.125f)
            EXPECT_NEAR(scalePositionOf(*table, scaleValueAt(*table, position)), position, 1e-4f);
    EXPECT_FLOAT_EQ(scalePositionOf(T::highCut(), 25000.0f), 0.0f);
    EXPECT_FLOAT_EQ(scalePositionOf(T::highCut(), 1000.0f), 5.0f);
    EXPECT_FLOAT_EQ(scalePositionOf(T::lowFreq(), -5.0f), 0.0f);
}
