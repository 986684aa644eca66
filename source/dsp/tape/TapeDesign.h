#pragma once

#include "dsp/Transition.h"
#include "dsp/filters/Biquad.h"

// The tape controls as the intake hands them over once per host block (TapeMachine::Settings).
struct TapeSettings
{
    double type = 2.0;       // tape type position 0 .. 3
    double saturation = 0.2; // 0 .. 1; the drive is this times TapeDesign::driveScale(bias)
    double wowFlutter = 0.0; // 0 .. 1
    double mix = 1.0;        // 0 .. 1
    double bias = 0.0;       // -1 .. 1; the bias stage's tone follows it too
};

// The tape machine's parameters and what is designed from them. Every parameter glides over 25 ms
// (the bias's share of the drive over 250 ms) and each step of a glide redesigns only the sections
// whose parameters moved; a settled design does nothing. The stages of the machine read the
// designed values (TapeValues) and keep nothing of the design themselves.
struct TapeValues
{
    double inputDrive = 1.0;     // the input stage's drive
    double hysteresisGain = 1.0; // field per unit of recorded signal
    float outputGain = 1.0f;     // magnetisation to playback level
    double reversibility = 0.0;  // the hysteresis' c
    double mix = 1.0;
    double speedFactor = 1.0; // the wow line's
    double wowDepth = 0.0;
    BiquadCoefficients preEmphasis, deEmphasis, lowCut, bump, dip, highCut, airShelf;
};

class TapeDesign
{
public:
    // The smoothed parameters, in the order of the profile table, plus drive, modulation depth and
    // mix, then the two factors of the drive. driveDb is not smoothed itself: it follows from the
    // saturation's drive, gliding over 25 ms like the rest, times the bias's scale, gliding over
    // 250 ms.
    enum Smoothed
    {
        emphasisTime,
        levelReferenceDb,
        bumpFrequency,
        bumpGainDb,
        bumpQ,
        lowCutFrequency,
        dipFrequency,
        dipGainDb,
        highCutFrequency,
        speedFactor,
        reversibility,
        airShelfFrequency,
        airShelfGainDb,
        driveDb,
        wowDepth,
        mix,
        saturationDrive,
        biasDriveScale,
        numSmoothed
    };

    // The glide rates at the oversampled rate, and a design at that rate (the defaults if no
    // parameters were set yet).
    void prepare(double oversampledRate);

    // See TapeMachine::setSettings.
    void setSettings(const TapeSettings& settings, Transition transition);

    // The bias's scale of the drive: under-bias raises it by up to 50 %, over-bias lowers it by up
    // to 40 %.
    static double driveScale(double bias) { return 1.0 - (bias < 0.0 ? 0.5 * bias : 0.4 * bias); }

    // One sample of a glide: moves every parameter a step toward its target and redesigns what moved.
    void step();

    bool isGliding() const { return pending; }
    double current(Smoothed which) const { return now[which]; }
    double target(Smoothed which) const { return goal[which]; }
    double sampleRate() const { return rate; }
    const TapeValues& values() const { return designed; }

private:
    void smooth();
    void design();

    double rate = 192000.0;
    double now[numSmoothed] = {};
    double goal[numSmoothed] = {};
    double smoothingCoefficient = 0.0; // 25 ms
    double biasDriveCoefficient = 0.0; // 250 ms
    bool pending = false;

    // The rate and parameter values the coefficients were last designed from: a glide redesigns
    // only the sections whose parameters moved since (most settle well before the others).
    double designedRate = 0.0;
    double designedFrom[numSmoothed] = {};

    // Powers kept from the last design for the parameters that did not move since: the peaks'
    // amplitudes, the operating level's gain u, the drive's gain v and v^0.6.
    double bumpAmplitude = 1.0, dipAmplitude = 1.0;
    double levelGain = 1.0, driveGain = 1.0, shapedDriveGain = 1.0;

    TapeValues designed;
};
