// Averages with the reference warm-up: NaN until `period` inputs have been
// seen. TalibEma seeds with the simple mean of the first `period` inputs and
// then steps with one fused multiply-add; TalibSma is a windowed mean. Equal
// values average to that value exactly, and the exponential average keeps or
// reaches a repeated input as EMA does (framework/flat.hpp).
#pragma once

#include <cmath>
#include <cstdint>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"

namespace lumenfold::core {

class TalibEma {
public:
    explicit TalibEma(std::uint64_t period)
        : period_(period),
          k_(2.0 / (to_f64(period) + 1.0)),
          lookback_(period == 0 ? 0 : period - 1) {}

    // A NaN input (or period 0) yields NaN and leaves the state untouched.
    double next(double x) noexcept {
        if (std::isnan(x) || period_ == 0) return kNaN;
        const std::uint64_t c = count_++;
        const double before = input_;
        input_ = x;
        if (c > lookback_) [[likely]] {
            value_ = settle(std::fma(k_, x - value_, value_), value_, x, before);
            return value_;
        }
        run_.push(x);
        if (c < lookback_) {
            seed_sum_ = seed_sum_ + x;
            return kNaN;
        }
        seed_sum_ = x + seed_sum_;
        value_ = run_.covers(period_) ? x : seed_sum_ / to_f64(period_);
        return value_;
    }

    std::uint64_t period() const noexcept { return period_; }
    std::uint64_t lookback() const noexcept { return lookback_; }
    double value() const noexcept { return value_; }

private:
    std::uint64_t period_;
    double k_;
    std::uint64_t lookback_;
    std::uint64_t count_ = 0;
    double seed_sum_ = 0.0;
    double value_ = kNaN;
    double input_ = kNaN;  // the previous input, NaNs left out
    EqualRun run_;         // of the seeding inputs
};

class TalibSma {
public:
    explicit TalibSma(std::uint64_t period) : window_(period), period_(period) {}

    double next(double x) noexcept {
        if (period_ == 0) return kNaN;
        // Pop before push: the window never holds more than `period` values.
        if (window_.len() >= period_) sum_ = sum_ - window_.pop();
        window_.push(x);
        run_.push(x);
        sum_ = x + sum_;
        if (window_.len() < period_) return kNaN;
        return run_.covers(period_) ? x : sum_ / to_f64(period_);
    }

private:
    RingBuffer window_;
    // The stochastic's %K repeats where a close stays at its window's extreme
    // bar after bar, and on a halt: rare enough on ordinary bars for a branch.
    EqualRun run_;
    std::uint64_t period_;
    double sum_ = 0.0;
};

}  // namespace lumenfold::core
