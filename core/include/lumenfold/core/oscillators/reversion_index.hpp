// Reversion index: the sum of the last `period` bar-to-bar changes over the
// sum of their magnitudes (0 when that is exactly 0), a ratio in [-1, +1],
// smoothed by super smoothers of periods 8 (trend) and 4 (roc). Bar 1's change
// is 0; the smoothers pass the ratio through on bars 1 to 3. Running sums,
// never re-summed, but a window of equal changes reads exactly (a flat price
// gives the ratio 0, and the smoothers then reach 0), and a ratio that their
// rounding leftovers would carry past ±1 reads ±1.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/oscillators/trend_roc.hpp"

namespace lumenfold::core {

class ReversionIndex {
public:
    static constexpr std::uint64_t kTrendPeriod = 8;
    static constexpr std::uint64_t kRocPeriod = 4;

    explicit ReversionIndex(std::uint64_t period)
        : changes_(period), period_(period), trend_smoother_(kTrendPeriod), roc_smoother_(kRocPeriod) {}

    TrendRocOutput next(double x) noexcept {
        const double d = prev_ ? x - *prev_ : 0.0;
        prev_ = x;
        // The magnitudes' window is that of the changes: |d| leaves with d.
        changes_.push(d);
        run_.push(d);
        change_sum_ = d + change_sum_;
        abs_sum_ = std::fabs(d) + abs_sum_;
        if (changes_.len() > period_) {
            const double old = changes_.pop();
            change_sum_ = change_sum_ - old;
            abs_sum_ = abs_sum_ - std::fabs(old);
        }
        double ratio = abs_sum_ == 0.0 ? 0.0 : change_sum_ / abs_sum_;
        // Equal changes: n·d over n·|d|, exactly.
        if (changes_.len() != 0 && run_.covers(changes_.len())) [[unlikely]]
            ratio = d == 0.0 ? 0.0 : std::copysign(1.0, d);
        if (std::fabs(ratio) > 1.0) [[unlikely]]
            ratio = std::copysign(1.0, ratio);
        const double trend = trend_smoother_.next(ratio);
        return {trend, roc_smoother_.next(ratio)};
    }

private:
    std::optional<double> prev_;
    RingBuffer changes_;  // the last `period` changes, oldest first
    EqualRun run_;        // of the changes
    std::uint64_t period_;
    double change_sum_ = 0.0;
    double abs_sum_ = 0.0;
    SuperSmoother trend_smoother_;
    SuperSmoother roc_smoother_;
};

}  // namespace lumenfold::core
