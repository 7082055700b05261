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
#include <vector>

#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/oscillators/trend_roc.hpp"

namespace lumenfold::core::lanes {

// The ratios of bars from their running sums of changes and of magnitudes:
// 0 where the sum of magnitudes is 0, else the quotient, and ±1 for a
// quotient beyond ±1 (a NaN stays).
extern const Kernel<void(const double* change_sums, const double* abs_sums, std::size_t count, double* out)> reversion_ratios;

}  // namespace lumenfold::core::lanes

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
    // steps of `next` in groups of bars, one loop running side by side the
    // two chains, the running sums of a group and the smoothers of the group
    // before it; between them, the group's ratios are formed in lanes
    // (reversion_ratios). The changes of the window are kept in a ring of
    // their own; the run of equal changes is counted only
    // where a change repeats, and the bars whose window of changes is flat
    // are noted then and given their ratio after the lanes. Both smoothers
    // are fed the same ratio: one test of a repeated ratio serves both.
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
        constexpr std::size_t kGroup = 64;
        // Two groups' sums and ratios, by the parity of the group; the flat
        // windows of the group being summed, as (bar in group, ratio).
        alignas(64) double change_sums[2][kGroup];
        alignas(64) double abs_sums[2][kGroup];
        alignas(64) double ratios[2][kGroup];
        std::size_t flat_bars[kGroup];
        double flat_ratios[kGroup];
        std::size_t flats = 0;
        // The changes of the last p bars, bar i's at i & mask.
        std::size_t mask = 1;
        while (mask <= p) mask <<= 1;
        std::vector<double> ring(mask--);
        for (std::size_t k = 0; k < p; ++k) ring[(steady - p + k) & mask] = changes_[k];
        double* const held = ring.data();
        auto sum = [&](std::size_t i, double* cs, double* as, std::size_t j) __attribute__((always_inline)) {
            const double v = xs[i];
            const double d = v - prev;
            prev = v;
            const double old = held[(i - p) & mask];
            held[i & mask] = d;
            change_sum = d + change_sum;
            abs_sum = std::fabs(d) + abs_sum;
            change_sum = change_sum - old;
            abs_sum = abs_sum - std::fabs(old);
            cs[j] = change_sum;
            as[j] = abs_sum;
            // Equal changes: n·d over n·|d|, exactly. (After a NaN change the
            // run reads 1, not 0: either way it ends at the next change.)
            if (d == last) [[unlikely]] {
                if (++run >= p) {
                    flat_bars[flats] = j;
                    flat_ratios[flats] = d == 0.0 ? 0.0 : std::copysign(1.0, d);
                    ++flats;
                }
            } else {
                run = 1;
            }
            last = d;
        };
        auto smooth = [&](std::size_t i, double ratio) __attribute__((always_inline)) {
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
        // Group q holds the bars [steady + q·kGroup, ...); the loop over q
        // sums group q and smooths group q - 1.
        const std::size_t groups = (n - steady + kGroup - 1) / kGroup;
        for (std::size_t q = 0; q <= groups; ++q) {
            const std::size_t from = steady + q * kGroup;
            const std::size_t count = q < groups ? std::min(kGroup, n - from) : 0;
            const std::size_t behind = q == 0 ? 0 : std::min(kGroup, n - (from - kGroup));
            double* const cs = change_sums[q % 2];
            double* const as = abs_sums[q % 2];
            const double* const r = ratios[(q + 1) % 2];
            flats = 0;
            std::size_t j = 0;
            for (const std::size_t both = std::min(count, behind); j < both; ++j) {
                sum(from + j, cs, as, j);
                smooth(from - kGroup + j, r[j]);
            }
            for (; j < count; ++j) sum(from + j, cs, as, j);
            for (; j < behind; ++j) smooth(from - kGroup + j, r[j]);
            if (count == 0) break;
            double* const formed = ratios[q % 2];
            lanes::reversion_ratios(cs, as, count, formed);
            for (std::size_t f = 0; f < flats; ++f) formed[flat_bars[f]] = flat_ratios[f];
        }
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
