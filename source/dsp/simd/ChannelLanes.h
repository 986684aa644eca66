#pragma once

#include "dsp/filters/FilterDesign.h"
#include "dsp/simd/DoublePair.h"
#include "dsp/simd/FastMath.h"

// The compressors' per-channel arithmetic written once for one channel (T = double) or for both
// channels side by side (T = DoublePair): the same operations in the same order, so both give the
// same bits. Filter states live per channel in the sections and are taken into lanes for a call.
namespace lanes
{
template <typename T> T fromChannels(double left, double right);
template <> inline double fromChannels<double>(double left, double)
{
    return left;
}
template <> inline DoublePair fromChannels<DoublePair>(double left, double right)
{
    return {left, right};
}

inline void toChannels(double value, double& left, double&)
{
    left = value;
}
inline void toChannels(DoublePair value, double& left, double& right)
{
    left = value.left();
    right = value.right();
}

inline double abs(double x)
{
    return std::abs(x);
}
inline DoublePair abs(DoublePair x)
{
    return ::abs(x);
}

// The value rounded to float, held as a double.
inline double toFloat(double x)
{
    return static_cast<double>(static_cast<float>(x));
}
inline DoublePair toFloat(DoublePair x)
{
    return roundedToFloat(x);
}

// Stores the lanes as float samples (the left lane only for one channel).
inline void toFloatChannels(double value, float& left, float&)
{
    left = static_cast<float>(value);
}
inline void toFloatChannels(DoublePair value, float& left, float& right)
{
    left = static_cast<float>(value.left());
    right = static_cast<float>(value.right());
}

// The larger of the lanes' values (the value itself for one lane).
inline double largest(double value)
{
    return value;
}
inline double largest(DoublePair value)
{
    return std::max(value.left(), value.right());
}

// min(max(x, low), high) as SSE2 computes it per lane (a NaN becomes low).
inline double clamp(double x, double low, double high)
{
    const double raised = x > low ? x : low;
    return raised < high ? raised : high;
}
inline DoublePair clamp(DoublePair x, double low, double high)
{
    return min(max(x, low), high);
}

// A first- or second-order section's state taken into lanes for a call (T = double: the left
// channel's alone) from the per-channel states, and stored back after it; the step is the one
// kernel of Biquad.h.
template <typename T> struct FirstOrder : FirstOrderState<T>
{
    FirstOrder(const FirstOrderState<double>& left, const FirstOrderState<double>& right)
    {
        this->x1 = fromChannels<T>(left.x1, right.x1);
        this->y1 = fromChannels<T>(left.y1, right.y1);
    }
    explicit FirstOrder(const FirstOrderSection* sections) : FirstOrder(sections[0].state, sections[1].state)
    {
    }

    void store(FirstOrderState<double>& left, FirstOrderState<double>& right) const
    {
        toChannels(this->x1, left.x1, right.x1);
        toChannels(this->y1, left.y1, right.y1);
    }
    void store(FirstOrderSection* sections) const { store(sections[0].state, sections[1].state); }

    T run(const BiquadCoefficients& c, T x) { return this->process(c, x); }
};

template <typename T> struct SecondOrder : SecondOrderState<T>
{
    SecondOrder(const SecondOrderState<double>& left, const SecondOrderState<double>& right)
    {
        this->s1 = fromChannels<T>(left.s1, right.s1);
        this->s2 = fromChannels<T>(left.s2, right.s2);
    }
    explicit SecondOrder(const BiquadSection* sections) : SecondOrder(sections[0].state, sections[1].state) {}

    void store(SecondOrderState<double>& left, SecondOrderState<double>& right) const
    {
        toChannels(this->s1, left.s1, right.s1);
        toChannels(this->s2, left.s2, right.s2);
    }
    void store(BiquadSection* sections) const { store(sections[0].state, sections[1].state); }

    T run(const BiquadCoefficients& c, T x) { return this->process(c, x); }
};

// An upper bound of 20 log10(p) for a positive normal p, at most 0.64 dB above it, from p's bits
// alone: log2 of the mantissa 1 + f lies below its tangent at f = 0.5.
inline double levelUpperBoundDb(double p)
{
    const auto bits = fastmath::detail::toBits(p);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const double f = fastmath::detail::fromBits((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL) - 1.0;
    constexpr double dbPerOctave = 6.0205999132796239042; // 20 log10(2)
    return dbPerOctave * (exponent + 0.58496250072115618146 + (f - 0.5) * 0.96179669392597560491) + 1e-6;
}
} // namespace lanes
