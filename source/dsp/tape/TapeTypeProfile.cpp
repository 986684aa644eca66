/*
 * Holds one row of values for each tape type and blends neighbouring rows. row() returns a stored
 * row, with the index clamped. at() clamps the position and interpolates each field between rows i
 * and i+1: geometrically for times, frequencies and speed, and linearly for decibels, Q, wow scale
 * and reversibility.
 */
#include "dsp/tape/TapeTypeProfile.h"

#include <algorithm>
#include <cmath>

namespace
{
// clang-format off
constexpr TapeTypeProfile rows[TapeTypeProfile::numTypes] = {
    //  emph      level bumpF bumpG bumpQ lowCut dipF  dipG  highCut  speed wowSc rev   airF   airG
    {0.00012,   4.0,  55.0, 3.0,  1.2,  28.0,  110.0, -1.0, 13500.0, 0.8, 2.0,  0.62, 10000.0, 0.0}, // Cassette
    {0.00007,   7.0,  18.0, 3.0,  0.8,  7.0,   90.0,  -1.0, 11500.0, 0.5, 1.4,  0.6,  10000.0, 0.0}, // 7.5 IPS
    {0.00005,   10.0, 30.0, 3.0,  0.9,  10.0,  180.0, -0.3, 60000.0, 1.0, 1.0,  0.64, 10000.0, 0.0}, // 15 IPS
    {0.000025,  12.0, 55.0, 2.9,  0.8,  16.0,  200.0, 0.0,  70000.0, 2.0, 0.8,  0.95, 9000.0,  6.5}, // 30 IPS
};
// clang-format on

double linear(double a, double b, double t)
{
    // t = 0 gives a and t = 1 gives b.
    return a + (b - a) * t;
}

double geometric(double a, double b, double t)
{
    // Equal steps in t scale the value by equal ratios. For example, a = 10000, b = 9000 and t =
    // 0.5 give about 9487. Every column blended this way is positive in the table.
    return a * std::pow(b / a, t);
}
} // namespace

const TapeTypeProfile& TapeTypeProfile::row(int index)
{
    // An index outside 0 .. numTypes − 1 returns the first or the last row.
    return rows[std::clamp(index, 0, numTypes - 1)];
}

TapeTypeProfile TapeTypeProfile::at(double typePosition)
{
    const double type = std::clamp(typePosition, 0.0, 3.0);
    // Capped at 2 so that position 3 blends rows 2 and 3 with t = 1 and stays inside the table.
    // Position 2.5 gives i = 2 and t = 0.5.
    const int i = std::min(static_cast<int>(std::floor(type)), 2);
    const double t = type - i;
    const auto& a = rows[i];
    const auto& b = rows[i + 1];
    // The braces fill the fields in declaration order, so this list must follow the struct's
    // order.
    return {geometric(a.emphasisTime, b.emphasisTime, t),
            linear(a.levelReferenceDb, b.levelReferenceDb, t),
            geometric(a.bumpFrequency, b.bumpFrequency, t),
            linear(a.bumpGainDb, b.bumpGainDb, t),
            linear(a.bumpQ, b.bumpQ, t),
            geometric(a.lowCutFrequency, b.lowCutFrequency, t),
            geometric(a.dipFrequency, b.dipFrequency, t),
            linear(a.dipGainDb, b.dipGainDb, t),
            geometric(a.highCutFrequency, b.highCutFrequency, t),
            geometric(a.speedFactor, b.speedFactor, t),
            linear(a.wowScale, b.wowScale, t),
            linear(a.reversibility, b.reversibility, t),
            geometric(a.airShelfFrequency, b.airShelfFrequency, t),
            linear(a.airShelfGainDb, b.airShelfGainDb, t)};
}
