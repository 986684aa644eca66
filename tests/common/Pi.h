#pragma once

// The tests' one pi, for test signals and the reference arithmetic they are checked against
// (C++17 has no standard constant for it).
inline constexpr double pi = 3.14159265358979323846;
