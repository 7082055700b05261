// The two-pole recursion family shared by the super smoother, the high-pass
// and the ultimate smoother, and by every indicator that runs one of these
// recursions inside its own step. Coefficients and step formulas live here
// only; an embedding indicator holds a recursion and decides its own warm-up
// (what it outputs and stores before the first recursive step).
//
// From a period P: a = exp(-K/P), c2 = cos(K/P)·(a + a), c3 = -(a·a), with
// K = 1.414·pi (kTwoPoleArg), not sqrt(2)·pi.
#pragma once

#include <cmath>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"

namespace lumenfold::core {

// The feedback pair of the family, from the period as f64.
struct TwoPoleFeedback {
    double c2;
    double c3;

    static TwoPoleFeedback from_period(double period) noexcept {
        const double a = std::exp(-kTwoPoleArg / period);
        return {std::cos(kTwoPoleArg / period) * (a + a), -(a * a)};
    }
};

struct TwoPoleCoefficients {
    double c1;
    double c2;
    double c3;

    // Low-pass gain: c1 = (1 - c2) - c3.
    static TwoPoleCoefficients super_smoother(double period) noexcept {
        const TwoPoleFeedback f = TwoPoleFeedback::from_period(period);
        return {(1.0 - f.c2) - f.c3, f.c2, f.c3};
    }
    // High-pass (and ultimate smoother) gain: c1 = ((c2 + 1) - c3)·0.25.
    static TwoPoleCoefficients high_pass(double period) noexcept {
        const TwoPoleFeedback f = TwoPoleFeedback::from_period(period);
        return {((f.c2 + 1.0) - f.c3) * 0.25, f.c2, f.c3};
    }
};

// Fed a constant long enough to converge on it, the low-pass recursions step
// their deviation from it instead (framework/flat.hpp, toward): their rounding
// then lets them reach the constant exactly and keep it, where the plain form
// settles a few ulps off it or cycles there for ever. They take that form on
// a flat input window once both previous outputs are as near the input as the
// plain step's rounding leaves them (near_input): a test of the inputs alone
// on ordinary bars, and no state of its own. The high-pass recursions' input
// term of a constant is exactly 0 already.
//
// One recursive step: the output for x from the stored history, then the
// history shifted by one bar. Recursions provide value() and store().
template <class Derived>
struct RecursionStep {
    double step(double x) noexcept {
        auto& self = static_cast<Derived&>(*this);
        const double y = self.value(x);
        self.store(x, y);
        return y;
    }
};

// History of two inputs and two outputs.
struct TwoPoleHistory {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    void store(double x, double y) noexcept {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
};

// y = ((c1·(x + x1))·0.5 + c2·y1) + c3·y2 over the previous input and the two
// previous outputs. kSettles: whether a repeated input is reached exactly
// (see above); the plain recursion is for embedders whose input repeats at
// random on ordinary bars (a limited or windowed quantity) and which owe
// nothing to a repeated value, where even the test of a flat input window
// would be a branch that cannot be predicted.
template <bool kSettles>
class SuperSmootherStep : public RecursionStep<SuperSmootherStep<kSettles>> {
public:
    explicit SuperSmootherStep(double period) noexcept : k_(TwoPoleCoefficients::super_smoother(period)) {}

    // The recursive output for x from the stored history; stores nothing.
    // Inlined whole: a call per bar would cost more than the step itself.
    [[gnu::always_inline]] double value(double x) const noexcept {
        if constexpr (kSettles) {
            if (flat(x)) [[unlikely]] {
                if (near_input(y1_, x) && near_input(y2_, x))
                    return toward(x, k_.c2 * (y1_ - x) + k_.c3 * (y2_ - x));
            }
        }
        return ((k_.c1 * (x + x1_)) * 0.5 + k_.c2 * y1_) + k_.c3 * y2_;
    }
    // value(x) for an x its caller knows to differ from the last input (so
    // that the test of a flat input is its own, one for several recursions).
    [[gnu::always_inline]] double moving_value(double x) const noexcept {
        return ((k_.c1 * (x + x1_)) * 0.5 + k_.c2 * y1_) + k_.c3 * y2_;
    }
    double last_input() const noexcept { return x1_; }
    // Shifts the history by one bar (also used for warm-up outputs).
    void store(double x, double y) noexcept {
        y2_ = y1_;
        y1_ = y;
        x1_ = x;
    }
    const TwoPoleCoefficients& coefficients() const noexcept { return k_; }

private:
    bool flat(double x) const noexcept { return x == x1_ && std::isfinite(x); }

    TwoPoleCoefficients k_;
    double x1_ = 0.0;
    double y1_ = 0.0;
    double y2_ = 0.0;
};
using SuperSmootherRecursion = SuperSmootherStep<true>;
using PlainSuperSmootherRecursion = SuperSmootherStep<false>;

// y = (c1·((x - (x1 + x1)) + x2) + c2·y1) + c3·y2.
class HighPassRecursion : public RecursionStep<HighPassRecursion> {
public:
    explicit HighPassRecursion(double period) noexcept : k_(TwoPoleCoefficients::high_pass(period)) {}

    double value(double x) const noexcept {
        return (k_.c1 * ((x - (h_.x1 + h_.x1)) + h_.x2) + k_.c2 * h_.y1) + k_.c3 * h_.y2;
    }
    void store(double x, double y) noexcept { h_.store(x, y); }
    const TwoPoleCoefficients& coefficients() const noexcept { return k_; }

private:
    TwoPoleCoefficients k_;
    TwoPoleHistory h_;
};

// The input minus the high-pass response, summed strictly left to right:
// y = (((x·(1 - c1) + ((c1 + c1) - c2)·x1) - (c1 + c3)·x2) + c2·y1) + c3·y2.
// kSettles as for the super smoother.
template <bool kSettles>
class UltimateSmootherStep : public RecursionStep<UltimateSmootherStep<kSettles>> {
public:
    explicit UltimateSmootherStep(double period) noexcept
        : k_(TwoPoleCoefficients::high_pass(period)),
          a0_(1.0 - k_.c1),
          a1_((k_.c1 + k_.c1) - k_.c2),
          a2_(k_.c1 + k_.c3) {}

    [[gnu::always_inline]] double value(double x) const noexcept {
        if constexpr (kSettles) {
            if (flat(x)) [[unlikely]] {
                if (near_input(h_.y1, x) && near_input(h_.y2, x))
                    return toward(x, k_.c2 * (h_.y1 - x) + k_.c3 * (h_.y2 - x));
            }
        }
        return (((x * a0_ + a1_ * h_.x1) - a2_ * h_.x2) + k_.c2 * h_.y1) + k_.c3 * h_.y2;
    }
    // value(x) for an x its caller knows to differ from the last input.
    [[gnu::always_inline]] double moving_value(double x) const noexcept {
        return (((x * a0_ + a1_ * h_.x1) - a2_ * h_.x2) + k_.c2 * h_.y1) + k_.c3 * h_.y2;
    }
    // moving_value(x) with every sum's first operand the one written first,
    // for a batch form whose NaNs must be the step's (see sum_first).
    [[gnu::always_inline]] double moving_value_in_order(double x) const noexcept {
        return sum_first(sum_first(sum_first(x * a0_, a1_ * h_.x1) - a2_ * h_.x2, k_.c2 * h_.y1), k_.c3 * h_.y2);
    }
    void store(double x, double y) noexcept { h_.store(x, y); }
    const TwoPoleCoefficients& coefficients() const noexcept { return k_; }

private:
    bool flat(double x) const noexcept { return x == h_.x1 && x == h_.x2 && std::isfinite(x); }

    TwoPoleCoefficients k_;
    // The input terms' factors, formed once: 1 - c1, (c1 + c1) - c2, c1 + c3.
    double a0_;
    double a1_;
    double a2_;
    TwoPoleHistory h_;
};
using UltimateSmootherRecursion = UltimateSmootherStep<true>;
using PlainUltimateSmootherRecursion = UltimateSmootherStep<false>;

}  // namespace lumenfold::core
