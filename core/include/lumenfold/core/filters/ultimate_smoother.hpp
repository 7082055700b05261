// Low-pass smoother of critical period `period` (bars) whose response is the
// input minus the two-pole high-pass response. The first three inputs pass
// through unchanged (and enter the history); the recursion runs from the fourth
// bar on.
#pragma once

#include <cstdint>

#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/filters/two_pole.hpp"

namespace lumenfold::core {

// The smoother over the recursion Rec: UltimateSmootherRecursion, or its plain form
// for inputs that repeat at random (see UltimateSmootherStep in two_pole.hpp).
template <class Rec>
class BasicUltimateSmoother {
public:
    explicit BasicUltimateSmoother(std::uint64_t period) noexcept : rec_(to_f64(period)) {}

    double next(double x) noexcept {
        ++count_;
        const double y = count_ <= 3 ? x : rec_.value(x);
        rec_.store(x, y);
        return y;
    }

    // The recursion alone, for a batch form from the fourth bar on.
    const Rec& recursion() const noexcept { return rec_; }

private:
    Rec rec_;
    std::uint64_t count_ = 0;
};

class UltimateSmoother : public BasicUltimateSmoother<UltimateSmootherRecursion> {
public:
    using BasicUltimateSmoother::BasicUltimateSmoother;
};

using PlainUltimateSmoother = BasicUltimateSmoother<PlainUltimateSmootherRecursion>;

}  // namespace lumenfold::core
