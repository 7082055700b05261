// Laguerre filter: an ultimate smoother stage of period `length` followed by
// five stages, each an exponential smoothing (factor gamma) of the previous
// bar's value of the stage before it. Output
// ((((y + 4·L1) + 6·L2) + 4·L3) + L5)/16 with y the smoother output; L4 enters
// only through L5. The first bar sets every stage to the smoother output and
// returns it, so there is no warm-up placeholder. Fed a constant, every stage
// reaches it exactly, and equal stages give their value.
#pragma once

#include <cstdint>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/filters/ultimate_smoother.hpp"
#include "lumenfold/core/framework/num.hpp"

namespace lumenfold::core {

class LaguerreFilter {
public:
    LaguerreFilter(std::uint64_t length, double gamma) noexcept : smoother_(length), gamma_(gamma) {}

    double next(double x) noexcept {
        const double y = smoother_.next(x);
        const bool repeated = x == input_;
        input_ = x;
        if (count_++ == 0) {
            l0_ = l1_ = l2_ = l3_ = l4_ = l5_ = y;
            return y;
        }
        const double g = gamma_;
        // A stage fed a repeated value keeps or reaches it exactly.
        const double n1 = settle_step((l0_ - g * l0_) + g * l1_, l1_, l0_, repeated);
        const double n2 = settle_step((l1_ - g * l1_) + g * l2_, l2_, l1_, repeated);
        const double n3 = settle_step((l2_ - g * l2_) + g * l3_, l3_, l2_, repeated);
        const double n4 = settle_step((l3_ - g * l3_) + g * l4_, l4_, l3_, repeated);
        const double n5 = settle_step((l4_ - g * l4_) + g * l5_, l5_, l4_, repeated);
        const double out = store(y, n1, n2, n3, n4, n5);
        // The weighted mean of equal stages is their value.
        if (repeated && n1 == y && n2 == y && n3 == y && n5 == y) [[unlikely]]
            return y;
        return out;
    }

private:
    double store(double y, double n1, double n2, double n3, double n4, double n5) noexcept {
        l1_ = n1;
        l2_ = n2;
        l3_ = n3;
        l4_ = n4;
        l5_ = n5;
        l0_ = y;
        return ((((y + n1 * 4.0) + n2 * 6.0) + n3 * 4.0) + n5) * 0.0625;
    }

    UltimateSmoother smoother_;
    double gamma_;
    double input_ = kNaN;  // the previous input
    double l0_ = 0.0;
    double l1_ = 0.0;
    double l2_ = 0.0;
    double l3_ = 0.0;
    double l4_ = 0.0;
    double l5_ = 0.0;
    std::uint64_t count_ = 0;
};

}  // namespace lumenfold::core
