// Reversion index: the sum of the last `period` bar-to-bar changes over the
// sum of their magnitudes (0 when that is exactly 0), a ratio in [-1, +1],
// smoothed by super smoothers of periods 8 (trend) and 4 (roc). Bar 1's change
// is 0; the smoothers pass the ratio through on bars 1 to 3. Running sums,
// never re-summed, but a window of equal changes reads exactly (a flat price
// gives the ratio 0, and the smoothers then reach 0), and a ratio that their
// rounding leftovers would carry past ±1 reads ±1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"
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

    bool batch_ready() const noexcept { return !prev_; }

    // Batch form: the bars before the first full window stepped, then the
    // steps of `next` in one loop that forms each bar's ratio kLead bars
    // ahead of the smoothers that take it, so that the two chains (the
    // running sums, the smoothers) run side by side and no test waits on the
    // division. The change leaving the window is recomputed from the series
    // (the same bits), and each of the rare cases has one test on ordinary
    // bars: a ratio outside [-1, +1] or NaN (which covers a sum of magnitudes
    // of 0), a change equal to the one before (the run of equal changes is
    // counted only then), and a repeated ratio, one test for both smoothers.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t p = static_cast<std::size_t>(period_);
        // Periods 0 and 1 read a window of one change or none: stepped.
        const std::size_t steady = p < 2 ? n : std::min(n, p + 1);
        for (std::size_t i = 0; i < steady; ++i) out.put(i, next(x[i]));
        if (steady == n) return;
        const O sink = out;
        const S xs = x;
        double prev = *prev_;
        double change_sum = change_sum_;
        double abs_sum = abs_sum_;
        double last = run_.last();
        std::size_t run = static_cast<std::size_t>(run_.length());
        SuperSmootherRecursion trend = trend_smoother_.recursion();
        SuperSmootherRecursion roc = roc_smoother_.recursion();
        double prev_ratio = trend.last_input();
        // The ratios, formed kLead bars ahead of the smoothers that take them.
        constexpr std::size_t kLead = 8;
        double ratios[2 * kLead];
        auto form = [&](std::size_t i) __attribute__((always_inline)) {
            const double v = xs[i];
            const double d = v - prev;
            prev = v;
            const double old = xs[i - p] - xs[i - p - 1];
            change_sum = d + change_sum;
            abs_sum = std::fabs(d) + abs_sum;
            change_sum = change_sum - old;
            abs_sum = abs_sum - std::fabs(old);
            double ratio = change_sum / abs_sum;
            // Outside [-1, +1], or NaN: a window of no change (0), or the
            // limit.
            if (!(std::fabs(ratio) <= 1.0)) [[unlikely]] {
                if (abs_sum == 0.0)
                    ratio = 0.0;
                else if (std::fabs(ratio) > 1.0)
                    ratio = std::copysign(1.0, ratio);
            }
            // The run of equal changes, counted only where one repeats (after
            // a NaN it reads 1, not 0: either way it ends at the next change).
            if (d == last) [[unlikely]] {
                if (++run >= p) ratio = d == 0.0 ? 0.0 : std::copysign(1.0, d);
            } else {
                run = 1;
            }
            last = d;
            ratios[i % (2 * kLead)] = ratio;
        };
        auto smooth = [&](std::size_t i) __attribute__((always_inline)) {
            const double ratio = ratios[i % (2 * kLead)];
            double t, q;
            if (ratio == prev_ratio) [[unlikely]] {
                t = trend.value(ratio);
                q = roc.value(ratio);
            } else {
                t = trend.moving_value(ratio);
                q = roc.moving_value(ratio);
            }
            trend.store(ratio, t);
            roc.store(ratio, q);
            prev_ratio = ratio;
            sink.put(i, TrendRocOutput{t, q});
        };
        const std::size_t lead_end = std::min(n, steady + kLead);
        for (std::size_t i = steady; i < lead_end; ++i) form(i);
        std::size_t i = steady;
        for (; i + kLead < n; ++i) {
            form(i + kLead);
            smooth(i);
        }
        for (; i < n; ++i) smooth(i);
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
