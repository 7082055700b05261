// Double exponential moving average: (e1 + e1) - e2, where e1 is a mean-seeded
// exponential average of the price and e2 the same average of e1. NaN until
// 2(period - 1) accepted inputs have been seen; a NaN input yields NaN and
// leaves the state untouched. Period 0 yields NaN on every bar. Equal prices
// seed with their value, and where the price repeats each average takes an
// input that no longer moves it, so a long enough halt ends at the halt
// price.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/classic/talib_step.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/talib.hpp"

namespace lumenfold::core {

class DEMA {
public:
    explicit DEMA(std::uint64_t period)
        : first_(period), second_(period), k_(2.0 / (to_f64(period) + 1.0)) {}

    double next(double x) noexcept {
        return seeded_step(x, seeded_, [this](double v) { return warm(v); }, values_, input_,
                           [this](std::array<double, 2>& v, double xi, bool repeated) { return run(v, xi, repeated); });
    }

    std::uint64_t period() const noexcept { return first_.period(); }

    // The batch form runs the same steps from any state.
    bool batch_ready() const noexcept { return true; }

    // Batch form: the bars stepped until both averages are seeded, then both
    // steps in one loop, their state held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        seeded_batch(out, x, seeded_, [this](double xi) { return next(xi); }, values_, input_,
                     [this](std::array<double, 2>& v, double xi, bool repeated) { return run(v, xi, repeated); });
    }

private:
    // The two steps once seeded: NaN as soon as one average answers NaN.
    double run(std::array<double, 2>& v, double x, bool repeated) const noexcept {
        const double e1 = talib_ema_step(k_, v[0], x, repeated);
        if (std::isnan(e1)) return kNaN;
        const double e2 = talib_ema_step(k_, v[1], e1, repeated);
        if (std::isnan(e2)) return kNaN;
        return (e1 + e1) - e2;
    }

    // Until both are seeded, the two averages step as TalibEma (NaN inputs
    // skipped); from then on the state is held here.
    double warm(double x) noexcept {
        const double e1 = first_.next(x);
        if (std::isnan(e1)) return kNaN;
        const double e2 = second_.next(e1);
        if (std::isnan(e2)) return kNaN;
        seeded_ = true;
        values_ = {e1, e2};
        input_ = x;
        return (e1 + e1) - e2;
    }

    TalibEma first_;
    TalibEma second_;
    double k_;
    bool seeded_ = false;
    std::array<double, 2> values_{};
    double input_ = 0.0;  // the last price taken
};

}  // namespace lumenfold::core
