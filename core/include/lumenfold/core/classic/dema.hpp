// Double exponential moving average: (e1 + e1) - e2, where e1 is a mean-seeded
// exponential average of the price and e2 the same average of e1. NaN until
// 2(period - 1) accepted inputs have been seen; a NaN input yields NaN and
// leaves the state untouched. Period 0 yields NaN on every bar.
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
    explicit DEMA(std::uint64_t period) : first_(period), second_(period) {}

    double next(double x) noexcept {
        stepped_ = true;
        const double e1 = first_.next(x);
        if (std::isnan(e1)) return kNaN;
        const double e2 = second_.next(e1);
        if (std::isnan(e2)) return kNaN;
        return (e1 + e1) - e2;
    }

    std::uint64_t period() const noexcept { return first_.period(); }

    bool batch_ready() const noexcept { return !stepped_; }

    // Batch form: the bars stepped until both averages are seeded, then both
    // steps in one loop, their state held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        double in1 = kNaN;  // the last input the first average took
        std::size_t i = 0;
        for (; i < n && std::isnan(second_.value()); ++i) {
            const double xi = x[i];
            if (!std::isnan(xi)) in1 = xi;
            out.put(i, next(xi));
        }
        if (i == n) return;
        const double k = 2.0 / (to_f64(first_.period()) + 1.0);
        double v1 = first_.value(), v2 = second_.value();
        double in2 = v1;  // the second average took the first's last value
        for (; i < n; ++i) {
            const double xi = x[i];
            if (std::isnan(xi)) [[unlikely]] {
                out.put(i, kNaN);
                continue;
            }
            const double e1 = talib_ema_step(k, v1, in1, xi);
            if (std::isnan(e1)) [[unlikely]] {
                out.put(i, kNaN);
                continue;
            }
            const double e2 = talib_ema_step(k, v2, in2, e1);
            out.put(i, std::isnan(e2) ? kNaN : (e1 + e1) - e2);
        }
    }

private:
    TalibEma first_;
    TalibEma second_;
    bool stepped_ = false;
};

}  // namespace lumenfold::core
