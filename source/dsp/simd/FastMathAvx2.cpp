// fastmath::exp, tanh and sin over arrays, four lanes at a time, for processors with AVX2. This file alone is
// compiled for AVX2 (see CMakeLists.txt) and is only called after a run-time check. It defines
// nothing but its own entry point and uses only intrinsics and its own lane type, so no shared
// inline function is ever compiled here with AVX2 instructions and later picked for other callers.
// Every operation is the scalar fastmath::tanh's, in the same order and without fused multiply-adds,
// so each lane gives the scalar result bit for bit.
#include "dsp/simd/FastMath.h"

#if defined(__AVX2__) || defined(_MSC_VER)
#include <immintrin.h>

namespace
{
struct Quad
{
    __m256d v;
    Quad(double x) : v(_mm256_set1_pd(x)) {} // NOLINT: broadcasts constants like DoublePair
    explicit Quad(__m256d x) : v(x) {}
};

inline Quad operator+(Quad a, Quad b)
{
    return Quad(_mm256_add_pd(a.v, b.v));
}
inline Quad operator-(Quad a, Quad b)
{
    return Quad(_mm256_sub_pd(a.v, b.v));
}
inline Quad operator*(Quad a, Quad b)
{
    return Quad(_mm256_mul_pd(a.v, b.v));
}
inline Quad operator/(Quad a, Quad b)
{
    return Quad(_mm256_div_pd(a.v, b.v));
}

struct QuadMask
{
    __m256d bits;
};

inline QuadMask operator>(Quad a, Quad b)
{
    return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)};
}
inline QuadMask operator<(Quad a, Quad b)
{
    return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)};
}
// Per lane: whenTrue where the mask holds, otherwise whenFalse (found by fastmath::detail::sinFolded).
inline Quad select(QuadMask mask, Quad whenTrue, Quad whenFalse)
{
    return Quad(_mm256_blendv_pd(whenFalse.v, whenTrue.v, mask.bits));
}

// fastmath::exp(Quad) as the scalar one: clamp, round to the nearest power of two, series, scale.
inline Quad expQuad(Quad x)
{
    using namespace fastmath::detail;
    x = Quad(_mm256_min_pd(_mm256_max_pd(x.v, _mm256_set1_pd(-700.0)), _mm256_set1_pd(700.0)));
    const Quad kPlusMagic = x * log2e + roundingMagic;
    const Quad k = kPlusMagic - roundingMagic;
    const Quad r = (x - k * ln2Hi) - k * ln2Lo;
    const Quad p = expSeries(r);
    const __m256i integer = _mm256_sub_epi64(_mm256_castpd_si256(kPlusMagic.v),
                                             _mm256_castpd_si256(_mm256_set1_pd(roundingMagic)));
    const __m256i bits = _mm256_slli_epi64(_mm256_add_epi64(integer, _mm256_set1_epi64x(1023)), 52);
    return Quad(_mm256_mul_pd(p.v, _mm256_castsi256_pd(bits)));
}

inline Quad tanhQuad(Quad x)
{
    const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v);
    const __m256d small = _mm256_cmp_pd(a, _mm256_set1_pd(0.25), _CMP_LT_OQ);
    const int smallLanes = _mm256_movemask_pd(small);
    __m256d t;
    if (smallLanes == 0xf)
    {
        t = fastmath::detail::tanhSeries(Quad(a)).v;
    }
    else
    {
        const Quad e = expQuad(Quad(-2.0) * Quad(_mm256_min_pd(a, _mm256_set1_pd(40.0))));
        t = ((Quad(1.0) - e) / (Quad(1.0) + e)).v;
        if (smallLanes != 0)
            t = _mm256_blendv_pd(t, fastmath::detail::tanhSeries(Quad(a)).v, small);
    }
    const __m256d negative = _mm256_cmp_pd(x.v, _mm256_setzero_pd(), _CMP_LT_OQ);
    return Quad(_mm256_blendv_pd(t, _mm256_xor_pd(t, _mm256_set1_pd(-0.0)), negative));
}
} // namespace

namespace fastmath::avx2
{
int exp(const double* in, double* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(out + i, expQuad(Quad(_mm256_loadu_pd(in + i))).v);
    return i;
}

int tanh(const double* in, double* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(out + i, tanhQuad(Quad(_mm256_loadu_pd(in + i))).v);
    return i;
}

int sin(const double* in, double* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(out + i, fastmath::detail::sinFolded(Quad(_mm256_loadu_pd(in + i))).v);
    return i;
}
} // namespace fastmath::avx2
#endif
