#include "FastMath.h"

namespace fastmath
{
void tanh(const double* in, double* out, int count)
{
    int i = 0;
    for (; i + 2 <= count; i += 2)
        tanh(DoublePair::load(in + i)).store(out + i);
    for (; i < count; ++i)
        out[i] = tanh(in[i]);
}
} // namespace fastmath
