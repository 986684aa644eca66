#pragma once

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define OLVENMARK_FLOAT_PAIR_SSE 1
#include <emmintrin.h>
#else
#define OLVENMARK_FLOAT_PAIR_SSE 0
#endif

// Two floats processed side by side, the left and right channel of a stereo line: the float
// counterpart of DoublePair. On x86 they share the low half of one SSE register; elsewhere the same
// operations run lane by lane. Each operation is the correctly rounded IEEE one of the scalar code,
// so the same expression gives each lane the scalar result bit for bit.
struct FloatPair
{
#if OLVENMARK_FLOAT_PAIR_SSE
    __m128 v;

    FloatPair(float x) : v(_mm_set1_ps(x)) {} // NOLINT: broadcasts scalar constants implicitly
    explicit FloatPair(__m128 x) : v(x) {}

    // Two adjacent floats, left first.
    static FloatPair load(const float* p)
    {
        double both;
        std::memcpy(&both, p, sizeof both); // one 8-byte load, without reading floats as a double
        return FloatPair(_mm_castpd_ps(_mm_set_sd(both)));
    }

    float left() const
    {
        return _mm_cvtss_f32(v);
    }
    float right() const
    {
        return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
    }

    friend FloatPair operator+(FloatPair a, FloatPair b)
    {
        return FloatPair(_mm_add_ps(a.v, b.v));
    }
    friend FloatPair operator-(FloatPair a, FloatPair b)
    {
        return FloatPair(_mm_sub_ps(a.v, b.v));
    }
    friend FloatPair operator*(FloatPair a, FloatPair b)
    {
        return FloatPair(_mm_mul_ps(a.v, b.v));
    }
#else
    float lanes[2];

    FloatPair(float x) : lanes{x, x} {} // NOLINT: broadcasts scalar constants implicitly
    FloatPair(float l, float r) : lanes{l, r} {}

    static FloatPair load(const float* p)
    {
        return {p[0], p[1]};
    }

    float left() const
    {
        return lanes[0];
    }
    float right() const
    {
        return lanes[1];
    }

    friend FloatPair operator+(FloatPair a, FloatPair b)
    {
        return {a.lanes[0] + b.lanes[0], a.lanes[1] + b.lanes[1]};
    }
    friend FloatPair operator-(FloatPair a, FloatPair b)
    {
        return {a.lanes[0] - b.lanes[0], a.lanes[1] - b.lanes[1]};
    }
    friend FloatPair operator*(FloatPair a, FloatPair b)
    {
        return {a.lanes[0] * b.lanes[0], a.lanes[1] * b.lanes[1]};
    }
#endif
};
