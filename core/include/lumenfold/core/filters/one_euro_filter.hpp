// One-euro filter: an exponential smoother whose period follows the speed of
// the input. The first difference is smoothed with the fixed factor
// 2pi/(10 + 4pi); the effective period is period_min + beta·|derivative| and
// the factor 2pi/(period + 4pi). The first input is returned and seeds both
// the output and the previous input; the derivative starts at 0. A repeated
// input equal to the output, or that no longer moves it, becomes the output,
// so a constant input gives itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

class OneEuroFilter {
public:
    // 2pi / (10 + 4pi).
    static constexpr double kDerivativeFactor = 0.2784313620720889;
    static constexpr double kFourPi = 12.566370614359172;

    OneEuroFilter(std::uint64_t period_min, double beta) noexcept
        : period_min_(to_f64(period_min)), beta_(beta) {}

    double next(double x) noexcept {
        if (count_++ == 0) {
            previous_output_ = x;
            previous_input_ = x;
            return x;
        }
        const double y = settle_step(step(x, previous_input_, derivative_, previous_output_, period_min_, beta_),
                                     previous_output_, x, x == previous_input_);
        previous_output_ = y;
        previous_input_ = x;
        return y;
    }

    bool batch_ready() const noexcept { return count_ == 0; }

    // Batch form: the first bar stepped, then groups of bars with the state
    // in registers. A group takes the plain step and notes, off its chain,
    // whether an input equals the one before it; only such a group, where
    // settle_step can change an output, is run again from its first bar.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        if (n == 0) return;
        out.put(0, next(x[0]));
        const S in = x;
        const O sink = out;
        const double period_min = period_min_, beta = beta_;
        double before = previous_input_, derivative = derivative_, y = previous_output_;
        for (std::size_t from = 1; from < n; from += kGroup) {
            const std::size_t to = std::min(n, from + kGroup);
            const double from_before = before, from_derivative = derivative, from_y = y;
            bool repeat = false;
            for (std::size_t i = from; i < to; ++i) {
                const double xi = in[i];
                repeat = repeat | (xi == before);
                y = step(xi, before, derivative, y, period_min, beta);
                before = xi;
                sink.put(i, y);
            }
            if (!repeat) continue;
            before = from_before;
            derivative = from_derivative;
            y = from_y;
            for (std::size_t i = from; i < to; ++i) {
                const double xi = in[i];
                y = settle_step(step(xi, before, derivative, y, period_min, beta), y, xi, xi == before);
                before = xi;
                sink.put(i, y);
            }
        }
    }

private:
    // Bars per note of a repeated input in the batch form.
    static constexpr std::size_t kGroup = 64;

    // The plain step for input x after x_prev from the output y_prev: the
    // derivative advanced, then the output.
    [[gnu::always_inline]] static double step(double x, double x_prev, double& derivative, double y_prev,
                                              double period_min, double beta) noexcept {
        const double ad = kDerivativeFactor;
        derivative = ad * (x - x_prev) + (1.0 - ad) * derivative;
        const double alpha = kTwoPi / ((period_min + beta * std::fabs(derivative)) + kFourPi);
        return x * alpha + y_prev * (1.0 - alpha);
    }

    double period_min_;
    double beta_;
    double previous_input_ = 0.0;
    double derivative_ = 0.0;
    double previous_output_ = 0.0;
    std::uint64_t count_ = 0;
};

}  // namespace lumenfold::core
