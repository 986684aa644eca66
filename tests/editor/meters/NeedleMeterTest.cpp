#include "editor/meters/NeedleMeter.h"
#include "common/SyntheticInput.h"
#include "editor/faceplate/ShippedFaceplate.h"

#include <gtest/gtest.h>

#include <cmath>

// The two needle meters of the shipped faceplate, fed fake readings through the narrow view
// the editor hands them and stepped with chosen time steps, so ballistics and angles are exact.
namespace
{
float gainOf(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

class NeedleMeterTest : public ::testing::Test
{
protected:
    // Steps the meter at the timer's 16 ms for a while.
    static void settle(NeedleMeter& meter, double seconds = 2.0)
    {
        for (double t = 0.0; t < seconds; t += 0.016)
            meter.update(0.016);
    }

    MeterReadings readings;
    std::atomic<MeterScale> outputMeterMode{MeterScale::vu};
    std::atomic<MeterSource> outputMeterSource{MeterSource::output};
    MeterView view{readings, outputMeterMode, outputMeterSource};
};

TEST_F(NeedleMeterTest, VuScaleIsLinearInAmplitudeWithZeroVuAtMinus18Dbfs)
{
    NeedleMeter meter(view, shippedLayout().outputMeter);
    ASSERT_TRUE(meter.isOutputMeter());
    ASSERT_FALSE(meter.showsDbfs());

    // The printed VU marks.
    struct Mark
    {
        float vu, degrees;
    };
    for (const auto m : {Mark{-20.0f, -60.0f}, Mark{-10.0f, -40.23f}, Mark{-5.0f, -17.73f},
                         Mark{0.0f, 22.28f}, Mark{3.0f, 60.0f}})
        EXPECT_NEAR(meter.needleAngle(m.vu), m.degrees, 0.01f) << m.vu << " VU";

    // A steady -18 dBFS RMS on the output settles at 0 VU.
    MeterReadings::store(readings.outputRms, gainOf(-18.0f));
    settle(meter);
    EXPECT_NEAR(meter.getNeedle(), 0.0f, 0.01f);
    EXPECT_NEAR(meter.needleAngle(meter.getNeedle()), 22.28f, 0.02f);

    // 65 ms time constant: one step of 65 ms from rest covers 1 - 1/e of the way.
    MeterReadings::store(readings.outputRms, gainOf(-18.0f - 10.0f));
    meter.update(0.065);
    EXPECT_NEAR(meter.getNeedle(), -10.0f * (1.0f - std::exp(-1.0f)), 0.001f);
}

TEST_F(NeedleMeterTest, SilenceRestsTwoPercentBelowTheBottomStop)
{
    NeedleMeter meter(view, shippedLayout().outputMeter);
    MeterReadings::store(readings.outputRms, gainOf(-18.0f));
    settle(meter);

    MeterReadings::store(readings.outputRms, 0.0f);
    settle(meter, 3.0);
    EXPECT_NEAR(meter.getNeedle(), -26.0f, 0.01f);
    // Two percent of the 120-degree sweep below -60.
    EXPECT_NEAR(meter.needleAngle(meter.getNeedle()), -62.4f, 0.01f);

    // Overshoot past the top stop is limited to 4 %.
    EXPECT_NEAR(meter.needleAngle(20.0f), 64.8f, 0.01f);
}

TEST_F(NeedleMeterTest, PeakNeedleRisesAtOnceAndFallsAtTwentyDbPerSecond)
{
    outputMeterMode = MeterScale::dbfs;
    NeedleMeter meter(view, shippedLayout().outputMeter);
    ASSERT_TRUE(meter.showsDbfs());
    EXPECT_FLOAT_EQ(meter.getNeedle(), NeedleMeter::dbfsRest) << "opens at rest";

    MeterReadings::store(readings.outputPeak, gainOf(-6.0f));
    meter.update(0.016);
    EXPECT_NEAR(meter.getNeedle(), -6.0f, 1.0e-4f) << "one step to the peak";
    EXPECT_NEAR(meter.needleAngle(meter.getNeedle()), 28.2f, 0.05f);

    MeterReadings::store(readings.outputPeak, 0.0f);
    for (int i = 0; i < 5; ++i)
        meter.update(0.1);
    EXPECT_NEAR(meter.getNeedle(), -16.0f, 1.0e-3f) << "half a second at 20 dB/s";
    EXPECT_FLOAT_EQ(meter.getSecondNeedle(), meter.getNeedle());

    settle(meter, 3.0);
    EXPECT_FLOAT_EQ(meter.getNeedle(), NeedleMeter::dbfsRest) << "falls no further than rest";

    // The dBFS scale: 0 at the right stop, -40 at the left, rest just past it.
    EXPECT_NEAR(meter.needleAngle(0.0f), 60.0f, 1.0e-4f);
    EXPECT_NEAR(meter.needleAngle(-40.0f), -60.0f, 1.0e-4f);
    EXPECT_NEAR(meter.needleAngle(-46.0f), -62.4f, 1.0e-3f);

    // A long pause counts as a quarter of a second at most is the timer's business; a single
    // update with a large step still falls by rate times step.
    MeterReadings::store(readings.outputPeak, 1.0f);
    meter.update(0.016);
    MeterReadings::store(readings.outputPeak, 0.0f);
    meter.update(0.25);
    EXPECT_NEAR(meter.getNeedle(), -5.0f, 1.0e-4f);
}

TEST_F(NeedleMeterTest, SourceInReadsTheInputAndTurnsTheNeedleBlue)
{
    outputMeterMode = MeterScale::dbfs;
    NeedleMeter meter(view, shippedLayout().outputMeter);
    MeterReadings::store(readings.outputPeak, gainOf(-3.0f));
    MeterReadings::store(readings.inputPeak, gainOf(-12.0f));

    meter.update(0.016);
    EXPECT_NEAR(meter.getNeedle(), -3.0f, 1.0e-4f);
    EXPECT_FALSE(meter.showsInput());
    EXPECT_EQ(meter.mainNeedleColour(), shippedLayout().outputMeter.needleColour);

    outputMeterSource = MeterSource::input;
    meter.update(0.016);
    EXPECT_TRUE(meter.showsInput());
    EXPECT_EQ(meter.mainNeedleColour(), juce::Colour(NeedleMeter::inputColourArgb));
    settle(meter, 1.0);
    EXPECT_NEAR(meter.getNeedle(), -12.0f, 1.0e-4f);
}

TEST_F(NeedleMeterTest, GainReductionTicksAreEquallySpacedAndNeedlesFollowTheirOwnTimes)
{
    NeedleMeter meter(view, shippedLayout().meter);
    ASSERT_FALSE(meter.isOutputMeter());

    struct Mark
    {
        float db, degrees;
    };
    for (const auto m : {Mark{0.0f, -60.0f}, Mark{1.0f, -46.67f}, Mark{4.0f, -6.67f}, Mark{5.0f, 0.0f},
                         Mark{12.0f, 33.33f}, Mark{20.0f, 60.0f}, Mark{30.0f, 60.0f}, Mark{-3.0f, -60.0f}})
        EXPECT_NEAR(meter.needleAngle(m.db), m.degrees, 0.01f) << m.db << " dB";

    // Compressor: 50 ms up, 350 ms down. Limiter: 20 ms up, 250 ms down.
    MeterReadings::store(readings.compressorGainReductionDb, 10.0f);
    MeterReadings::store(readings.limiterGainReductionDb, 6.0f);
    meter.update(0.05);
    EXPECT_NEAR(meter.getNeedle(), 10.0f * (1.0f - std::exp(-1.0f)), 1.0e-3f);
    EXPECT_NEAR(meter.getSecondNeedle(), 6.0f * (1.0f - std::exp(-2.5f)), 1.0e-3f);

    settle(meter);
    MeterReadings::store(readings.compressorGainReductionDb, 0.0f);
    MeterReadings::store(readings.limiterGainReductionDb, 0.0f);
    meter.update(0.35);
    EXPECT_NEAR(meter.getNeedle(), 10.0f * std::exp(-1.0f), 1.0e-2f);
    EXPECT_NEAR(meter.getSecondNeedle(), 6.0f * std::exp(-0.35f / 0.25f), 1.0e-2f);

    // Readings beyond the scale, or not numbers at all, stay on it.
    MeterReadings::store(readings.compressorGainReductionDb, 80.0f);
    MeterReadings::store(readings.limiterGainReductionDb, std::numeric_limits<float>::quiet_NaN());
    settle(meter);
    EXPECT_NEAR(meter.getNeedle(), 24.0f, 1.0e-3f);
    EXPECT_NEAR(meter.getSecondNeedle(), 0.0f, 1.0e-3f);
}

TEST_F(NeedleMeterTest, ClickTogglesVuAndDbfsAndRestsTheNeedlesButADragDoesNot)
{
    TestWindow window;
    NeedleMeter output(view, shippedLayout().outputMeter);
    NeedleMeter reduction(view, shippedLayout().meter);
    window.area().addAndMakeVisible(output);
    window.area().addAndMakeVisible(reduction);
    const auto glass = shippedLayout().outputMeter.face.getCentre();

    MeterReadings::store(readings.outputRms, gainOf(-18.0f));
    settle(output);
    ASSERT_NEAR(output.getNeedle(), 0.0f, 0.01f);

    window.click(glass);
    EXPECT_EQ(outputMeterMode.load(), MeterScale::dbfs);
    EXPECT_TRUE(output.showsDbfs());
    EXPECT_FLOAT_EQ(output.getNeedle(), -46.0f);
    EXPECT_FLOAT_EQ(output.getSecondNeedle(), -46.0f);

    window.click(glass);
    EXPECT_EQ(outputMeterMode.load(), MeterScale::vu);
    EXPECT_FALSE(output.showsDbfs());
    EXPECT_FLOAT_EQ(output.getNeedle(), -26.0f);

    // A press that moves is not a click.
    window.press(glass);
    window.dragBy(glass, {30.0f, 0.0f});
    window.release(glass.translated(30.0f, 0.0f));
    EXPECT_EQ(outputMeterMode.load(), MeterScale::vu);

    // Only the glass takes clicks (not the bezel around it), and the gain-reduction meter none.
    const auto bezelEdge = shippedLayout().outputMeter.rect.getTopLeft().translated(2.0f, 2.0f);
    window.click(bezelEdge);
    EXPECT_EQ(outputMeterMode.load(), MeterScale::vu);
    window.click(shippedLayout().meter.face.getCentre());
    EXPECT_EQ(outputMeterMode.load(), MeterScale::vu);
    EXPECT_EQ(output.getTooltip(), "Click to switch VU / dB");
}

// The strongest ink in the legend's box under the needle (the meter draws nothing else there):
// how much more red than blue, or blue than red, it is.
int legendRedOverBlue(NeedleMeter& meter)
{
    const auto& face = meter.getFace().face;
    const auto k = face.getWidth() / 284.0f;
    const auto box =
        (juce::Rectangle<float>(face.getX() + 12.0f * k, face.getY() + 108.0f * k, 52.0f * k, 13.0f * k) -
         meter.getPosition().toFloat())
            .getSmallestIntegerContainer();
    const auto image = meter.createComponentSnapshot(meter.getLocalBounds(), false, 1.0f);
    int strongest = 0;

    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const auto difference =
                (static_cast<int>(c.getRed()) - static_cast<int>(c.getBlue())) * c.getAlpha() / 255;

            if (std::abs(difference) > std::abs(strongest))
                strongest = difference;
        }

    return strongest;
}

TEST_F(NeedleMeterTest, NeedlesAreDrawnWhereTheyPointInTheirColours)
{
    outputMeterMode = MeterScale::vu;
    NeedleMeter output(view, shippedLayout().outputMeter);
    const auto& face = shippedLayout().outputMeter;
    MeterReadings::store(readings.outputRms, gainOf(-18.0f));
    settle(output);

    // Halfway along the needle at 22.28 degrees, in the meter's own pixels.
    const auto angle = juce::degreesToRadians(output.needleAngle(output.getNeedle()));
    const auto along = face.pivot +
                       juce::Point<float>(std::sin(angle), -std::cos(angle)) * (0.6f * face.needleLength) -
                       output.getPosition().toFloat();

    const auto colourAt = [&]
    {
        const auto image = output.createComponentSnapshot(output.getLocalBounds(), false, 1.0f);
        return image.getPixelAt(juce::roundToInt(along.x), juce::roundToInt(along.y));
    };

    const auto red = colourAt();
    EXPECT_GT(red.getRed(), 150) << red.toDisplayString(true);
    EXPECT_LT(red.getBlue(), 80) << red.toDisplayString(true);
    EXPECT_GT(legendRedOverBlue(output), 80) << "OUT in the needle's red";

    outputMeterSource = MeterSource::input;
    MeterReadings::store(readings.inputRms, gainOf(-18.0f));
    output.update(0.016);
    const auto blue = colourAt();
    EXPECT_GT(blue.getBlue(), 150) << blue.toDisplayString(true);
    EXPECT_LT(blue.getRed(), 80) << blue.toDisplayString(true);
    EXPECT_LT(legendRedOverBlue(output), -80) << "IN in blue";
}
} // namespace
