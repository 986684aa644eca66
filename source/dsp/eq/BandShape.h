#pragma once

#include <algorithm>
#include <cmath>

// The shape control of the outer equaliser bands (Low, High), 0 .. 1: a shelf whose Q rises
// linearly from 0.7071 to 1.4 up to shelfEnd, a crossfade from that shelf into a bell up to
// bellStart, then a bell whose Q rises geometrically from the band's starting Q to 4 at the top.
// The band's filter design and the shape's parameter text both read these rules, so the text shows
// the Q the band runs.
namespace BandShape
{
inline constexpr float shelfEnd = 0.4f;
inline constexpr float bellStart = 0.5f;
inline constexpr double shelfQAtZero = 0.7071068;
inline constexpr double shelfQSpan = 0.6928932; // up to 1.4 at shelfEnd
inline constexpr double shelfEndExact = 0.4;    // shelfEnd in double (not the float's 0.40000000596)
inline constexpr double topBellQ = 4.0;
inline constexpr double lowBandBellQ = 0.7;  // the bell's Q at bellStart, Low band
inline constexpr double highBandBellQ = 0.9; // and High band

inline double shelfQ(float shape)
{
    return shelfQAtZero + shelfQSpan * std::clamp(static_cast<double>(shape) / shelfEndExact, 0.0, 1.0);
}

// startQ: the band's bell Q at bellStart.
inline double bellQ(float shape, double startQ)
{
    const double exponent = 2.0 * (static_cast<double>(shape) - static_cast<double>(bellStart));
    return startQ * std::pow(topBellQ / startQ, exponent);
}

// The inverses, for typed text: the shape that gives a shelf or bell Q, limited to the range that
// shape covers.
inline double shapeForShelfQ(double q)
{
    return (q - shelfQAtZero) * shelfEndExact / shelfQSpan;
}
inline double shapeForBellQ(double q, double startQ)
{
    return static_cast<double>(bellStart) + std::log(q / startQ) / (2.0 * std::log(topBellQ / startQ));
}
} // namespace BandShape
