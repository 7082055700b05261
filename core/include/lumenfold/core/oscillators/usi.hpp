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

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lumenfold/core/filters/ultimate_smoother.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core::lanes {

// From the smoothed means up[k] and down[k] of each bar: ratio[k] =
// (up - down)/(up + down), and measured[k] 1 where |up| > 1e-12, |down| >
// 1e-12 and |up + down| > 1e-10, else 0.
extern const Kernel<void(const double* up, const double* down, std::size_t count, double* ratio, double* measured)> usi_ratios;

}  // namespace lumenfold::core::lanes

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

    bool batch_ready() const noexcept { return !prev_; }

    // Batch form: the first four bars stepped, then the steps of `next` with
    // full windows in groups of bars: the last four steps each way kept in a
    // ring of their own (no counts), the means of four as products by 1/4
    // (the same bits as the quotients) and the smoothers' recursions alone
    // bar by bar, then the group's ratios in lanes (usi_ratios), each bar
    // holding the last one measured.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t steady = std::min<std::size_t>(n, StepMean::kSpan);
        for (std::size_t i = 0; i < steady; ++i) out.put(i, next(x[i]));
        if (steady == n) return;
        const O sink = out;
        const S xs = x;
        double prev = *prev_;
        double ups[StepMean::kSpan];
        double downs[StepMean::kSpan];
        // Bar i's steps at slot i % 4: the window's oldest step is bar 0's.
        for (std::size_t k = 0; k < StepMean::kSpan; ++k) {
            ups[k] = up_avg_.step(k);
            downs[k] = down_avg_.step(k);
        }
        double up_sum = up_avg_.sum();
        double down_sum = down_avg_.sum();
        std::uint32_t up_taken = up_avg_.taken();
        std::uint32_t down_taken = down_avg_.taken();
        PlainUltimateSmootherRecursion up_rec = up_smoother_.recursion();
        PlainUltimateSmootherRecursion down_rec = down_smoother_.recursion();
        double last = last_;
        constexpr std::size_t kGroup = 256;
        alignas(64) double usus[kGroup];
        alignas(64) double usds[kGroup];
        alignas(64) double ratios[kGroup];
        alignas(64) double measured[kGroup];
        for (std::size_t g = steady; g < n; g += kGroup) {
            const std::size_t count = std::min(kGroup, n - g);
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t i = g + j;
                const double v = xs[i];
                const bool rose = v > prev;
                const bool fell = v < prev;
                const double up = select(rose, v - prev, 0.0);
                const double down = select(fell, prev - v, 0.0);
                prev = v;
                const std::size_t slot = i % StepMean::kSpan;
                up_sum = up + up_sum;
                down_sum = down + down_sum;
                up_sum = up_sum - ups[slot];
                down_sum = down_sum - downs[slot];
                ups[slot] = up;
                downs[slot] = down;
                up_taken = ((up_taken << 1) | static_cast<std::uint32_t>(rose)) & StepMean::kMask;
                down_taken = ((down_taken << 1) | static_cast<std::uint32_t>(fell)) & StepMean::kMask;
                const double up_mean = StepMean::masked(up_sum * StepMean::kInverse, up_taken);
                const double down_mean = StepMean::masked(down_sum * StepMean::kInverse, down_taken);
                const double usu = up_rec.value(up_mean);
                up_rec.store(up_mean, usu);
                const double usd = down_rec.value(down_mean);
                down_rec.store(down_mean, usd);
                usus[j] = usu;
                usds[j] = usd;
            }
            // The ratios in lanes; each bar holds the last one measured.
            lanes::usi_ratios(usus, usds, count, ratios, measured);
            for (std::size_t j = 0; j < count; ++j) {
                last = select(measured[j] != 0.0, ratios[j], last);
                sink.put(g + j, last);
            }
        }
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
            return masked(sum_ / to_f64(window_.len()), taken_);
        }

        // +0 for four steps of 0, by a mask: which bars step varies at random.
        static double masked(double mean, std::uint32_t taken) noexcept {
            const std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(taken != 0);
            return std::bit_cast<double>(std::bit_cast<std::uint64_t>(mean) & keep);
        }

        // The state, for a batch form once the window is full.
        double step(std::uint64_t i) const noexcept { return window_[i]; }
        double sum() const noexcept { return sum_; }
        std::uint32_t taken() const noexcept { return taken_; }

        static constexpr std::uint64_t kSpan = 4;
        static constexpr std::uint32_t kMask = (1u << kSpan) - 1;
        // A sum over 4 by its product with 1/4: exact either way, so the same.
        static constexpr double kInverse = 0.25;

    private:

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
