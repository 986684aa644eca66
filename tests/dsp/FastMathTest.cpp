#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The compressors' exp, log, log1p and tanh must agree with the standard library far below the
// float resolution of the samples, over the whole range each is used on.
TEST(FastMath, AgreesWithTheStandardLibrary)
{
    std::mt19937_64 random(5);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    double expError = 0.0, logError = 0.0, log1pError = 0.0, tanhError = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = uniform(-690.0, 690.0);
        expError = std::max(expError, std::abs(fastmath::exp(x) / std::exp(x) - 1.0));

        const double p = std::exp(uniform(-300.0, 300.0));
        logError = std::max(logError,
                            std::abs(fastmath::log(p) - std::log(p)) / std::max(1.0, std::abs(std::log(p))));

        const double z = std::exp(uniform(-60.0, 25.0));
        log1pError = std::max(log1pError, std::abs(fastmath::log1p(z) / std::log1p(z) - 1.0));

        const double t = uniform(-1.0, 1.0) * std::exp(uniform(-30.0, 4.0));
        tanhError = std::max(tanhError, std::abs(fastmath::tanh(t) / std::tanh(t) - 1.0));
    }
    EXPECT_LT(expError, 1e-11);
    EXPECT_LT(logError, 1e-11);
    EXPECT_LT(log1pError, 1e-11);
    EXPECT_LT(tanhError, 1e-11);

    EXPECT_EQ(fastmath::tanh(0.0), 0.0);
    EXPECT_EQ(fastmath::tanh(1e6), 1.0);
    EXPECT_EQ(fastmath::tanh(-1e6), -1.0);
    EXPECT_EQ(fastmath::log(1.0), 0.0);
    EXPECT_NEAR(fastmath::exp(-1e6), 0.0, 1e-300);
    EXPECT_TRUE(std::isfinite(fastmath::exp(1e6)));
    EXPECT_NEAR(fastmath::gainFromDb(-6.0), std::pow(10.0, -0.3), 1e-12);
}
