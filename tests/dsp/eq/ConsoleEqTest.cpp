#include "common/AllocationCounter.h"
#include "common/LowPass40Hz.h"
#include "dsp/eq/ConsoleEqRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace eqtest;

namespace
{
double analogPeakDb(double frequency, double f0, double q, double gainDb)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const Complex s{0.0, frequency / f0};
    return toDb(std::abs((s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0)));
}

// A rig with one band set and every other band flat, colour stage out of the way.
Rig bandRig(int band, float frequency, float gainDb, float shapeOrQ, double fs)
{
    Rig rig;
    rig.settings.bands[(size_t)band].frequencyHz = frequency;
    rig.settings.bands[(size_t)band].gainDb = gainDb;
    rig.settings.bands[(size_t)band].shapeOrQ = shapeOrQ;
    rig.prepare(fs);
    auto warmUp = silence(64);
    rig.process(warmUp);
    return rig;
}

Stereo noise(int numSamples, unsigned seed = 1, float amplitude = 0.5f)
{
    return testsignals::uniformNoise(2, numSamples, amplitude, seed);
}

} // namespace

// Bell Q of a band: the mid bands' own Q, or the outer bands' shape law in the bell range; cuts
// are 15 % narrower.
double bellQ(int band, float shapeOrQ, float gainDb)
{
    double q = shapeOrQ;
    if (band == 0 || band == 3)
    {
        const double base = band == 0 ? 0.7 : 0.9;
        q = base * std::pow(4.0 / base, 2.0 * (shapeOrQ - 0.5));
    }
    return gainDb < 0.0f ? 1.15 * q : q;
}

// The bells are matched designs: their magnitude follows the analog peaking prototype up to near
// Nyquist, where a bilinear bell at the same settings is squeezed toward 0 dB.
TEST(ConsoleEq, BellsFollowTheAnalogPrototypeUpToNearNyquist)
{
    struct Case
    {
        int band;
        float frequency, gainDb, shapeOrQ;
        double fs;
    };
    const Case cases[] = {
        {1, 600.0f, 12.0f, 0.8f, 44100.0},   {2, 5000.0f, 10.0f, 0.5f, 44100.0},
        {2, 5000.0f, -12.0f, 2.0f, 44100.0}, {2, 2500.0f, 6.0f, 4.0f, 48000.0},
        {3, 16000.0f, 8.0f, 1.0f, 48000.0},  {3, 12000.0f, -9.0f, 0.5f, 48000.0},
        {0, 100.0f, 12.0f, 0.75f, 44100.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "band " << c.band << " at " << c.frequency << " Hz, " << c.gainDb
                                          << " dB, fs " << c.fs);
        auto rig = bandRig(c.band, c.frequency, c.gainDb, c.shapeOrQ, c.fs);
        const auto& band = rig.eq.band(c.band);
        const double q = bellQ(c.band, c.shapeOrQ, c.gainDb);

        double worstMatched = 0.0, worstBilinearNearTop = 0.0;
        const auto bilinear = FilterDesign::peak(c.frequency, q, c.gainDb, c.fs);
        for (double f = 20.0; f <= 0.95 * c.fs / 2.0; f *= 1.02)
        {
            const double analog = analogPeakDb(f, c.frequency, q, c.gainDb);
            worstMatched = std::max(worstMatched, std::abs(bandResponseDb(band, f, c.fs) - analog));
            if (f > 0.8 * c.fs / 2.0)
                worstBilinearNearTop = std::max(
                    worstBilinearNearTop,
                    std::abs(toDb(std::abs(sectionResponse(bilinear, 2.0 * pi * f / c.fs))) - analog));
        }
        std::cout << "band " << c.band << " " << c.frequency << " Hz " << c.gainDb << " dB Q " << q
                  << ": matched deviates at most " << worstMatched << " dB up to 0.95 Nyquist; bilinear "
                  << worstBilinearNearTop << " dB above 0.8 Nyquist\n";
        // Wide bells high up drift a little near Nyquist (the matched design fits the prototype at
        // DC, at the centre and in its curvature there), yet stay far closer than a bilinear bell.
        EXPECT_LT(worstMatched, 0.15 * std::abs(c.gainDb) + 0.05);
        if (c.frequency > 0.1 * c.fs)
        {
            EXPECT_LT(worstMatched, 0.5 * worstBilinearNearTop);
        }
        EXPECT_NEAR(bandResponseDb(band, c.frequency, c.fs), c.gainDb, 0.01);
    }
}

// Band 1 at +6 dB and at -6 dB with the same Q: the cut is designed with Q * 1.15, so its
// half-gain bandwidth is narrower by that factor (boost and cut of one Q would mirror each other).
TEST(ConsoleEq, CutsAreFifteenPercentNarrowerThanBoosts)
{
    const double fs = 48000.0;
    const auto halfGainBandwidthOctaves = [fs](const EqBand& band, double gainDb)
    {
        double lowEdge = 0.0, highEdge = 0.0;
        for (double f = 20.0; f < 20000.0; f *= 1.0005)
        {
            const bool inside = std::abs(bandResponseDb(band, f, fs)) >= std::abs(gainDb) / 2.0;
            if (inside && lowEdge == 0.0)
                lowEdge = f;
            if (inside)
                highEdge = f;
        }
        return std::log2(highEdge / lowEdge);
    };

    for (const float q : {0.5f, 1.0f, 2.5f})
    {
        SCOPED_TRACE(q);
        auto boost = bandRig(1, 400.0f, 6.0f, q, fs);
        auto cut = bandRig(1, 400.0f, -6.0f, q, fs);
        const double boostWidth = halfGainBandwidthOctaves(boost.eq.band(1), 6.0);
        const double cutWidth = halfGainBandwidthOctaves(cut.eq.band(1), -6.0);
        std::cout << "Q " << q << ": boost " << boostWidth << " octaves, cut " << cutWidth << " octaves\n";
        EXPECT_LT(cutWidth, boostWidth);
        // For a peaking prototype the bandwidth in octaves goes with asinh(1 / (2Q)).
        EXPECT_NEAR(std::sinh(boostWidth * std::log(2.0) / 2.0) / std::sinh(cutWidth * std::log(2.0) / 2.0),
                    1.15, 0.01);
        for (double f = 50.0; f < 5000.0; f *= 1.1)
            ASSERT_NEAR(bandResponseDb(cut.eq.band(1), f, fs), analogPeakDb(f, 400.0, 1.15 * q, -6.0), 0.05)
                << f;
    }
}

// The shape law of the outer bands, checked against the shared designs at the Q each range asks
// for. A fresh band that starts inside a morph region comes from below, so slotA holds the lower
// filter and the morph amount runs toward the upper one.
TEST(ConsoleEq, OuterBandsMorphFromShelfToBellAlongTheShapeLaw)
{
    using namespace FilterDesign;
    const double fs = 48000.0;
    struct Case
    {
        int band;
        float shape, gainDb;
        BiquadCoefficients slotA, slotB;
        float morph, effectiveQ;
    };
    const double lf = 100.0, hf = 8000.0;
    const BiquadCoefficients none;
    const Case cases[] = {
        {0, 0.0f, 6.0f, shelf(lf, 0.7071068, 6.0, false, fs), none, 0.0f, 0.7071068f},
        {0, 0.2f, 6.0f, shelf(lf, 0.7071068 + 0.6928932 * 0.5, 6.0, false, fs), none, 0.0f, 1.0535534f},
        {0, 0.4f, -6.0f, shelf(lf, 1.4, -6.0, false, fs), matchedPeak(lf, 1.15 * 0.7, -6.0, fs), 0.0f, 1.4f},
        {0, 0.45f, 6.0f, shelf(lf, 1.4, 6.0, false, fs), matchedPeak(lf, 0.7, 6.0, fs), 0.5f, 1.05f},
        {0, 0.5f, 6.0f, matchedPeak(lf, 0.7, 6.0, fs), none, 0.0f, 0.7f},
        {0, 1.0f, 6.0f, matchedPeak(lf, 4.0, 6.0, fs), none, 0.0f, 4.0f},
        {0, 1.0f, -6.0f, matchedPeak(lf, 4.6, -6.0, fs), none, 0.0f, 4.0f},
        {3, 0.0f, 6.0f, matchedFirstOrderHighShelf(hf, 6.0, fs), none, 0.0f, 0.70710677f},
        {3, 0.1f, 6.0f, matchedFirstOrderHighShelf(hf, 6.0, fs),
         shelf(hf, 0.7071068 + 0.6928932 * 0.25, 6.0, true, fs), 2.0f / 3.0f, 0.70710677f},
        {3, 0.3f, -6.0f, shelf(hf, 0.7071068 + 0.6928932 * 0.75, -6.0, true, fs), none, 0.0f, 1.2267767f},
        {3, 0.48f, -6.0f, shelf(hf, 1.4, -6.0, true, fs), matchedPeak(hf, 1.15 * 0.9, -6.0, fs), 0.8f, 1.0f},
        {3, 0.75f, 6.0f, matchedPeak(hf, 0.9 * std::pow(4.0 / 0.9, 0.5), 6.0, fs), none, 0.0f, 1.8973666f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "band " << c.band << ", shape " << c.shape << ", " << c.gainDb << " dB");
        auto rig = bandRig(c.band, c.band == 0 ? (float)lf : (float)hf, c.gainDb, c.shape, fs);
        const auto& band = rig.eq.band(c.band);
        const auto expectEqual = [](const BiquadCoefficients& actual, const BiquadCoefficients& expected)
        {
            EXPECT_NEAR(actual.b0, expected.b0, 1e-8 * (1.0 + std::abs(expected.b0)));
            EXPECT_NEAR(actual.b1, expected.b1, 1e-8 * (1.0 + std::abs(expected.b0)));
            EXPECT_NEAR(actual.b2, expected.b2, 1e-8 * (1.0 + std::abs(expected.b0)));
            EXPECT_NEAR(actual.a1, expected.a1, 1e-8 * (1.0 + std::abs(expected.b0)));
            EXPECT_NEAR(actual.a2, expected.a2, 1e-8 * (1.0 + std::abs(expected.b0)));
        };
        expectEqual(band.slotACoefficients(), c.slotA);
        if (c.morph > 0.0f)
            expectEqual(band.slotBCoefficients(), c.slotB);
        EXPECT_NEAR(band.currentMorphAmount(), c.morph, 1e-6);
        EXPECT_NEAR(band.currentEffectiveQ(), c.effectiveQ, 1e-6);
    }
}

// At a 22.05 kHz host rate the 16 kHz high band is designed at 0.45 fs = 9922.5 Hz, in every shape.
TEST(ConsoleEq, HighBandIsClampedBelowNyquistAtLowRates)
{
    const double fs = 22050.0, clamped = 0.45 * fs;
    for (const float shape : {0.0f, 0.3f, 1.0f})
    {
        SCOPED_TRACE(shape);
        auto rig = bandRig(3, 16000.0f, 9.0f, shape, fs);
        const auto& designed = rig.eq.band(3).slotACoefficients();
        const auto expected = shape == 0.0f ? FilterDesign::matchedFirstOrderHighShelf(clamped, 9.0, fs)
                              : shape < 0.5f
                                  ? FilterDesign::shelf(clamped, 0.7071068 + 0.6928932 * 0.75, 9.0, true, fs)
                                  : FilterDesign::matchedPeak(clamped, 4.0, 9.0, fs);
        EXPECT_NEAR(designed.b0, expected.b0, 1e-8);
        EXPECT_NEAR(designed.a1, expected.a1, 1e-8);
        EXPECT_NEAR(designed.b2, expected.b2, 1e-8);
        // The same settings designed at 16 kHz would be a different filter.
        EXPECT_GT(std::abs(designed.a1 - FilterDesign::matchedPeak(16000.0, 4.0, 9.0, fs).a1) +
                      std::abs(designed.a1 - FilterDesign::shelf(16000.0, 1.2267767, 9.0, true, fs).a1),
                  1e-3);
        const double top = bandResponseDb(rig.eq.band(3), 0.49 * fs, fs);
        std::cout << "22.05 kHz, shape " << shape << ": " << top << " dB near Nyquist\n";
        EXPECT_TRUE(std::isfinite(top));
    }
}

// Shape moves are click-free: the move with the 50 ms ramp puts no sample-to-sample jump into the
// output beyond what the same move as a slow staircase of small steps (5 s) gives, and neither
// jumps further than the steady output at any shape along the way. Tones sit around the band.
TEST(ConsoleEq, ShapeSweepsAndAutomationAreContinuous)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        int band;
        float frequency, gainDb;
        std::vector<float> path; // shape targets, one after the other
        double tones[3];
    };
    const Case cases[] = {
        {"lowShape 0 -> 1", 0, 100.0f, 12.0f, {0.0f, 1.0f}, {40.0, 100.0, 300.0}},
        {"lowShape 0 -> 1 cutting", 0, 100.0f, -12.0f, {0.0f, 1.0f}, {40.0, 100.0, 300.0}},
        {"highShape 0 -> 1", 3, 8000.0f, 12.0f, {0.0f, 1.0f}, {1000.0, 2000.0, 4000.0}},
        {"highShape 0 -> 1 cutting", 3, 8000.0f, -12.0f, {0.0f, 1.0f}, {1000.0, 2000.0, 4000.0}},
        {"lowShape 0.45 -> 0.6 -> 0.45", 0, 100.0f, 12.0f, {0.45f, 0.6f, 0.45f}, {40.0, 100.0, 300.0}},
        {"highShape 0.1 -> 0.45 -> 0.1", 3, 8000.0f, 12.0f, {0.1f, 0.45f, 0.1f}, {1000.0, 2000.0, 4000.0}},
    };
    const int settle = 4096, hold = (int)std::floor(0.05 * fs) + 64;

    const auto tones = [fs](const Case& c, int length)
    {
        Stereo signal(2, std::vector<float>((size_t)length));
        for (int i = 0; i < length; ++i)
            for (const double f : c.tones)
                signal[0][(size_t)i] += (float)(0.2 * std::sin(2.0 * pi * f * i / fs));
        signal[1] = signal[0];
        return signal;
    };

    // Walks the path, each leg as `steps` equal target changes one host block of `hold` samples
    // apart, and returns the largest sample-to-sample step of the left channel on the way.
    const auto sweep = [&](const Case& c, int steps)
    {
        Rig rig;
        rig.settings.bands[(size_t)c.band] = {c.frequency, c.gainDb, c.path[0], false, 0.0f};
        rig.prepare(fs);
        const int legs = (int)c.path.size() - 1;
        auto signal = tones(c, settle + legs * steps * hold);
        Stereo block(2, std::vector<float>((size_t)settle));
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(signal[(size_t)ch].begin(), settle, block[(size_t)ch].begin());
        rig.process(block);
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(block[(size_t)ch].begin(), settle, signal[(size_t)ch].begin());

        float jump = 0.0f;
        int position = settle;
        for (int leg = 0; leg < legs; ++leg)
            for (int step = 1; step <= steps; ++step)
            {
                const float from = c.path[(size_t)leg], to = c.path[(size_t)leg + 1];
                rig.settings.bands[(size_t)c.band].shapeOrQ = from + (to - from) * (float)step / (float)steps;
                rig.apply();
                for (int ch = 0; ch < 2; ++ch)
                    std::copy_n(signal[(size_t)ch].begin() + position, hold, block[(size_t)ch].begin());
                block[0].resize((size_t)hold);
                block[1].resize((size_t)hold);
                rig.process(block);
                for (int ch = 0; ch < 2; ++ch)
                    std::copy_n(block[(size_t)ch].begin(), hold, signal[(size_t)ch].begin() + position);
                // From one sample back, so that jumps across block edges count.
                jump =
                    std::max(jump, largestStep(signal[0], (size_t)position - 1, (size_t)(position + hold)));
                position += hold;
            }
        return jump;
    };

    // The largest step of the settled output at fixed shapes across the path's range.
    const auto steady = [&](const Case& c)
    {
        const auto [lowest, highest] = std::minmax_element(c.path.begin(), c.path.end());
        float jump = 0.0f;
        for (float shape = *lowest; shape <= *highest + 1e-6f; shape += 0.025f)
        {
            Rig rig;
            rig.settings.bands[(size_t)c.band] = {c.frequency, c.gainDb, shape, false, 0.0f};
            rig.prepare(fs);
            const auto out = rig.run(tones(c, settle + hold));
            jump = std::max(jump, largestStep(out[0], (size_t)settle, out[0].size()));
        }
        return jump;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float fast = sweep(c, 1);
        const float slow = sweep(c, 100);
        const float still = steady(c);
        std::cout << c.name << ": largest step " << fast << " with the 50 ms ramp, " << slow
                  << " with the 5 s staircase, " << still << " at fixed shapes\n";
        EXPECT_LT(fast, 1.1f * slow);
        EXPECT_LT(fast, 1.1f * still);
        EXPECT_LT(slow, 1.1f * still);
    }
}

// Switching the equaliser off fades it out over 20 ms; after that the audio passes bit-identical.
TEST(ConsoleEq, OffAfterTheFadeLeavesTheSignalBitIdentical)
{
    Rig rig;
    rig.settings.bands[1].gainDb = 9.0f;
    rig.settings.bands[3].gainDb = -6.0f;
    rig.prepare(48000.0);
    rig.run(noise(4800, 2));

    rig.settings.eqOn = false;
    rig.apply();
    const auto input = noise(4800, 3);
    const auto output = rig.run(input);
    const size_t fade = 960;
    EXPECT_NE(std::memcmp(output[0].data(), input[0].data(), fade * sizeof(float)), 0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(output[(size_t)ch].data() + fade, input[(size_t)ch].data() + fade,
                              (input[0].size() - fade) * sizeof(float)),
                  0)
            << ch;
    EXPECT_TRUE(rig.eq.isIdleOff());
}

// With every gain at 0 dB the engaged equaliser still colours: a loud 50 Hz tone gains low-order
// harmonics, a quiet 5 kHz tone passes almost unchanged.
TEST(ConsoleEq, FlatEngagedEqualiserColoursLoudLowsAndPassesQuietHighs)
{
    const double fs = 48000.0;
    const int length = 48000;
    const size_t from = 9600, to = 9600 + 36000; // whole periods of 50 Hz and 5 kHz

    Rig low;
    low.prepare(fs);
    const double lowAmplitude = std::pow(10.0, -6.0 / 20.0);
    const auto lowOut = low.run(sine(50.0, lowAmplitude, length, fs));
    const double fundamental = amplitudeAt(lowOut[0], 50.0, fs, from, to);
    const double second = toDb(amplitudeAt(lowOut[0], 100.0, fs, from, to) / fundamental);
    const double third = toDb(amplitudeAt(lowOut[0], 150.0, fs, from, to) / fundamental);
    std::cout << "-6 dBFS 50 Hz: fundamental " << toDb(fundamental) << " dBFS, 2nd harmonic " << second
              << " dB, 3rd " << third << " dB\n";
    EXPECT_GT(second, -60.0);
    EXPECT_GT(third, -60.0);
    EXPECT_NEAR(toDb(fundamental), -6.0, 0.5);

    Rig high;
    high.prepare(fs);
    const double highAmplitude = std::pow(10.0, -40.0 / 20.0);
    const auto in = sine(5000.0, highAmplitude, length, fs);
    const auto highOut = high.run(in);
    double error = 0.0, signal = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        error += std::pow(highOut[0][i] - in[0][i], 2.0);
        signal += std::pow(in[0][i], 2.0);
    }
    std::cout << "-40 dBFS 5 kHz: output minus input at " << 10.0 * std::log10(error / signal) << " dB\n";
    EXPECT_LT(10.0 * std::log10(error / signal), -40.0);
}

// Static bands are designed at most once per chunk and only when a value changed; while a ramp
// moves, the moving band alone is redesigned per sample.
TEST(ConsoleEq, StaticBandsAreDesignedOnlyWhenSomethingChanged)
{
    Rig rig;
    rig.settings.bands[0].gainDb = 3.0f;
    rig.settings.bands[2].gainDb = -4.0f;
    rig.prepare(48000.0);
    rig.run(silence(320));
    long before[4];
    for (int b = 0; b < 4; ++b)
        before[b] = rig.eq.band(b).designsMade();

    rig.run(noise(3200));
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(rig.eq.band(b).designsMade(), before[b]) << b;

    rig.settings.bands[2].gainDb = 2.0f; // a 30 ms ramp: 1440 samples at 48 kHz
    rig.apply();
    rig.run(noise(3200));
    EXPECT_EQ(rig.eq.band(2).designsMade() - before[2], 1440);
    for (int b : {0, 1, 3})
        EXPECT_EQ(rig.eq.band(b).designsMade(), before[b]) << b;
}

// Coming back from fully off, the equaliser starts from cleared filters at its current settings,
// exactly like one that was never on; switching on with the fade still running keeps its state.
TEST(ConsoleEq, SwitchingOnFromFullyOffStartsFromClearedStateAtTheNewSettings)
{
    const double fs = 48000.0;
    Rig used;
    used.settings.bands[1] = {300.0f, 9.0f, 2.0f, false, 0.0f};
    used.settings.bands[3].gainDb = 6.0f;
    used.prepare(fs);
    used.run(noise(4800, 4));
    used.settings.eqOn = false;
    used.apply();
    used.run(noise(4800, 5));
    ASSERT_TRUE(used.eq.isIdleOff());

    auto target = flatSettings();
    target.bands[1] = {600.0f, -6.0f, 2.0f, false, 0.0f};
    target.bands[3].gainDb = 6.0f;
    used.settings = target;
    used.apply();

    Rig fresh;
    fresh.settings = target;
    fresh.settings.eqOn = false;
    fresh.prepare(fs);
    fresh.settings.eqOn = true;
    fresh.apply();

    const auto input = noise(4800, 6);
    const auto a = used.run(input);
    const auto b = fresh.run(input);
    for (size_t i = 0; i < a[0].size(); ++i)
        ASSERT_EQ(a[0][i], b[0][i]) << i;
}

TEST(ConsoleEq, ProcessingAllocatesNothing)
{
    Rig rig;
    rig.settings.bands[0].gainDb = 6.0f;
    rig.settings.bands[2].dynamicOn = true;
    rig.settings.bands[2].thresholdDb = -30.0f;
    rig.prepare(48000.0);
    auto signal = noise(4800);
    const auto before = olvenmark::test::allocationsOnThisThread();
    rig.process(signal);
    rig.settings.bands[0].shapeOrQ = 1.0f;
    rig.settings.bands[3].shapeOrQ = 0.45f;
    rig.settings.bands[1].frequencyHz = 200.0f;
    rig.apply();
    rig.process(signal);
    rig.settings.eqOn = false;
    rig.apply();
    rig.process(signal);
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}

// The colour stage's tanh is the library's to within double rounding, inside and outside the range
// of its rational form, and passes non-finite input on.
TEST(ConsoleEq, ColourStageTanhAgreesWithTheLibrary)
{
    double worst = 0.0;
    for (double x = -40.0; x <= 40.0; x += 0.000731)
        worst = std::max(worst, std::abs(EqColourStage::accurateTanh(x) - std::tanh(x)) /
                                    std::max(1e-300, std::abs(std::tanh(x))));
    for (const double x : {0.0, 1e-300, 1e-9, 1.9999999999, 2.0, 2.0000000001, 1e300})
        worst = std::max(worst, std::abs(EqColourStage::accurateTanh(x) - std::tanh(x)) /
                                    std::max(1e-300, std::abs(std::tanh(x))));
    std::cout << "largest relative difference from std::tanh: " << worst << "\n";
    EXPECT_LE(worst, 4.5e-16);
    EXPECT_TRUE(std::isnan(EqColourStage::accurateTanh(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(EqColourStage::accurateTanh(std::numeric_limits<double>::infinity()), 1.0);
}

// The colour stage has zero output at zero input: after a reset, silence through the engaged
// equaliser stays exactly silent.
TEST(ConsoleEq, SilenceStaysExactlySilent)
{
    Rig rig;
    rig.settings.bands[0].gainDb = 6.0f;
    rig.settings.bands[3].gainDb = -4.0f;
    rig.prepare(48000.0);
    rig.run(noise(4800));
    rig.eq.reset();
    const auto out = rig.run(silence(4800));
    for (int ch = 0; ch < 2; ++ch)
        for (const float x : out[(size_t)ch])
            ASSERT_EQ(x, 0.0f);
}

// The colour curve is offset to one side, so its even-order terms give every loud signal a DC
// component (about -46 dBFS on a -1 dBFS tone). The stage takes it out of what it adds, and only
// that: the odd harmonics it adds stay those of the bare curve, and the even ones too, but for the
// skirt of the even part's steep high-pass on the lowest (a 20 Hz tone's second harmonic at 40 Hz).
// The bare curve here is the colour polynomial itself, run sample by sample beside the equaliser
// (flat bands are the identity), so the comparison sees nothing but the DC removal. Tones from 20 Hz
// up cover the low band, where a DC blocker could touch the lowest harmonics.
// A change of level after silence or a quieter passage moves the colour's even-order offset; what
// the stage adds must not carry that step into the low end as a thump. Measured as the chain's thump
// tests measure it: what the flat equaliser adds (its output less its input) through an
// eighth-order 40 Hz low-pass, the peak. The onsets' own content below 40 Hz is about -79 dBFS.
TEST(ConsoleEq, ColourStageLeavesNoThumpOnLevelChanges)
{
    const double fs = 48000.0;
    const int second = 48000;
    struct Change
    {
        const char* name;
        double frequency, fromDbfs, toDbfs;
        double limitDb = -70.0;
    };
    // A lower tone leaves more: its low band carries more of the even part, whose level moves the
    // high-pass's skirt (40 to 50 Hz) still passes in part. Still 19 dB below the old -46 dBFS.
    for (const auto& c :
         {Change{"1 kHz onset", 1000.0, -200.0, -1.0}, Change{"300 Hz onset", 300.0, -200.0, -1.0, -62.0},
          Change{"1 kHz -20 to -1 dBFS", 1000.0, -20.0, -1.0},
          Change{"1 kHz -1 to -20 dBFS", 1000.0, -1.0, -20.0}})
    {
        SCOPED_TRACE(c.name);
        Stereo in(2, std::vector<float>(2 * second));
        for (int i = 0; i < 2 * second; ++i)
        {
            // The level moves over 5 ms, a raised cosine: a note's attack, not a click.
            const double t = std::clamp((i - second) / (0.005 * fs), 0.0, 1.0);
            const double db = c.fromDbfs + (c.toDbfs - c.fromDbfs) * (0.5 - 0.5 * std::cos(pi * t));
            const double x = std::pow(10.0, db / 20.0) * std::sin(2.0 * pi * c.frequency * i / fs);
            in[0][(size_t)i] = in[1][(size_t)i] = static_cast<float>(x);
        }
        Rig rig;
        rig.prepare(fs);
        const auto out = rig.run(in);
        double thump = 0.0;
        LowPass40Hz lowPass(fs);
        for (size_t i = 0; i < in[0].size(); ++i)
        {
            const double low = lowPass.process((double)out[0][i] - in[0][i]);
            if (i >= (size_t)second)
                thump = std::max(thump, std::abs(low));
        }
        std::cout << c.name << ": below 40 Hz " << toDb(thump) << " dBFS\n";
        EXPECT_LT(toDb(thump), c.limitDb);
    }
}

TEST(ConsoleEq, ColourStageAddsHarmonicsButNoDc)
{
    const double fs = 48000.0;
    const int length = 3 * 48000;
    const size_t from = 48000, to = 3 * 48000; // two seconds: whole periods of every tone below

    struct Tone
    {
        double frequency, dbfs;
    };
    for (const auto [frequency, dbfs] :
         {Tone{20.0, -1.0}, Tone{40.0, -1.0}, Tone{50.0, -6.0}, Tone{1000.0, -1.0}})
    {
        SCOPED_TRACE(frequency);
        const auto in = sine(frequency, std::pow(10.0, dbfs / 20.0), length, fs);
        Rig rig;
        rig.prepare(fs);
        const auto out = rig.run(in);

        const auto lowPass = FilterDesign::onePoleLowPass(100.0, fs);
        const double offset = std::tanh(0.045), slope = 0.3 * (1.0 - offset * offset);
        std::vector<float> bare(in[0].size());
        double previousInput = 0.0, previousOutput = 0.0;
        for (size_t i = 0; i < bare.size(); ++i)
        {
            const double g = (std::tanh(0.3 * (in[0][i] + 0.15)) - offset) / slope;
            const double low = lowPass.b0 * g + lowPass.b1 * previousInput - lowPass.a1 * previousOutput;
            previousInput = g;
            previousOutput = low;
            bare[i] = static_cast<float>(g + std::tanh(0.4 * low) / 0.4 - low);
        }

        double bareMean = 0.0, mean = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            bareMean += bare[i];
            mean += out[0][i];
        }
        bareMean /= static_cast<double>(to - from);
        mean /= static_cast<double>(to - from);
        std::cout << frequency << " Hz at " << dbfs << " dBFS: DC of the bare curve "
                  << toDb(std::abs(bareMean)) << " dBFS, of the equaliser " << toDb(std::abs(mean))
                  << " dBFS\n";
        EXPECT_GT(toDb(std::abs(bareMean)), -60.0); // the curve does make DC on this tone
        EXPECT_LT(toDb(std::abs(mean)), -100.0);

        const double fundamental = amplitudeAt(bare, frequency, fs, from, to);
        for (int harmonic = 1; harmonic <= 5; ++harmonic)
        {
            // An eighth-order Butterworth high-pass's magnitude, on the even harmonics only.
            const double skirt =
                harmonic % 2 == 0
                    ? 1.0 / std::sqrt(1.0 +
                                      std::pow(EqColourStage::evenHighPassHz / (harmonic * frequency), 16.0))
                    : 1.0;
            const double expected = amplitudeAt(bare, harmonic * frequency, fs, from, to) * skirt;
            if (toDb(expected / fundamental) < -110.0)
                continue; // below what the float output resolves
            EXPECT_NEAR(toDb(amplitudeAt(out[0], harmonic * frequency, fs, from, to) / expected), 0.0, 0.1)
                << "harmonic " << harmonic << " at " << toDb(expected / fundamental) << " dB";
        }
    }
}
