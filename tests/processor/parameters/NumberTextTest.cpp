#include "processor/parameters/NumberText.h"
#include "common/JuceTestEnvironment.h"

#include <gtest/gtest.h>

// The writers must give printf's "C"-locale output whatever locale the process has set (ctest
// runs this suite once more under a comma-decimal locale).
TEST(NumberText, WritesWithADecimalPointLikePrintfInTheCLocale)
{
    EXPECT_EQ(NumberText::fixed(0.2, 2), "0.20");
    EXPECT_EQ(NumberText::fixed(-12.0, 1), "-12.0");
    EXPECT_EQ(NumberText::fixed(2.675, 2), "2.67"); // 2.675 is 2.67499999... in binary
    EXPECT_EQ(NumberText::fixed(0.125, 2), "0.12"); // an exact tie rounds to even
    EXPECT_EQ(NumberText::fixed(1234567.0, 1), "1234567.0");
    EXPECT_EQ(NumberText::fixed(7.0, 0), "7");
    EXPECT_EQ(NumberText::shortDecimal(0.5), "0.5");
    EXPECT_EQ(NumberText::shortDecimal(-7.5), "-7.5");
    EXPECT_EQ(NumberText::shortDecimal(100.0), "100");
    EXPECT_EQ(NumberText::shortDecimal(static_cast<double>(0.8f)), "0.8");
    EXPECT_EQ(NumberText::shortDecimal(-12.345678), "-12.3457");
    EXPECT_EQ(NumberText::shortDecimal(1234567.0), "1.23457e+06");
    EXPECT_EQ(NumberText::shortDecimal(0.00001), "1e-05");
}

TEST(NumberText, ReadsTheLeadingNumberWithADecimalPoint)
{
    EXPECT_DOUBLE_EQ(NumberText::read("0.5"), 0.5);
    EXPECT_DOUBLE_EQ(NumberText::read("  -7.25 dB"), -7.25);
    EXPECT_DOUBLE_EQ(NumberText::read("1e-05"), 0.00001);
    EXPECT_DOUBLE_EQ(NumberText::read("1,5"), 1.0); // a comma is never a decimal point
    EXPECT_DOUBLE_EQ(NumberText::read("abc"), 0.0);
    EXPECT_TRUE(std::isnan(NumberText::read("nan")));
}
