// Triple exponential moving average: (3 e1 - 3 e2) + e3 over three chained
// exponential averages seeded with their first input, so bar 0 returns the
// input itself and there is no warm-up. A NaN input poisons every stage for
// good; period 0 gives alpha 2 (each stage computes 2x - previous). Where the
// price repeats, each stage keeps an input equal to it and takes one that no
// longer moves it, so a constant series gives that constant and a long enough
// halt ends at the halt price.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/smoothing.hpp"

namespace lumenfold::core {

class TEMA {
public:
    explicit TEMA(std::uint64_t period) : period_(period), alpha_(2.0 / (to_f64(period) + 1.0)) {}

    double next(double x) noexcept {
        if (!started_) [[unlikely]] {
            started_ = true;
            v1_ = v2_ = v3_ = input_ = x;
            return (3.0 * x - 3.0 * x) + x;
        }
        const bool repeated = x == input_;
        input_ = x;
        return step(v1_, v2_, v3_, x, repeated);
    }

    // The batch form runs the same steps from any state.
    bool batch_ready() const noexcept { return true; }

    // Batch form: the three stages' steps in one loop, their values held in
    // registers.
    template <class O, Series S>
    void batch(const O& out, const S& x) noexcept {
        const std::size_t n = x.size();
        if (n == 0) return;
        std::size_t i = 0;
        if (!started_) out.put(i++, next(x[0]));
        double v1 = v1_, v2 = v2_, v3 = v3_, before = input_;
        for (; i < n; ++i) {
            const double xi = x[i];
            const bool repeated = xi == before;
            before = xi;
            out.put(i, step(v1, v2, v3, xi, repeated));
        }
        v1_ = v1;
        v2_ = v2;
        v3_ = v3;
        input_ = before;
    }

    std::uint64_t period() const noexcept { return period_; }

private:
    // Each stage x * alpha + value * (1 - alpha), two products and one
    // addition; where the price repeats, a stage's input equal to its value
    // keeps it and one that no longer moves it becomes it.
    double step(double& v1, double& v2, double& v3, double x, bool repeated) const noexcept {
        const double a = alpha_, keep = 1.0 - alpha_;
        if (repeated) [[unlikely]] {
            v1 = settle(x * a + v1 * keep, v1, x, true);
            v2 = settle(v1 * a + v2 * keep, v2, v1, true);
            v3 = settle(v2 * a + v3 * keep, v3, v2, true);
        } else {
            v1 = x * a + v1 * keep;
            v2 = v1 * a + v2 * keep;
            v3 = v2 * a + v3 * keep;
        }
        return (3.0 * v1 - 3.0 * v2) + v3;
    }

    std::uint64_t period_;
    double alpha_;
    bool started_ = false;
    double v1_ = 0.0;
    double v2_ = 0.0;
    double v3_ = 0.0;
    double input_ = 0.0;  // the last price taken
};

}  // namespace lumenfold::core
