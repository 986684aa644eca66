#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// Hosts set the process locale (Qt hosts on Linux set LC_NUMERIC; some Windows hosts do too), and
// saved states and parameter texts must not change with it. When OLVENMARK_TEST_COMMA_LOCALE names
// a locale, the whole test run happens under it, set process-wide with setlocale as such a host
// sets it; ctest runs the suites that write and read numbers once more this way (tests/CMakeLists).
// The run fails instead of passing unchecked when the locale is missing, when it does not write a
// decimal comma, or when something resets it during the run.
class CommaDecimalLocaleEnvironment : public ::testing::Environment
{
public:
    static const char* requestedLocale()
    {
        const char* name = std::getenv("OLVENMARK_TEST_COMMA_LOCALE");
        return name != nullptr && *name != 0 ? name : nullptr;
    }

    [[noreturn]] static void stop(const char* name, const char* problem)
    {
        std::fprintf(stderr, "Locale %s %s.\n", name, problem);
        std::fflush(stderr);
        std::_Exit(1);
    }

    static bool writesDecimalComma() { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

    void SetUp() override
    {
        const auto* name = requestedLocale();
        if (name == nullptr)
            return;
        // A failed global set-up would make GoogleTest report every test as skipped, and ctest
        // counts a skipped test as no failure; so the run stops here with an error instead.
        if (std::setlocale(LC_ALL, name) == nullptr)
            stop(name, "is not installed; scripts/setup-deps.sh generates it");
        if (!writesDecimalComma())
            stop(name, "does not write a decimal comma");
    }

    void TearDown() override
    {
        if (requestedLocale() != nullptr)
        {
            EXPECT_TRUE(writesDecimalComma()) << "the locale was reset during the run";
        }
    }
};

inline ::testing::Environment* const commaDecimalLocaleEnvironment =
    ::testing::AddGlobalTestEnvironment(new CommaDecimalLocaleEnvironment);
