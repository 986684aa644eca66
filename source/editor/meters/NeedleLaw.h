#pragma once

#include <vector>

// Where a needle stands on the printed scales. The meters draw their needles with these, and the
// artwork generator prints the scales with them, so a mark and the needle reading it always meet.
// Both are written for float (the meters) and double (the artwork).
namespace needle_law
{
// The VU scale is linear in amplitude: 0 at vuMin, 1 at vuMax (beyond them outside 0..1); 0 when
// the range is empty.
template <typename T> T vuFraction(T vu, T vuMin, T vuMax);

// The gain-reduction scale spaces its printed values evenly whatever their step: the position of
// `value` counted in marks from the first (0 to ticks.size() - 1), held to the printed range. 0
// for fewer than two marks.
template <typename T> T tickPosition(T value, const std::vector<float>& ticks);
} // namespace needle_law
