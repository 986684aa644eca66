#pragma once

#include "dsp/filters/Biquad.h"

// Coefficient designs shared by every filter of the strip; the sections that run them are in
// Biquad.h.

namespace FilterDesign
{
// Audio EQ Cookbook designs with alpha = sin(w) / (2Q). None of them clamps the frequency.
BiquadCoefficients lowPass(double frequency, double q, double sampleRate);
BiquadCoefficients highPass(double frequency, double q, double sampleRate);
BiquadCoefficients bandPass(double frequency, double q, double sampleRate); // 0 dB peak gain
BiquadCoefficients shelf(double frequency, double q, double gainDb, bool high, double sampleRate);
BiquadCoefficients peak(double frequency, double q, double gainDb, double sampleRate);

// A Butterworth high-pass of order 2 * count as count cascaded highPass() sections, each with the Q
// of one pole pair: the steep split the saturation stages use to keep a level-following offset out
// of what they add.
void butterworthHighPass(double frequency, double sampleRate, BiquadCoefficients* sections, int count);

// peak() split at its gain: the amplitude A = 10^(gainDb / 40) once, the rest from it, with exactly
// peak()'s coefficients. A peak whose frequency or Q glides while its gain holds redesigns without
// recomputing the power.
double peakAmplitude(double gainDb);
BiquadCoefficients peakWithAmplitude(double frequency, double q, double amplitude, double sampleRate);

// Peaking filter whose magnitude follows the analog peaking prototype up to Nyquist (matched
// second-order design after Vicanek). The frequency is limited to just below Nyquist.
BiquadCoefficients matchedPeak(double frequency, double q, double gainDb, double sampleRate);

// First-order high shelf (G*s + w)/(s + w), bilinear with prewarping: 1 at DC, G at Nyquist.
BiquadCoefficients firstOrderHighShelf(double frequency, double gainDb, double sampleRate);

// First-order high shelf whose squared magnitude equals the analog shelf's at DC, at the corner and
// at Nyquist; falls back to firstOrderHighShelf when no real solution exists.
BiquadCoefficients matchedFirstOrderHighShelf(double frequency, double gainDb, double sampleRate);

// One-pole low-pass and high-pass, bilinear without prewarping.
BiquadCoefficients onePoleLowPass(double cornerFrequency, double sampleRate);
BiquadCoefficients onePoleHighPass(double cornerFrequency, double sampleRate);

// The same designs split at the frequency: the constructor does the trigonometry of one frequency
// at one rate, design() the rest. A filter whose gain or Q moves while its frequency stays put
// (an equaliser band under a dynamic cut) redesigns without recomputing it, and gets exactly the
// coefficients of the functions above, which are built from these.
class ShelfAt
{
public:
    ShelfAt() = default;
    ShelfAt(double frequency, double sampleRate);
    BiquadCoefficients design(double q, double gainDb, bool high) const;

private:
    double cosW = 1.0, sinW = 0.0;
};

class MatchedPeakAt
{
public:
    MatchedPeakAt() = default;
    MatchedPeakAt(double frequency, double sampleRate);
    BiquadCoefficients design(double q, double gainDb) const;

private:
    double w = 0.0, phi0 = 1.0, phi1 = 0.0;
};

class MatchedFirstOrderHighShelfAt
{
public:
    MatchedFirstOrderHighShelfAt() = default;
    MatchedFirstOrderHighShelfAt(double frequency, double sampleRate);
    BiquadCoefficients design(double gainDb) const;

private:
    double frequency = 1000.0, sampleRate = 44100.0, wc = 0.0, c = 1.0, wn = 0.0;
};
} // namespace FilterDesign
