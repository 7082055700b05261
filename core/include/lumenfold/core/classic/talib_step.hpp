// The step of a seeded mean-seeded exponential average (TalibEma,
// framework/talib.hpp) over state its owner holds once the average is seeded.
#pragma once

#include <cmath>
#include <cstddef>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

// value = value + k * (u - value) as one fused multiply-add (which keeps an
// input equal to the value); where the owner's input repeats (`repeated`),
// an input that no longer moves the value becomes it (settle).
inline double talib_ema_step(double k, double& value, double u, bool repeated) noexcept {
    const double y = std::fma(k, u - value, value);
    value = repeated ? settle(y, value, u, true) : y;
    return value;
}

// The step of an owner of such averages: `warm` until `seeded`, then
// run(state, x, repeated) (a NaN input gives NaN and leaves the state as it
// is), `input` the last price taken.
template <class Warm, class State, class Run>
double seeded_step(double x, bool seeded, Warm&& warm, State& state, double& input, Run&& run) {
    if (!seeded) [[unlikely]]
        return warm(x);
    if (std::isnan(x)) return kNaN;
    const bool repeated = x == input;
    input = x;
    return run(state, x, repeated);
}

// The batch form of an owner of such averages: the bars stepped by `next`
// until `seeded`, then `run(state, x, repeated)` bar by bar with the state
// held in registers (a NaN input gives NaN and leaves it as it is); the state
// and the last price taken (`input`) are stored back at the end.
template <class O, Series S, class Next, class State, class Run>
void seeded_batch(const O& out, const S& x, const bool& seeded, Next&& next, State& state, double& input,
                  Run&& run) {
    const std::size_t n = x.size();
    std::size_t i = 0;
    for (; i < n && !seeded; ++i) out.put(i, next(x[i]));
    State v = state;
    double before = input;
    for (; i < n; ++i) {
        const double xi = x[i];
        double r = kNaN;
        if (!std::isnan(xi)) [[likely]] {
            const bool repeated = xi == before;
            before = xi;
            r = run(v, xi, repeated);
        }
        out.put(i, r);
    }
    state = v;
    input = before;
}

}  // namespace lumenfold::core
