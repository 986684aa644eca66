/*
 * Implements the two position laws that both the meters and the artwork use. Explicit float and
 * double instantiations at the end give both callers one shared definition.
 */
#include "editor/meters/NeedleLaw.h"

#include <cmath>

namespace needle_law
{
template <typename T> T vuFraction(T vu, T vuMin, T vuMax)
{
    const auto ten = static_cast<T>(10), twenty = static_cast<T>(20);
    // Decibels become amplitude before interpolating: vuMin -20 and vuMax 3 give r = 0.1 and span
    // ≈ 1.3125, so 0 VU lands at 0.9 / 1.3125 ≈ 0.686.
    const auto r = std::pow(ten, vuMin / twenty);
    const auto span = std::pow(ten, vuMax / twenty) - r;
    return span > static_cast<T>(0) ? (std::pow(ten, vu / twenty) - r) / span : static_cast<T>(0);
}

template <typename T> T tickPosition(T value, const std::vector<float>& ticks)
{
    const auto n = ticks.size();

    if (n < 2)
        return static_cast<T>(0);

    // Held to the printed range; a NaN passes through both comparisons unchanged.
    const T lowest = ticks.front(), highest = ticks.back() > ticks.front() ? ticks.back() : ticks.front();
    value = value < lowest ? lowest : (highest < value ? highest : value);

    // The first mark at or above the value picks the segment: ticks 0, 3, 6, 10 with value 8 give
    // 2 + 2/4 = 2.5, and two equal marks give a whole index.
    for (size_t i = 1; i < n; ++i)
    {
        // The marks' spacing is taken in float, as they are stored.
        const auto lo = ticks[i - 1], hi = ticks[i];

        if (value <= hi)
            return static_cast<T>(i - 1) + (hi > lo ? (value - lo) / (hi - lo) : static_cast<T>(0));
    }

    return static_cast<T>(n - 1);
}

template float vuFraction<float>(float, float, float);
template double vuFraction<double>(double, double, double);
template float tickPosition<float>(float, const std::vector<float>&);
template double tickPosition<double>(double, const std::vector<float>&);
} // namespace needle_law
