// The step of a seeded TalibEma (framework/talib.hpp) over state a batch loop
// holds in registers: the average and the input it took last.
#pragma once

#include <cmath>

#include "lumenfold/core/framework/flat.hpp"

namespace lumenfold::core {

// TalibEma::next for an input x that is not NaN, once seeded: k = 2/(period +
// 1), one fused multiply-add, settled as there.
inline double talib_ema_step(double k, double& value, double& before, double x) noexcept {
    value = settle(std::fma(k, x - value, value), value, x, before);
    before = x;
    return value;
}

}  // namespace lumenfold::core
