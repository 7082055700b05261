// The step of a seeded mean-seeded exponential average (TalibEma,
// framework/talib.hpp) over state its owner holds once the average is seeded.
#pragma once

#include <cmath>

#include "lumenfold/core/framework/flat.hpp"

namespace lumenfold::core {

// value = value + k * (u - value) as one fused multiply-add (which keeps an
// input equal to the value); where the owner's input repeats (`repeated`),
// an input that no longer moves the value becomes it (settle).
inline double talib_ema_step(double k, double& value, double u, bool repeated) noexcept {
    const double y = std::fma(k, u - value, value);
    value = repeated ? settle(y, value, u, true) : y;
    return value;
}

}  // namespace lumenfold::core
