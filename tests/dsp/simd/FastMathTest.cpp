#include "dsp/simd/FastMath.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The compressors' exp, log, log1p and tanh must agree with the standard library far below the
// float resolution of the samples, over the whole range each is used on.
// The test command runs this suite twice: on the path the processor allows, and with
// OLVENMARK_SIMD=baseline, which must keep the array functions on the two-lane path every x86-64
// processor runs even where AVX2 is present (or that second run would check nothing new).
TEST(FastMath, ArrayFunctionsRunThePathTheProcessorAndTheEnvironmentAllow)
{
    const char* asked = std::getenv("OLVENMARK_SIMD");
    const bool baseline = asked != nullptr && std::strcmp(asked, "baseline") == 0;
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_EQ(fastmath::usesAvx2(), juce::SystemStats::hasAVX2() && !baseline);
#else
    EXPECT_FALSE(fastmath::usesAvx2());
#endif
    std::printf("array functions: %s\n", fastmath::usesAvx2() ? "four lanes (AVX2)" : "two lanes (baseline)");
}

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

// The array tanh and exp (four lanes with AVX2 where the processor has it, else pairs, then single
// values) give each value the scalar function's bits, whatever the length and wherever the
// small-argument series and the exponential branch meet within one group of lanes.
TEST(FastMath, ArrayTanhAndExpMatchTheScalarOnesBitForBit)
{
    std::vector<double> values = {0.0,  -0.0, 1e-300, 0.2499999, 0.25,  0.2500001, -0.3, 39.99,
                                  40.0, 41.0, -900.0, 3.3,       -1e-9, 0.7,       17.0, -0.25};
    for (int i = 0; i < 997; ++i)
        values.push_back(std::sin(i * 0.37) * (i % 3 == 0 ? 0.3 : 6.0));

    struct Function
    {
        const char* name;
        void (*array)(const double*, double*, int);
        double (*scalar)(double);
    };
    for (const auto& f :
         {Function{"tanh", fastmath::tanh, fastmath::tanh}, Function{"exp", fastmath::exp, fastmath::exp}})
    {
        SCOPED_TRACE(f.name);
        for (const size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{8}, values.size()})
        {
            std::vector<double> out(length, 123.0);
            f.array(values.data(), out.data(), static_cast<int>(length));
            for (size_t i = 0; i < length; ++i)
            {
                const double want = f.scalar(values[i]);
                ASSERT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << values[i] << " at " << i;
            }
        }
        std::vector<double> inPlace(values.begin(), values.end());
        f.array(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(inPlace[i], f.scalar(values[i]));
    }
}

// The oscillators' sine, written without a branch so that pairs of phases run side by side: within
// 1e-15 of the standard library's over its whole range, and the paired sine gives each lane the
// scalar one's bits, also where the folding switches between its four cases.
TEST(FastMath, SineIsAccurateAndPairedSineMatchesTheScalarOneBitForBit)
{
    using testsignals::pi;
    std::vector<double> values = {0.0,
                                  -0.0,
                                  pi,
                                  -pi,
                                  0.5 * pi,
                                  -0.5 * pi,
                                  2.0 * pi,
                                  -2.0 * pi,
                                  1e-300,
                                  std::nextafter(pi, 0.0),
                                  std::nextafter(pi, 4.0),
                                  std::nextafter(0.5 * pi, 0.0),
                                  std::nextafter(0.5 * pi, 4.0),
                                  -std::nextafter(0.5 * pi, 4.0)};
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i)
        values.push_back(std::uniform_real_distribution<double>(-2.0 * pi, 2.0 * pi)(random));

    double largest = 0.0;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const double x = values[i];
        const double scalar = fastmath::sin(x);
        largest = std::max(largest, std::abs(scalar - std::sin(x)));

        // Each value in both lanes, next to its neighbour in the list.
        const double other = values[(i + 1) % values.size()];
        const DoublePair paired = fastmath::sin(DoublePair(x, other));
        const double left = paired.left(), right = paired.right(), wantRight = fastmath::sin(other);
        ASSERT_EQ(std::memcmp(&left, &scalar, sizeof left), 0) << x;
        ASSERT_EQ(std::memcmp(&right, &wantRight, sizeof right), 0) << other;
    }
    std::printf("largest difference from the library's sine %g\n", largest);
    EXPECT_LT(largest, 1e-15);
}

// The array sine (four lanes with AVX2 where the processor has it, else pairs, then single values)
// gives each value the scalar sine's bits, whatever the length, in place or not.
TEST(FastMath, ArraySineMatchesTheScalarOneBitForBit)
{
    using testsignals::pi;
    std::vector<double> values = {0.0,      -0.0,      pi,     -pi, 0.5 * pi, -0.5 * pi,
                                  2.0 * pi, -2.0 * pi, 1e-300, 3.2, -3.2};
    for (int i = 0; i < 997; ++i)
        values.push_back(2.0 * pi * std::sin(i * 0.37));
    for (const size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{8}, values.size()})
    {
        std::vector<double> out(length, 123.0);
        fastmath::sin(values.data(), out.data(), static_cast<int>(length));
        for (size_t i = 0; i < length; ++i)
        {
            const double want = fastmath::sin(values[i]);
            ASSERT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << values[i] << " at " << i;
        }
    }
    std::vector<double> inPlace(values.begin(), values.end());
    fastmath::sin(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(inPlace[i], fastmath::sin(values[i]));
}

// The table logarithm across every bin of the mantissa, at each bin's edges and centre and just
// below and above 1, where the bins of two exponents meet: within a few double ulp of the standard
// library's (absolute below |ln x| = 1, relative above), far below what the detectors resolve.
TEST(FastMath, TableLogarithmIsAccurateAcrossEveryBin)
{
    double largest = 0.0;
    for (const int exponent : {-40, -1, 0, 1, 7})
        for (int bin = 0; bin < 256; ++bin)
            for (const double offset : {0.0, 1e-12, 0.25, 0.5, 0.75, 1.0 - 1e-12})
            {
                const double x = std::ldexp(1.0 + (bin + offset) / 256.0, exponent);
                const double want = std::log(x);
                largest =
                    std::max(largest, std::abs(fastmath::log(x) - want) / std::max(1.0, std::abs(want)));
            }
    for (int k = 1; k < 2000; ++k)
        for (const double x : {1.0 + k * 0x1p-40, 1.0 - k * 0x1p-40, 1.0 + k * 1e-6, 1.0 - k * 1e-6})
            largest = std::max(largest, std::abs(fastmath::log(x) - std::log(x)));
    std::printf("largest difference of the logarithm %g\n", largest);
    EXPECT_LT(largest, 4.0 * std::numeric_limits<double>::epsilon());
}
