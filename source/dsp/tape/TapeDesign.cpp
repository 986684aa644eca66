#include "dsp/tape/TapeDesign.h"

#include "dsp/DecibelsAndRounding.h"
#include "dsp/filters/FilterDesign.h"
#include "dsp/tape/TapeTypeProfile.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
struct SmoothingRule
{
    bool geometric;
    double tolerance; // of |ln(target / current)| when geometric, else of |target - current|
};

constexpr SmoothingRule rules[TapeDesign::numSmoothed] = {
    {true, 1e-4},  // emphasisTime
    {false, 1e-4}, // levelReferenceDb
    {true, 1e-4},  // bumpFrequency
    {false, 1e-4}, // bumpGainDb
    {false, 1e-5}, // bumpQ
    {true, 1e-4},  // lowCutFrequency
    {true, 1e-4},  // dipFrequency
    {false, 1e-4}, // dipGainDb
    {true, 1e-4},  // highCutFrequency
    {false, 1e-6}, // speedFactor
    {false, 1e-5}, // reversibility
    {true, 1e-4},  // airShelfFrequency
    {false, 1e-4}, // airShelfGainDb
    {false, 1e-4}, // driveDb (derived, not smoothed)
    {false, 1e-9}, // wowDepth
    {false, 1e-4}, // mix
    {false, 1e-6}, // saturationDrive
    {false, 1e-6}, // biasDriveScale
};

double driveDbOf(double saturationDrive, double biasScale)
{
    return 30.0 * std::clamp(saturationDrive * biasScale, 0.0, 1.0) - 12.0;
}

// Gain A of the hysteresis drive over the reversibility: piecewise linear through these points,
// constant outside them.
double reversibilityGain(double c)
{
    constexpr double xs[] = {0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 0.95};
    constexpr double ys[] = {1.0, 1.15, 1.25, 1.335, 1.42, 1.46, 1.46, 1.43};
    if (c <= xs[0])
        return ys[0];
    for (int i = 1; i < 8; ++i)
        if (c <= xs[i])
            return ys[i - 1] + (ys[i] - ys[i - 1]) * (c - xs[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[7];
}

} // namespace

void TapeDesign::prepare(double oversampledRate)
{
    rate = oversampledRate;
    smoothingCoefficient = 1.0 - std::exp(-1.0 / (0.025 * rate));
    biasDriveCoefficient = 1.0 - std::exp(-1.0 / (0.25 * rate));
    if (now[emphasisTime] <= 0.0)
    {
        TapeSettings defaults;
        defaults.wowFlutter = 0.25;
        setSettings(defaults, Transition::jump);
    }
    design();
}

void TapeDesign::setSettings(const TapeSettings& settings, Transition transition)
{
    const double saturation01 = settings.saturation;
    const double biasScale = driveScale(settings.bias);
    const auto profile = TapeTypeProfile::at(settings.type);
    const double w = std::clamp(settings.wowFlutter, 0.0, 1.0);
    goal[emphasisTime] = profile.emphasisTime;
    goal[levelReferenceDb] = profile.levelReferenceDb;
    goal[bumpFrequency] = profile.bumpFrequency;
    goal[bumpGainDb] = profile.bumpGainDb;
    goal[bumpQ] = profile.bumpQ;
    goal[lowCutFrequency] = profile.lowCutFrequency;
    goal[dipFrequency] = profile.dipFrequency;
    goal[dipGainDb] = profile.dipGainDb;
    goal[highCutFrequency] = profile.highCutFrequency;
    goal[speedFactor] = profile.speedFactor;
    goal[reversibility] = profile.reversibility;
    goal[airShelfFrequency] = profile.airShelfFrequency;
    goal[airShelfGainDb] = profile.airShelfGainDb;
    goal[saturationDrive] = saturation01;
    goal[biasDriveScale] = biasScale;
    goal[driveDb] = driveDbOf(saturation01, biasScale);
    goal[wowDepth] = 0.015 * w * w * profile.wowScale;
    goal[mix] = std::clamp(settings.mix, 0.0, 1.0);

    if (transition == Transition::jump)
    {
        std::copy(std::begin(goal), std::end(goal), std::begin(now));
        pending = false;
        design();
    }
    else
    {
        pending = !std::equal(std::begin(goal), std::end(goal), std::begin(now));
    }
}

void TapeDesign::step()
{
    smooth();
    design();
}

void TapeDesign::smooth()
{
    const double a = smoothingCoefficient;
    bool moving = false;
    for (int i = 0; i < numSmoothed; ++i)
    {
        if (i == driveDb)
            continue;
        double& value = now[i];
        const double target = goal[i];
        if (value == target)
            continue;
        if (rules[i].geometric)
        {
            const double logRatio = std::log(target / value);
            if (std::abs(logRatio) <= rules[i].tolerance)
                value = target;
            else
                value *= std::exp(a * logRatio);
        }
        else
        {
            const double difference = target - value;
            if (std::abs(difference) <= rules[i].tolerance)
                value = target;
            else
                value += (i == biasDriveScale ? biasDriveCoefficient : a) * difference;
        }
        moving = moving || value != target;
    }
    now[driveDb] = driveDbOf(now[saturationDrive], now[biasDriveScale]);
    pending = moving;
}

void TapeDesign::design()
{
    const double fs = rate;
    const bool rateChanged = fs != designedRate;
    const auto moved = [&](Smoothed which) { return rateChanged || now[which] != designedFrom[which]; };

    if (moved(emphasisTime))
    {
        const double k = 2.0 * fs * now[emphasisTime];
        designed.preEmphasis = {(1.0 + k) / (1.0 + k / 10.0), (1.0 - k) / (1.0 + k / 10.0), 0.0,
                                (1.0 - k / 10.0) / (1.0 + k / 10.0), 0.0};
        designed.deEmphasis = {(1.0 + k / 10.0) / (1.0 + k), (1.0 - k / 10.0) / (1.0 + k), 0.0,
                               (1.0 - k) / (1.0 + k), 0.0};
    }

    if (moved(lowCutFrequency))
        designed.lowCut = FilterDesign::highPass(now[lowCutFrequency], 0.707, fs);
    if (moved(bumpGainDb))
        bumpAmplitude = FilterDesign::peakAmplitude(now[bumpGainDb]);
    if (moved(bumpFrequency) || moved(bumpQ) || moved(bumpGainDb))
        designed.bump = FilterDesign::peakWithAmplitude(now[bumpFrequency], now[bumpQ], bumpAmplitude, fs);
    if (moved(dipGainDb))
        dipAmplitude = FilterDesign::peakAmplitude(now[dipGainDb]);
    if (moved(dipFrequency) || moved(dipGainDb))
        designed.dip = FilterDesign::peakWithAmplitude(now[dipFrequency], 1.4, dipAmplitude, fs);
    if (moved(highCutFrequency))
        designed.highCut = FilterDesign::lowPass(std::min(0.45 * fs, now[highCutFrequency]), 0.55, fs);
    if (moved(airShelfFrequency) || moved(airShelfGainDb))
        designed.airShelf =
            FilterDesign::firstOrderHighShelf(now[airShelfFrequency], now[airShelfGainDb], fs);

    if (moved(levelReferenceDb))
        levelGain = dsprules::decibelsToGain(now[levelReferenceDb] - 18.0);
    if (moved(driveDb))
    {
        driveGain = dsprules::decibelsToGain(now[driveDb]);
        shapedDriveGain = std::pow(driveGain, 0.6);
    }
    if (moved(reversibility) || moved(levelReferenceDb) || moved(driveDb))
    {
        const double c = now[reversibility];
        const double u = levelGain;
        const double v = driveGain;
        const double bigC = 0.338 * c - 0.0019;
        designed.hysteresisGain = reversibilityGain(c) * v / u;
        designed.inputDrive = shapedDriveGain / (std::pow(10.0, 0.3) * u);
        const double scaled = bigC * designed.hysteresisGain;
        designed.outputGain = static_cast<float>(std::sqrt(1.0 + (0.35 * scaled) * (0.35 * scaled)) / scaled);
    }

    designed.reversibility = now[reversibility];
    designed.mix = now[mix];
    designed.speedFactor = now[speedFactor];
    designed.wowDepth = now[wowDepth];

    designedRate = fs;
    std::copy(std::begin(now), std::end(now), std::begin(designedFrom));
}
