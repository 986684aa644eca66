#pragma once

#include <algorithm>
#include <cmath>

// The small numeric rules every part of the DSP shares: levels in decibels to linear gains and
// back, and the rounding of times to whole sample counts. Each is written once here so that the
// same level gives the same bits wherever it is converted (T is float or double; the arithmetic
// stays in T).
namespace dsprules
{
// 10^(dB / 20).
template <typename T> T decibelsToGain(T decibels)
{
    return std::pow(T(10), decibels / T(20));
}

// The same, with everything at or below silenceDb treated as silence (exactly 0).
template <typename T> T decibelsToGain(T decibels, T silenceDb)
{
    return decibels > silenceDb ? decibelsToGain(decibels) : T(0);
}

// 10^(dB / 40): the square root of the gain, the amplitude A of the shelf and peak designs.
template <typename T> T decibelsToAmplitude(T decibels)
{
    return std::pow(T(10), decibels / T(40));
}

// 20 log10(gain), never below floorDb (a gain of 0 or less reads floorDb).
template <typename T> T gainToDecibels(T gain, T floorDb)
{
    return gain > T(0) ? std::max(floorDb, T(20) * std::log10(gain)) : floorDb;
}

// A count of samples to the nearest whole number, halves to even (the default rounding mode), so
// that a time gives the same count on every platform.
inline int roundToSamples(double samples)
{
    return static_cast<int>(std::nearbyint(samples));
}
} // namespace dsprules
