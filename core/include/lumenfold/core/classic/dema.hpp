// Double exponential moving average: (e1 + e1) - e2, where e1 is a mean-seeded
// exponential average of the price and e2 the same average of e1. NaN until
// 2(period - 1) accepted inputs have been seen; a NaN input yields NaN and
// leaves the state untouched. Period 0 yields NaN on every bar. Equal prices
// seed with their value, and where the price repeats each average takes an
// input that no longer moves it, so a long enough halt ends at the halt
// price.
#pragma once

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
        if (!seeded_) [[unlikely]]
            return warm(x);
        if (std::isnan(x)) return kNaN;
        const bool repeated = x == input_;
        input_ = x;
        const double e1 = talib_ema_step(k_, v1_, x, repeated);
        if (std::isnan(e1)) return kNaN;
        const double e2 = talib_ema_step(k_, v2_, e1, repeated);
        if (std::isnan(e2)) return kNaN;
        return (e1 + e1) - e2;
    }

    std::uint64_t period() const noexcept { return first_.period(); }

    // The batch form runs the same steps from any state.
    bool batch_ready() const noexcept { return true; }

    // Batch form: the bars stepped until both averages are seeded, then both
    // steps in one loop, their state held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        std::size_t i = 0;
        for (; i < n && !seeded_; ++i) out.put(i, next(x[i]));
        double v1 = v1_, v2 = v2_, before = input_;
        for (; i < n; ++i) {
            const double xi = x[i];
            double r = kNaN;
            if (!std::isnan(xi)) [[likely]] {
                const bool repeated = xi == before;
                before = xi;
                const double e1 = talib_ema_step(k_, v1, xi, repeated);
                if (!std::isnan(e1)) [[likely]] {
                    const double e2 = talib_ema_step(k_, v2, e1, repeated);
                    if (!std::isnan(e2)) r = (e1 + e1) - e2;
                }
            }
            out.put(i, r);
        }
        v1_ = v1;
        v2_ = v2;
        input_ = before;
    }

private:
    // Until both are seeded, the two averages step as TalibEma (NaN inputs
    // skipped); from then on the state is held here.
    double warm(double x) noexcept {
        const double e1 = first_.next(x);
        if (std::isnan(e1)) return kNaN;
        const double e2 = second_.next(e1);
        if (std::isnan(e2)) return kNaN;
        seeded_ = true;
        v1_ = e1;
        v2_ = e2;
        input_ = x;
        return (e1 + e1) - e2;
    }

    TalibEma first_;
    TalibEma second_;
    double k_;
    bool seeded_ = false;
    double v1_ = 0.0;
    double v2_ = 0.0;
    double input_ = 0.0;  // the last price taken
};

}  // namespace lumenfold::core
