#pragma once

#include "common/Pi.h"

#include <cmath>

// An eighth-order Butterworth low-pass at 40 Hz (four biquads, transposed direct form II, double
// precision): a 1 kHz tone comes out more than 200 dB down, so whatever the filter passes is the
// low-frequency content of a signal, not leakage from the tone and its harmonics. The thump
// measurements run the difference of two renders through it.
struct LowPass40Hz
{
    double b[4][3]{}, a[4][2]{}, s[4][2]{};

    explicit LowPass40Hz(double sampleRate)
    {
        const double w = std::tan(pi * 40.0 / sampleRate);
        for (int k = 0; k < 4; ++k)
        {
            const double q = 1.0 / (2.0 * std::sin(pi * (2 * k + 1) / 16.0));
            const double norm = 1.0 / (1.0 + w / q + w * w);
            b[k][0] = w * w * norm;
            b[k][1] = 2.0 * b[k][0];
            b[k][2] = b[k][0];
            a[k][0] = 2.0 * (w * w - 1.0) * norm;
            a[k][1] = (1.0 - w / q + w * w) * norm;
        }
    }

    double process(double x)
    {
        for (int k = 0; k < 4; ++k)
        {
            const double y = b[k][0] * x + s[k][0];
            s[k][0] = b[k][1] * x - a[k][0] * y + s[k][1];
            s[k][1] = b[k][2] * x - a[k][1] * y;
            x = y;
        }
        return x;
    }
};
