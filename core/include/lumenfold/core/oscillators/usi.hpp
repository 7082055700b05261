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

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "lumenfold/core/filters/ultimate_smoother.hpp"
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
    // The mean of the last four steps one way (partial windows first) over a
    // running sum, never re-summed; four steps of 0 mean 0, whatever the sum
    // keeps of the steps that have left it. Which steps were taken is kept as
    // bits, which a repeated 0 of the mean does not make a branch on.
    class StepMean {
    public:
        StepMean() : window_(kSpan) {}

        // `taken`: whether the bar stepped this way (step is 0 otherwise).
        double next(double step, bool taken) noexcept {
            window_.push(step);
            sum_ = step + sum_;
            if (window_.len() > kSpan) sum_ = sum_ - window_.pop();
            taken_ = ((taken_ << 1) | static_cast<std::uint32_t>(taken)) & kMask;
            // +0 for four steps of 0, by a mask: which bars step varies at random.
            const std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(taken_ != 0);
            return std::bit_cast<double>(std::bit_cast<std::uint64_t>(sum_ / to_f64(window_.len())) & keep);
        }

    private:
        static constexpr std::uint64_t kSpan = 4;
        static constexpr std::uint32_t kMask = (1u << kSpan) - 1;

        RingBuffer window_;  // oldest first
        double sum_ = 0.0;
        std::uint32_t taken_ = 0;  // which of the last four steps were taken, newest lowest
    };

    std::optional<double> prev_;
    StepMean up_avg_;
    StepMean down_avg_;
    // Plain smoothers: the four-bar means repeat at random on ordinary bars
    // (a step of 0 entering as one of 0 leaves), and the index holds its last
    // value once the smoothed means are tiny, so nothing waits on them
    // reaching a repeated mean exactly.
    PlainUltimateSmoother up_smoother_;
    PlainUltimateSmoother down_smoother_;
    double last_ = 0.0;
};

}  // namespace lumenfold::core
