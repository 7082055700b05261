// Ultimate strength index: each bar's up and down steps, each averaged over
// the last four bars (partial windows first) and smoothed by an ultimate
// smoother of period `length`; the output is (up - down)/(up + down). When
// either smoothed average is within 1e-12 of 0, their sum within 1e-10, or any
// of them NaN, the last computed value (0 at first) is repeated. Four bars
// without a step one way average 0 exactly, not the running sum's leftover,
// so on a halt the smoothers are fed zeros, decay, and the last value computed
// from them is held.
//
// The ratio lies in [-1, +1] only while both smoothed averages are positive:
// the smoothers overshoot, and where one of them has crossed 0 but not come
// within 1e-12 of it the ratio can lie far outside.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "lumenfold/core/filters/two_pole.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"

namespace lumenfold::core {

class USI {
public:
    explicit USI(std::uint64_t length) : up_smoother_(length), down_smoother_(length) {}

    double next(double x) noexcept {
        // Selections, not branches: the direction of each step and whether
        // the averages are large enough change unpredictably from bar to bar.
        double up = 0.0;
        double down = 0.0;
        bool rose = false;
        bool fell = false;
        if (prev_) {
            rose = x > *prev_;
            fell = x < *prev_;
            up = select(rose, x - *prev_, 0.0);
            down = select(fell, *prev_ - x, 0.0);
        }
        prev_ = x;
        const double usu = up_smoother_.next(up_avg_.next(up, rose));
        const double usd = down_smoother_.next(down_avg_.next(down, fell));
        const double sum = usu + usd;
        const bool measured = (std::fabs(usu) > 1e-12) & (std::fabs(usd) > 1e-12) & (std::fabs(sum) > 1e-10);
        last_ = select(measured, (usu - usd) / sum, last_);
        return last_;
    }

private:
    // The plain ultimate smoother recursion (the input passed through
    // on bars 1 to 3), without the shared form's deviation step for repeated
    // inputs: the four-bar means repeat on ordinary bars (a step of 0 entering
    // as one of 0 leaves), and the output never reads the ulps that step
    // settles. On a halt the means are exact zeros, which this form decays
    // the same way.
    class Smoother {
    public:
        explicit Smoother(std::uint64_t period) noexcept : k_(TwoPoleCoefficients::high_pass(to_f64(period))) {}

        double next(double x) noexcept {
            ++count_;
            const double y = count_ <= 3 ? x
                                         : (((x * (1.0 - k_.c1) + ((k_.c1 + k_.c1) - k_.c2) * h_.x1) -
                                             (k_.c1 + k_.c3) * h_.x2) +
                                            k_.c2 * h_.y1) +
                                               k_.c3 * h_.y2;
            h_.store(x, y);
            return y;
        }

    private:
        TwoPoleCoefficients k_;
        TwoPoleHistory h_;
        std::uint64_t count_ = 0;
    };

    // The mean of the last four steps one way (partial windows first) over a
    // running sum, never re-summed; four steps of 0 mean 0.
    class StepMean {
    public:
        StepMean() : window_(kSpan) {}

        // `taken`: whether the bar stepped this way (step is 0 otherwise).
        double next(double step, bool taken) noexcept {
            window_.push(step);
            sum_ = step + sum_;
            if (window_.len() > kSpan) sum_ = sum_ - window_.pop();
            taken_ = ((taken_ << 1) | static_cast<std::uint32_t>(taken)) & kMask;
            // The sum of such a window is mostly 0 already; what a large step
            // leaves in it after leaving is not.
            if ((taken_ == 0) & (sum_ != 0.0)) [[unlikely]]
                return 0.0;
            return sum_ / to_f64(window_.len());
        }

    private:
        static constexpr std::uint64_t kSpan = 4;
        static constexpr std::uint32_t kMask = (1u << kSpan) - 1;

        RingBuffer window_;  // oldest first
        double sum_ = 0.0;
        std::uint32_t taken_ = 0;  // which of the last four steps were not 0, newest lowest
    };

    std::optional<double> prev_;
    StepMean up_avg_;
    StepMean down_avg_;
    Smoother up_smoother_;
    Smoother down_smoother_;
    double last_ = 0.0;
};

}  // namespace lumenfold::core
