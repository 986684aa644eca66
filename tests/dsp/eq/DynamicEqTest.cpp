#include "dsp/eq/ConsoleEqRig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace eqtest;

namespace
{
double dbfs(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Band 2 at 1.5 kHz in dynamic mode with the given threshold; every other band flat.
Rig highMidDynamic(float thresholdDb, float staticGainDb = 0.0f,
                   ConsoleEq::Colour colour = ConsoleEq::Colour::withColourStage)
{
    Rig rig(colour);
    rig.settings.bands[2] = {1500.0f, staticGainDb, 0.8f, true, thresholdDb};
    rig.prepare(48000.0);
    return rig;
}
} // namespace

// The worked example: a 1.5 kHz sine at -8 dBFS peak against a -20 dB threshold. The peak envelope
// (0.8 ms attack, 25 ms release) rides about 0.6 dB under the sine's peak, so the detector reads
// about -8.6 dB, 11.4 dB over, and 3:1 gives about 7.6 dB of cut, added to the static gain. A
// +10 dBFS sine stops at 12 dB.
TEST(DynamicEq, SettlesAtTheGainComputersCutAndStopsAtTwelveDecibels)
{
    struct Case
    {
        double levelDbfs;
        float staticGainDb;
    };
    for (const auto c : {Case{-8.0, 0.0f}, Case{-8.0, 4.0f}, Case{-14.0, -3.0f}, Case{10.0, 0.0f}})
    {
        SCOPED_TRACE(::testing::Message() << c.levelDbfs << " dBFS, static gain " << c.staticGainDb);
        auto rig = highMidDynamic(-20.0f, c.staticGainDb, ConsoleEq::Colour::bandsOnly);
        const auto out = rig.run(sine(1500.0, dbfs(c.levelDbfs), 48000, 48000.0));

        const double cut = rig.eq.bandCutDb(2), level = rig.eq.bandLevelDb(2);
        const double gainAtCentre =
            toDb(amplitudeAt(out[0], 1500.0, 48000.0, 38400, 48000) / dbfs(c.levelDbfs));
        std::cout << c.levelDbfs << " dBFS, static " << c.staticGainDb << " dB: cut " << cut
                  << " dB, detector level " << level << " dB, band gain at 1.5 kHz " << gainAtCentre
                  << " dB\n";
        EXPECT_NEAR(level, c.levelDbfs - 0.6, 0.1);
        EXPECT_NEAR(cut, -std::min(12.0, (level + 20.0) * 2.0 / 3.0), 0.05);
        EXPECT_NEAR(gainAtCentre, c.staticGainDb + cut, 0.1);
        EXPECT_EQ(rig.eq.bandLevelDb(1), -120.0f); // not dynamic
        EXPECT_EQ(rig.eq.bandCutDb(1), 0.0f);
    }
}

// A threshold of 0 dB turns the dynamic mode off even with the switch on: the band is static and
// the audio is bit-identical to the switch being off.
TEST(DynamicEq, ThresholdAtZeroDoesNothing)
{
    const auto input = sine(1500.0, dbfs(6.0), 9600, 48000.0);
    auto on = highMidDynamic(0.0f, 3.0f);
    Rig off;
    off.settings.bands[2] = {1500.0f, 3.0f, 0.8f, false, 0.0f};
    off.prepare(48000.0);
    const auto a = on.run(input);
    const auto b = off.run(input);
    EXPECT_EQ(std::memcmp(a[0].data(), b[0].data(), a[0].size() * sizeof(float)), 0);
    EXPECT_EQ(on.eq.bandCutDb(2), 0.0f);
    EXPECT_EQ(on.eq.bandLevelDb(2), -120.0f);
}

// The detector is stereo-linked: energy in the right channel alone cuts both channels alike.
TEST(DynamicEq, EnergyInOneChannelCutsBothEqually)
{
    auto rig = highMidDynamic(-25.0f, 0.0f, ConsoleEq::Colour::bandsOnly);
    auto input = sine(1500.0, dbfs(-10.0), 48000, 48000.0);
    const auto quietLeft = sine(1500.0, dbfs(-60.0), 48000, 48000.0);
    input[0] = quietLeft[0];
    const auto out = rig.run(input);

    const double leftGain = toDb(amplitudeAt(out[0], 1500.0, 48000.0, 38400, 48000) / dbfs(-60.0));
    const double rightGain = toDb(amplitudeAt(out[1], 1500.0, 48000.0, 38400, 48000) / dbfs(-10.0));
    std::cout << "right-only energy: left " << leftGain << " dB, right " << rightGain << " dB, cut "
              << rig.eq.bandCutDb(2) << " dB\n";
    // About 14.4 dB over at 3:1.
    EXPECT_NEAR(rig.eq.bandCutDb(2), -(rig.eq.bandLevelDb(2) + 25.0) * 2.0 / 3.0, 0.05);
    EXPECT_NEAR(leftGain, rightGain, 0.05);
    EXPECT_LT(leftGain, -6.0);
}

// The release toward 0 dB slows as the cut deepens: per sample the cut o recovers by
// (1 - rr) / (1 - 0.12 o) of itself, so a 12 dB cut releases 2.44 times slower than a shallow one.
// Measured on band 0 (160 ms release) as the cut falls back after a loud burst.
TEST(DynamicEq, ReleaseSlowsWithDepth)
{
    const double fs = 48000.0;
    Rig rig;
    rig.settings.bands[0] = {60.0f, 0.0f, 0.5f, true, -40.0f};
    rig.prepare(fs);
    rig.run(sine(60.0, dbfs(0.0), 24000, fs));
    ASSERT_NEAR(rig.eq.bandCutDb(0), -12.0, 0.1);

    // Silence: the detector falls below the threshold within a few tens of ms; from then on the
    // target is 0 dB and the cut releases. Record the cut per chunk.
    std::vector<double> cuts;
    std::vector<bool> released;
    for (int chunk = 0; chunk < 3000; ++chunk)
    {
        auto quiet = silence(32);
        rig.process(quiet);
        cuts.push_back(rig.eq.band(0).currentDynamicGainDb());
        released.push_back(rig.eq.bandLevelDb(0) < -40.0f);
    }

    // Relative release rate per sample at a depth, from consecutive chunks: -ln(o[k+1]/o[k]) / 32.
    const auto rateAt = [&](double depth)
    {
        for (size_t k = 1; k + 1 < cuts.size(); ++k)
            if (released[k] && cuts[k] >= depth)
                return std::pair{cuts[k], -std::log(cuts[k + 1] / cuts[k]) / 32.0};
        return std::pair{0.0, 0.0};
    };
    const double baseRate = 1.0 - std::exp(-1.0 / (0.160 * fs));
    for (const double depth : {-9.0, -6.0, -3.0, -1.0})
    {
        const auto [o, rate] = rateAt(depth);
        SCOPED_TRACE(::testing::Message() << "cut " << o << " dB");
        ASSERT_LT(o, 0.0);
        std::cout << "release at " << o << " dB: " << rate / baseRate << " x the base rate (law "
                  << 1.0 / (1.0 - 0.12 * o) << ")\n";
        EXPECT_NEAR(rate / baseRate, 1.0 / (1.0 - 0.12 * o), 0.03);
    }
}

// A signal below -80 dBFS (envelope under 1e-4) lets the cut go back to 0 dB whatever the
// threshold.
TEST(DynamicEq, VeryQuietSignalReleasesTheCut)
{
    auto rig = highMidDynamic(-100.0f);
    rig.run(sine(1500.0, dbfs(-40.0), 9600, 48000.0));
    ASSERT_LT(rig.eq.bandCutDb(2), -11.0f);
    rig.run(sine(1500.0, dbfs(-90.0), 96000, 48000.0));
    std::cout << "at -90 dBFS: cut " << rig.eq.bandCutDb(2) << " dB, level " << rig.eq.bandLevelDb(2)
              << " dB\n";
    EXPECT_GT(rig.eq.bandCutDb(2), -0.01f);
    EXPECT_NEAR(rig.eq.bandLevelDb(2), -90.0f, 1.0f);
}

// The detector listens with the band's current shape: a low shelf with its Q, the bell with the
// bell's Q, a cutting bell without the 15 % narrowing; never below 20 Hz or above 0.45 fs.
TEST(DynamicEq, DetectorFollowsTheBandsShape)
{
    const double fs = 48000.0;
    struct Case
    {
        int band;
        float frequency, gainDb, shapeOrQ;
        double expectedFrequency, expectedQ;
    };
    const Case cases[] = {
        {0, 30.0f, 0.0f, 0.0f, 30.0, 0.7071068},        {0, 30.0f, 0.0f, 1.0f, 30.0, 4.0},
        {1, 300.0f, -6.0f, 2.0f, 300.0, 2.0},           {2, 1000.0f, 0.0f, 0.3f, 1000.0, 0.4},
        {3, 16000.0f, 0.0f, 0.0f, 16000.0, 0.70710677}, {0, 10.0f, 0.0f, 0.45f, 20.0, 1.05},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "band " << c.band << " at " << c.frequency << ", " << c.shapeOrQ);
        Rig rig;
        rig.settings.bands[(size_t)c.band] = {c.frequency, c.gainDb, c.shapeOrQ, true, -30.0f};
        rig.prepare(fs);
        rig.run(silence(64)); // designs the band, then the detector from the band's Q
        rig.run(silence(64));
        const auto expected = FilterDesign::bandPass(c.expectedFrequency, c.expectedQ, fs);
        const auto& actual = rig.eq.band(c.band).detectorCoefficients();
        EXPECT_NEAR(actual.b0, expected.b0, 1e-7);
        EXPECT_NEAR(actual.a1, expected.a1, 1e-7);
        EXPECT_NEAR(actual.a2, expected.a2, 1e-7);
    }
}

// Switching a band's dynamic mode off fades the cut out with the 30 ms engage ramp; the band keeps
// detecting meanwhile and then reads 0 and -120.
TEST(DynamicEq, SwitchingOffFadesTheCutOut)
{
    auto rig = highMidDynamic(-30.0f);
    const auto loud = sine(1500.0, dbfs(-6.0), 48000, 48000.0);
    rig.run(loud);
    ASSERT_NEAR(rig.eq.bandCutDb(2), -12.0f, 0.1f);

    rig.settings.bands[2].dynamicOn = false;
    rig.apply();
    std::vector<float> cuts;
    Stereo chunk = silence(32);
    for (int k = 0; k < 60; ++k) // 40 ms
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(loud[(size_t)ch].begin() + 32 * k, 32, chunk[(size_t)ch].begin());
        rig.process(chunk);
        cuts.push_back(rig.eq.bandCutDb(2));
    }
    // 1440 samples of ramp: 45 chunks.
    EXPECT_NEAR(cuts[21], -12.0f * (1.0f - 22.0f * 32.0f / 1440.0f), 0.3f);
    EXPECT_LT(cuts[43], 0.0f);
    EXPECT_EQ(cuts[45], 0.0f);
    EXPECT_EQ(rig.eq.bandLevelDb(2), -120.0f);
}

// While the equaliser is off every band reads 0 and -120, and switching it back on starts the
// detector from silence.
TEST(DynamicEq, EqualiserOffReadsIdleAndRestartsFromSilence)
{
    auto rig = highMidDynamic(-30.0f);
    rig.run(sine(1500.0, dbfs(-6.0), 9600, 48000.0));
    ASSERT_LT(rig.eq.bandCutDb(2), -10.0f);
    rig.settings.eqOn = false;
    rig.apply();
    rig.run(silence(4800));
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(rig.eq.bandCutDb(b), 0.0f);
        EXPECT_EQ(rig.eq.bandLevelDb(b), -120.0f);
    }
    rig.settings.eqOn = true;
    rig.apply();
    rig.run(silence(32));
    EXPECT_EQ(rig.eq.bandCutDb(2), 0.0f);
    EXPECT_EQ(rig.eq.bandLevelDb(2), -120.0f);
    EXPECT_EQ(rig.eq.band(2).currentEnvelope(), 0.0f);
}

// Dynamic bands redesign sample by sample, yet the output does not depend on how the audio is cut
// into chunks: single samples, odd chunks, the chain's 32 and longer ones all give the same bits,
// also while a dynamic engage and a static band's gain are ramping and while a dynamic band glides
// in frequency and shape, so that its detector has to follow it. It holds from the very first
// sample, where the detectors first learn the bands' designs.
TEST(DynamicEq, OutputDoesNotDependOnTheChunking)
{
    const double fs = 48000.0;
    Stereo input = sine(1500.0, dbfs(-6.0), 9600, fs);
    const auto low = sine(80.0, dbfs(-10.0), 9600, fs, 0.3);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[0].size(); ++i)
            input[(size_t)ch][i] += low[(size_t)ch][i] * (ch == 0 ? 1.0f : 0.5f);

    const auto render = [&](int chunk)
    {
        Rig rig;
        rig.settings.bands[0] = {80.0f, 3.0f, 0.2f, true, -30.0f};
        rig.settings.bands[1] = {400.0f, -2.0f, 1.0f, false, 0.0f};
        rig.settings.bands[2] = {1500.0f, 2.0f, 0.8f, true, -24.0f};
        rig.settings.bands[3] = {10000.0f, 4.0f, 0.45f, true, -40.0f};
        rig.prepare(fs);
        Stereo out = input;
        Stereo first(2), second(2);
        for (int ch = 0; ch < 2; ++ch)
        {
            first[(size_t)ch].assign(out[(size_t)ch].begin(), out[(size_t)ch].begin() + 4800);
            second[(size_t)ch].assign(out[(size_t)ch].begin() + 4800, out[(size_t)ch].end());
        }
        rig.process(first, 2, chunk);
        rig.settings.bands[2].dynamicOn = false;    // the engage ramp moves
        rig.settings.bands[1].gainDb = 5.0f;        // a static band's gain ramp moves
        rig.settings.bands[0].frequencyHz = 120.0f; // a dynamic band glides: its detector follows
        rig.settings.bands[0].shapeOrQ = 0.35f;
        rig.apply();
        rig.process(second, 2, chunk);
        for (int ch = 0; ch < 2; ++ch)
        {
            first[(size_t)ch].insert(first[(size_t)ch].end(), second[(size_t)ch].begin(),
                                     second[(size_t)ch].end());
        }
        return first;
    };

    const auto reference = render(1);
    for (const int chunk : {7, 32, 33, 512})
    {
        SCOPED_TRACE(chunk);
        const auto out = render(chunk);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(std::memcmp(out[(size_t)ch].data(), reference[(size_t)ch].data(),
                                  reference[0].size() * sizeof(float)),
                      0);
    }
}
