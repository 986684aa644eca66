#include "dsp/simd/FastMath.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>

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
// from /proc/cpuinfo, which means opening a file and allocating on first use. OLVENMARK_SIMD=baseline
// in the environment keeps the two-lane path that every x86-64 processor runs, so that the tests
// check that path on a machine with AVX2 as well.
bool baselineAsked()
{
    const char* value = std::getenv("OLVENMARK_SIMD");
    return value != nullptr && std::strcmp(value, "baseline") == 0;
}

const bool hasAvx2 = juce::SystemStats::hasAVX2() && !baselineAsked();
} // namespace
#endif

bool usesAvx2()
{
#if OLVENMARK_FAST_MATH_AVX2
    return hasAvx2;
#else
    return false;
#endif
}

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
