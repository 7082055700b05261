// Triple exponential moving average: (3 e1 - 3 e2) + e3 over three chained
// exponential averages seeded with their first input, so bar 0 returns the
// input itself and there is no warm-up. A NaN input poisons every stage for
// good; period 0 gives alpha 2 (each stage computes 2x - previous). Each stage
// keeps or reaches a repeated input as EMA does, so a constant series gives
// that constant and a long enough halt ends at the halt price.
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
    explicit TEMA(std::uint64_t period) : e1_(period), e2_(period), e3_(period) {}

    double next(double x) noexcept {
        const double e1 = e1_.next(x);
        const double e2 = e2_.next(e1);
        const double e3 = e3_.next(e2);
        return (3.0 * e1 - 3.0 * e2) + e3;
    }

    bool batch_ready() const noexcept { return e1_.batch_ready(); }

    // Batch form: the three stages' steps (EMA::next's arithmetic) in one
    // loop, their values and inputs held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& x) const noexcept {
        const std::size_t n = x.size();
        if (n == 0) return;
        const double alpha = 2.0 / (to_f64(e1_.period()) + 1.0);
        const double keep = 1.0 - alpha;
        double v1 = x[0], v2 = v1, v3 = v1;
        out.put(0, (3.0 * v1 - 3.0 * v2) + v3);
        // The input each stage took last.
        double in1 = v1, in2 = v1, in3 = v1;
        for (std::size_t i = 1; i < n; ++i) {
            const double xi = x[i];
            v1 = settle(xi * alpha + v1 * keep, v1, xi, in1);
            v2 = settle(v1 * alpha + v2 * keep, v2, v1, in2);
            v3 = settle(v2 * alpha + v3 * keep, v3, v2, in3);
            in1 = xi;
            in2 = v1;
            in3 = v2;
            out.put(i, (3.0 * v1 - 3.0 * v2) + v3);
        }
    }

private:
    EMA e1_;
    EMA e2_;
    EMA e3_;
};

}  // namespace lumenfold::core
