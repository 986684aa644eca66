#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/simd/DoublePair.h"

// Exponential, logarithm and hyperbolic tangent for the compressors' per-sample paths, where the
// library versions dominate the cost. Relative error stays below 1e-11 over the ranges used here,
// far below the float resolution of the samples they shape.
namespace fastmath
{
namespace detail
{
inline double fromBits(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline std::uint64_t toBits(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

constexpr double log2e = 1.4426950408889634074;
constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double roundingMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

// e^r for |r| <= ln 2 / 2: Taylor series to r^10 in Estrin's scheme (truncation below 7e-12
// relative). Shared by the scalar and the paired exp so both give the same bits.
template <typename T> T expSeries(T r)
{
    const T r2 = r * r;
    const T r4 = r2 * r2;
    const T p01 = 1.0 + r;
    const T p23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const T p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const T p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const T p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    return (p01 + r2 * p23) + r4 * ((p45 + r2 * p67) + r4 * (p89 + r2 * (1.0 / 3628800.0)));
}

// tanh a for 0 <= a < 0.25: Taylor series to a^15 (truncation below 2e-13 relative).
template <typename T> T tanhSeries(T a)
{
    const T a2 = a * a;
    const T a4 = a2 * a2;
    const T a8 = a4 * a4;
    const T q0 = 1.0 - a2 * (1.0 / 3.0);
    const T q1 = 2.0 / 15.0 - a2 * (17.0 / 315.0);
    const T q2 = 62.0 / 2835.0 - a2 * (1382.0 / 155925.0);
    const T q3 = 21844.0 / 6081075.0 - a2 * (929569.0 / 638512875.0);
    return a * ((q0 + a4 * q1) + a8 * (q2 + a4 * q3));
}
// e^x for |x| <= 0.06: Taylor series to x^8 (truncation below 1e-17 relative).
template <typename T> T expSmall(T x)
{
    const T x2 = x * x;
    const T x4 = x2 * x2;
    const T p01 = 1.0 + x;
    const T p23 = 1.0 / 2.0 + x * (1.0 / 6.0);
    const T p45 = 1.0 / 24.0 + x * (1.0 / 120.0);
    const T p67 = 1.0 / 720.0 + x * (1.0 / 5040.0);
    return (p01 + x2 * p23) + x4 * ((p45 + x2 * p67) + x4 * (1.0 / 40320.0));
}

// Scalar counterparts of DoublePair's abs and select (found for pairs by argument lookup), so that
// one template serves a double and a DoublePair alike.
inline double abs(double x)
{
    return std::abs(x);
}
inline bool any(bool b)
{
    return b;
}
inline bool any(PairMask m)
{
    return m.any();
}
inline double select(bool mask, double whenTrue, double whenFalse)
{
    return mask ? whenTrue : whenFalse;
}
} // namespace detail

// e^x for any finite x; results below 1e-300 flush to (nearly) zero, above 1e300 saturate.
inline double exp(double x)
{
    using namespace detail;
    x = std::clamp(x, -700.0, 700.0);
    const double k = (x * log2e + roundingMagic) - roundingMagic;
    const double r = (x - k * ln2Hi) - k * ln2Lo; // |r| <= ln 2 / 2
    const double p = expSeries(r);
    const auto exponent = static_cast<std::int64_t>(k) + 1023;
    return p * detail::fromBits(static_cast<std::uint64_t>(exponent) << 52);
}

// e^x for both lanes, bit for bit the scalar exp of each.
inline DoublePair exp(DoublePair x)
{
    using namespace detail;
    x = min(max(x, -700.0), 700.0);
    const DoublePair kPlusMagic = x * log2e + roundingMagic;
    const DoublePair k = kPlusMagic - roundingMagic;
    const DoublePair r = (x - k * ln2Hi) - k * ln2Lo;
    return timesPowerOfTwo(expSeries(r), kPlusMagic);
}

namespace detail
{
// The mantissa's range [1, 2) in 256 bins by its top eight bits: each bin's centre c (1 for the first
// bin, so that log(1) is exactly 0), 1/c and ln c. Filled once when the library loads.
constexpr int logTableBits = 8;
struct LogTableEntry
{
    double centre, inverse, logOfCentre;
};
extern const std::array<LogTableEntry, 1 << logTableBits> logTable;
} // namespace detail

// Natural logarithm of a positive normal x: ln x = e ln 2 + ln c + ln(1 + r) with r = (m - c)/c,
// |r| < 2^-8, from the table bin of the mantissa m, and the series of ln(1 + r) to r^7 (truncation
// below 4e-18 relative). No division and no data-dependent branch, since the detectors evaluate
// it on their feedback path sample by sample.
inline double log(double x)
{
    const auto bits = detail::toBits(x);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const double m = detail::fromBits((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL); // 1 <= m < 2
    const auto& bin = detail::logTable[static_cast<size_t>((bits >> (52 - detail::logTableBits)) &
                                                           ((1u << detail::logTableBits) - 1))];
    const double r = (m - bin.centre) * bin.inverse;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double series = r + r2 * (-1.0 / 2.0 + r * (1.0 / 3.0)) +
                          r4 * ((-1.0 / 4.0 + r * (1.0 / 5.0)) + r2 * (-1.0 / 6.0 + r * (1.0 / 7.0)));
    constexpr double ln2 = 0.69314718055994530942;
    return (exponent * ln2 + bin.logOfCentre) + series;
}

// ln(1 + z) for z >= 0, accurate for tiny z as well.
inline double log1p(double z)
{
    const double u = 1.0 + z;
    if (u == 1.0)
        return z;
    return log(u) * (z / (u - 1.0));
}

// Hyperbolic tangent for any finite x.
inline double tanh(double x)
{
    const double a = std::abs(x);
    double t;
    if (a < 0.25)
    {
        t = detail::tanhSeries(a);
    }
    else
    {
        const double e = exp(-2.0 * std::min(a, 40.0));
        t = (1.0 - e) / (1.0 + e);
    }
    return x < 0.0 ? -t : t;
}

// Hyperbolic tangent for both lanes, bit for bit the scalar tanh of each. Each branch is computed
// only when some lane needs it.
inline DoublePair tanh(DoublePair x)
{
    const DoublePair a = abs(x);
    const PairMask small = a < 0.25;
    DoublePair t;
    if (small.all())
    {
        t = detail::tanhSeries(a);
    }
    else
    {
        const DoublePair e = exp(-2.0 * min(a, 40.0));
        t = (1.0 - e) / (1.0 + e);
        if (small.any())
            t = select(small, detail::tanhSeries(a), t);
    }
    return select(x < 0.0, -t, t);
}

namespace detail
{
// sin x for |x| <= 2 pi: folded into [-pi/2, pi/2] without a branch, then the Taylor series to x^21
// (truncation below 3e-16). Shared by the scalar and the paired sin so both give the same bits.
template <typename T> T sinFolded(T x)
{
    constexpr double pi = 3.14159265358979323846;
    x = select(x > pi, x - 2.0 * pi, select(x < -pi, x + 2.0 * pi, x));
    x = select(x > 0.5 * pi, pi - x, select(x < -0.5 * pi, -pi - x, x));
    const T x2 = x * x;
    const T x4 = x2 * x2;
    const T x8 = x4 * x4;
    const T p0 = 1.0 - x2 * (1.0 / 6.0);
    const T p1 = 1.0 / 120.0 - x2 * (1.0 / 5040.0);
    const T p2 = 1.0 / 362880.0 - x2 * (1.0 / 39916800.0);
    const T p3 = 1.0 / 6227020800.0 - x2 * (1.0 / 1307674368000.0);
    const T p4 = 1.0 / 355687428096000.0 - x2 * (1.0 / 121645100408832000.0);
    const T p5 = 1.0 / 51090942171709440000.0;
    return x * ((p0 + x4 * p1) + x8 * ((p2 + x4 * p3) + x8 * (p4 + x4 * p5)));
}
} // namespace detail

// sin x for |x| <= 2 pi (error below 3e-16 absolute).
inline double sin(double x)
{
    return detail::sinFolded(x);
}

// sin of both lanes, bit for bit the scalar sin of each.
inline DoublePair sin(DoublePair x)
{
    return detail::sinFolded(x);
}

// Whether the array functions below run four lanes with AVX2 (the processor has it and
// OLVENMARK_SIMD=baseline was not set when the library loaded) or the two-lane baseline.
bool usesAvx2();

// sin of count values within |x| <= 2 pi (in and out may be the same array), each bit for bit the
// scalar sin. Runs as many lanes side by side as the processor offers.
void sin(const double* in, double* out, int count);

// e^x of count values (in and out may be the same array), each bit for bit the scalar exp.
// Runs as many lanes side by side as the processor offers.
void exp(const double* in, double* out, int count);

// tanh of count values (in and out may be the same array), each bit for bit the scalar tanh.
// Runs as many lanes side by side as the processor offers.
void tanh(const double* in, double* out, int count);

// 10^(x/20): gain from decibels.
inline double gainFromDb(double db)
{
    return exp(db * 0.11512925464970228420);
}
} // namespace fastmath
