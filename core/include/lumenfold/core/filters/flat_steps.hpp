// The filters' own steps fed a constant (framework/flat.hpp). Only a repeated
// input is taken for a constant, so a bar whose input merely happens to equal
// the state (the seeded stages of bar 2, a median that is the previous input)
// keeps its bits, and a step that a parameter or an undefined gain makes NaN
// stays NaN.
#pragma once

#include <cmath>
#include <limits>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"

namespace lumenfold::core {

// Whether a first-order recursion whose step gives y from its previous value
// `prev` and a repeated input x takes x: where x equals the state, or no
// longer moves it (a NaN step stays NaN).
inline bool settles(double y, double prev, double x) noexcept { return (x == prev || y == prev) && y == y; }

// A first-order recursion's new value y from its previous value `prev` and
// its input x (`repeated`: x equals the input before): a repeated input that
// equals the state, or that no longer moves it, becomes the state.
inline double settle_step(double y, double prev, double x, bool repeated) noexcept {
    if (repeated && settles(y, prev, x)) [[unlikely]]
        return x;
    return y;
}

// A deviation d from the constant x as the output x + d rounded toward x
// holds it (toward): one stage of a cascade of first-order stages fed the
// constant, each of which then dies out exactly.
inline double deviation_toward(double x, double d) noexcept { return toward(x, d) - x; }

// Whether the output y of a low-pass recursion fed the flat input x has
// converged on it as far as the rounding of its plain step lets it: within
// 2^-20 of |x| (for x = 0, a subnormal y). The cycles that rounding keeps up
// grow with the period and the order (a three-pole filter of period 500
// cycles some 2.4 million ulps, or 2^-31, about its input). From there the
// recursion steps its deviation with `toward`, and before it the plain step
// runs, so a run of equal inputs too short to converge on keeps its bits.
inline bool near_input(double y, double x) noexcept {
    return std::fabs(y - x) <= max_num_abs(std::fabs(x) * 0x1p-20, std::numeric_limits<double>::min());
}

}  // namespace lumenfold::core
