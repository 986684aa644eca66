#include "FastMath.h"

#include <juce_core/juce_core.h>

namespace fastmath
{
#if OLVENMARK_FAST_MATH_AVX2
namespace avx2
{
// Four lanes at a time; returns how many values it did (a multiple of four).
int tanh(const double* in, double* out, int count);
} // namespace avx2

namespace
{
// Asked once when the library loads, never on the audio thread: on Linux the framework answers
// from /proc/cpuinfo, which means opening a file and allocating on first use.
const bool hasAvx2 = juce::SystemStats::hasAVX2();
} // namespace
#endif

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
} // namespace fastmath
