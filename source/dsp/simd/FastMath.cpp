#include "dsp/simd/FastMath.h"

#include <juce_core/juce_core.h>

namespace fastmath
{
namespace detail
{
namespace
{
std::array<LogTableEntry, 1 << logTableBits> makeLogTable()
{
    std::array<LogTableEntry, 1 << logTableBits> entries{};
    constexpr int bins = 1 << logTableBits;
    for (int i = 0; i < bins; ++i)
    {
        const double centre = i == 0 ? 1.0 : 1.0 + (i + 0.5) / bins;
        entries[static_cast<size_t>(i)] = {centre, 1.0 / centre, std::log(centre)};
    }
    return entries;
}
} // namespace

const std::array<LogTableEntry, 1 << logTableBits> logTable = makeLogTable();
} // namespace detail

#if OLVENMARK_FAST_MATH_AVX2
namespace avx2
{
// Four lanes at a time; returns how many values it did (a multiple of four).
int exp(const double* in, double* out, int count);
int tanh(const double* in, double* out, int count);
int sin(const double* in, double* out, int count);
} // namespace avx2

namespace
{
// Asked once when the library loads, never on the audio thread: on Linux the framework answers
// from /proc/cpuinfo, which means opening a file and allocating on first use.
const bool hasAvx2 = juce::SystemStats::hasAVX2();
} // namespace
#endif

void exp(const double* in, double* out, int count)
{
    int i = 0;
#if OLVENMARK_FAST_MATH_AVX2
    if (hasAvx2)
        i = avx2::exp(in, out, count);
#endif
    for (; i + 2 <= count; i += 2)
        exp(DoublePair::load(in + i)).store(out + i);
    for (; i < count; ++i)
        out[i] = exp(in[i]);
}

void tanh(const double* in, double* out, int count)
{
    int i = 0;
#if OLVENMARK_FAST_MATH_AVX2
    if (hasAvx2)
        i = avx2::tanh(in, out, count);
#endif
    for (; i + 2 <= count; i += 2)
        tanh(DoublePair::load(in + i)).store(out + i);
    for (; i < count; ++i)
        out[i] = tanh(in[i]);
}

void sin(const double* in, double* out, int count)
{
    int i = 0;
#if OLVENMARK_FAST_MATH_AVX2
    if (hasAvx2)
        i = avx2::sin(in, out, count);
#endif
    for (; i + 2 <= count; i += 2)
        sin(DoublePair::load(in + i)).store(out + i);
    for (; i < count; ++i)
        out[i] = sin(in[i]);
}
} // namespace fastmath
