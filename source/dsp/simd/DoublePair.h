/*
 * Pairs two doubles as the left and right lanes, in one SSE2 register where the compiler targets
 * it, or as a plain two-element array elsewhere. Both builds offer the same set of functions:
 * construction, lane access, arithmetic, comparisons into a PairMask, and select, which blends two
 * pairs by a mask. They also offer a float round trip and a scaling by 2^k that rebuilds k from a
 * rounding-magic sum. The fallback copies the SSE2 instructions' behaviour lane by lane, down to
 * which operand a NaN comparison returns.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
// This is set whenever the target guarantees SSE2: any x86-64 build, or 32-bit MSVC with
// /arch:SSE2 or higher.
#define OLVENMARK_DOUBLE_PAIR_SSE2 1
#include <emmintrin.h>
#else
#define OLVENMARK_DOUBLE_PAIR_SSE2 0
#endif

// Two doubles processed side by side: the left and right channel of a stereo stage. On x86 they share
// one SSE2 register; elsewhere the same operations run lane by lane. Every operation is the
// correctly rounded IEEE one of the scalar code, in the same order, so a stage written with pairs
// gives exactly the results of the same stage written once per channel in scalar doubles.
struct DoublePair
{
#if OLVENMARK_DOUBLE_PAIR_SSE2
    __m128d v;

    DoublePair() : v(_mm_setzero_pd()) {}
    DoublePair(double x) : v(_mm_set1_pd(x)) {} // NOLINT: broadcasts scalar constants implicitly
    explicit DoublePair(__m128d x) : v(x) {}
    // _mm_set_pd takes the high lane first, so left lands in the low lane that _mm_cvtsd_f64
    // reads.
    DoublePair(double left, double right) : v(_mm_set_pd(right, left)) {}

    static DoublePair load(const double* p)
    {
        return DoublePair(_mm_loadu_pd(p));
    }
    void store(double* p) const
    {
        _mm_storeu_pd(p, v);
    }

    double left() const
    {
        return _mm_cvtsd_f64(v);
    }
    double right() const
    {
        // Copies the high lane down into the low one, where it can be read as a scalar.
        return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    }
#else
    double lanes[2];

    DoublePair() : lanes{0.0, 0.0} {}
    DoublePair(double x) : lanes{x, x} {} // NOLINT: broadcasts scalar constants implicitly
    DoublePair(double left, double right) : lanes{left, right} {}

    static DoublePair load(const double* p)
    {
        return {p[0], p[1]};
    }
    void store(double* p) const
    {
        p[0] = lanes[0];
        p[1] = lanes[1];
    }

    double left() const
    {
        return lanes[0];
    }
    double right() const
    {
        return lanes[1];
    }
#endif
};

// Per-lane truth of a comparison.
struct PairMask
{
#if OLVENMARK_DOUBLE_PAIR_SSE2
    // Each lane is all ones where the comparison held and all zeros where it did not.
    __m128d bits;
    bool any() const
    {
        return _mm_movemask_pd(bits) != 0;
    }
    bool all() const
    {
        // movemask packs the two lanes' sign bits, so 3 means both lanes hold.
        return _mm_movemask_pd(bits) == 3;
    }
#else
    bool lanes[2];
    bool any() const
    {
        return lanes[0] || lanes[1];
    }
    bool all() const
    {
        return lanes[0] && lanes[1];
    }
#endif
};

#if OLVENMARK_DOUBLE_PAIR_SSE2
inline DoublePair operator+(DoublePair a, DoublePair b)
{
    return DoublePair(_mm_add_pd(a.v, b.v));
}
inline DoublePair operator-(DoublePair a, DoublePair b)
{
    return DoublePair(_mm_sub_pd(a.v, b.v));
}
inline DoublePair operator*(DoublePair a, DoublePair b)
{
    return DoublePair(_mm_mul_pd(a.v, b.v));
}
inline DoublePair operator/(DoublePair a, DoublePair b)
{
    return DoublePair(_mm_div_pd(a.v, b.v));
}
inline DoublePair operator-(DoublePair a)
{
    // Flipping the sign bit negates zeros and NaNs as well, just as the scalar unary minus does.
    return DoublePair(_mm_xor_pd(a.v, _mm_set1_pd(-0.0)));
}
inline PairMask operator<(DoublePair a, DoublePair b)
{
    return {_mm_cmplt_pd(a.v, b.v)};
}
inline PairMask operator>(DoublePair a, DoublePair b)
{
    return {_mm_cmpgt_pd(a.v, b.v)};
}
inline PairMask operator>=(DoublePair a, DoublePair b)
{
    return {_mm_cmpge_pd(a.v, b.v)};
}
inline PairMask operator&&(PairMask a, PairMask b)
{
    return {_mm_and_pd(a.bits, b.bits)};
}
inline DoublePair abs(DoublePair a)
{
    // Clearing the sign bit gives |a| for every value, including -0.0.
    return DoublePair(_mm_andnot_pd(_mm_set1_pd(-0.0), a.v));
}

// The smaller / larger of the two; for ordered values the same as std::min(a, b) / std::max(a, b).
inline DoublePair min(DoublePair a, DoublePair b)
{
    // minpd returns its second operand when the lanes are equal or either is NaN. The fallback's x
    // < y ? x : y gives the same result.
    return DoublePair(_mm_min_pd(a.v, b.v));
}
inline DoublePair max(DoublePair a, DoublePair b)
{
    return DoublePair(_mm_max_pd(a.v, b.v));
}

// Per lane: whenTrue where the mask holds, otherwise whenFalse.
inline DoublePair select(PairMask mask, DoublePair whenTrue, DoublePair whenFalse)
{
    // A bitwise blend, which is only correct for all-ones or all-zeros lanes, as the comparisons
    // produce.
    return DoublePair(_mm_or_pd(_mm_and_pd(mask.bits, whenTrue.v), _mm_andnot_pd(mask.bits, whenFalse.v)));
}

// static_cast<double>(static_cast<float>(x)) per lane.
inline DoublePair roundedToFloat(DoublePair x)
{
    // Both lanes narrow into the low two floats, and widening reads them back. Widening is exact,
    // so the only rounding is the narrowing.
    return DoublePair(_mm_cvtps_pd(_mm_cvtpd_ps(x.v)));
}

// static_cast<float>(x) * gain, multiplied in single precision, per lane.
inline DoublePair toFloatTimes(DoublePair x, float gain)
{
    // The product is rounded to float before widening, matching a scalar float-times-float.
    return DoublePair(_mm_cvtps_pd(_mm_mul_ps(_mm_cvtpd_ps(x.v), _mm_set1_ps(gain))));
}

// p * 2^k for the integer k held in kPlusMagic = k + 1.5 * 2^52 (|k| < 1023).
inline DoublePair timesPowerOfTwo(DoublePair p, DoublePair kPlusMagic)
{
    // kPlusMagic lies in [2^52, 2^53) for |k| < 1023, so it shares the magic's exponent.
    // Subtracting the raw bit patterns then leaves k as a 64-bit integer, negative values
    // included.
    const __m128i k =
        _mm_sub_epi64(_mm_castpd_si128(kPlusMagic.v), _mm_castpd_si128(_mm_set1_pd(6755399441055744.0)));
    // Places k + 1023 in the exponent field to build 2^k. For k = 3, 1026 << 52 is the double 8.0.
    const __m128i bits = _mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023)), 52);
    return DoublePair(_mm_mul_pd(p.v, _mm_castsi128_pd(bits)));
}
#else
namespace doublepair_detail
{
// Applies the scalar operation to each lane in order, so each lane gets exactly the scalar result.
template <typename F> DoublePair each(DoublePair a, DoublePair b, F f)
{
    return {f(a.lanes[0], b.lanes[0]), f(a.lanes[1], b.lanes[1])};
}
template <typename F> PairMask test(DoublePair a, DoublePair b, F f)
{
    return {{f(a.lanes[0], b.lanes[0]), f(a.lanes[1], b.lanes[1])}};
}
} // namespace doublepair_detail

inline DoublePair operator+(DoublePair a, DoublePair b)
{
    return doublepair_detail::each(a, b, [](double x, double y) { return x + y; });
}
inline DoublePair operator-(DoublePair a, DoublePair b)
{
    return doublepair_detail::each(a, b, [](double x, double y) { return x - y; });
}
inline DoublePair operator*(DoublePair a, DoublePair b)
{
    return doublepair_detail::each(a, b, [](double x, double y) { return x * y; });
}
inline DoublePair operator/(DoublePair a, DoublePair b)
{
    return doublepair_detail::each(a, b, [](double x, double y) { return x / y; });
}
inline DoublePair operator-(DoublePair a)
{
    // Unary minus flips the sign bit, matching the xor of the SSE2 build.
    return {-a.lanes[0], -a.lanes[1]};
}
inline PairMask operator<(DoublePair a, DoublePair b)
{
    return doublepair_detail::test(a, b, [](double x, double y) { return x < y; });
}
inline PairMask operator>(DoublePair a, DoublePair b)
{
    return doublepair_detail::test(a, b, [](double x, double y) { return x > y; });
}
inline PairMask operator>=(DoublePair a, DoublePair b)
{
    return doublepair_detail::test(a, b, [](double x, double y) { return x >= y; });
}
inline PairMask operator&&(PairMask a, PairMask b)
{
    return {{a.lanes[0] && b.lanes[0], a.lanes[1] && b.lanes[1]}};
}
inline DoublePair abs(DoublePair a)
{
    return {std::abs(a.lanes[0]), std::abs(a.lanes[1])};
}
inline DoublePair min(DoublePair a, DoublePair b)
{
    return doublepair_detail::each(a, b, [](double x, double y) { return x < y ? x : y; });
}
inline DoublePair max(DoublePair a, DoublePair b)
{
    // Returns y when the comparison fails, NaN included, as maxpd does.
    return doublepair_detail::each(a, b, [](double x, double y) { return x > y ? x : y; });
}
inline DoublePair select(PairMask mask, DoublePair whenTrue, DoublePair whenFalse)
{
    return {mask.lanes[0] ? whenTrue.lanes[0] : whenFalse.lanes[0],
            mask.lanes[1] ? whenTrue.lanes[1] : whenFalse.lanes[1]};
}
inline DoublePair roundedToFloat(DoublePair x)
{
    return {static_cast<double>(static_cast<float>(x.lanes[0])),
            static_cast<double>(static_cast<float>(x.lanes[1]))};
}
inline DoublePair toFloatTimes(DoublePair x, float gain)
{
    return {static_cast<double>(static_cast<float>(x.lanes[0]) * gain),
            static_cast<double>(static_cast<float>(x.lanes[1]) * gain)};
}
inline DoublePair timesPowerOfTwo(DoublePair p, DoublePair kPlusMagic)
{
    DoublePair result;
    for (int lane = 0; lane < 2; ++lane)
    {
        // The magic is added and then subtracted, so the difference is exact and gives k as a
        // whole-number double.
        const double k = kPlusMagic.lanes[lane] - 6755399441055744.0;
        const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52;
        double scale;
        // memcpy turns the built bit pattern into a double without breaking aliasing rules.
        std::memcpy(&scale, &bits, sizeof scale);
        result.lanes[lane] = p.lanes[lane] * scale;
    }
    return result;
}
#endif
