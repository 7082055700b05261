// True range of one bar and the average true range, both in price units.
//
// true_range: max(max(high - low, |high - prev close|), |low - prev close|)
// with NaN-ignoring maxima in that fixed order; every range-based indicator
// computes it this way and keeps its own previous close.
//
// ATR: an exponential average of the true range with alpha = 2/(period + 1),
// seeded by the first bar's high - low (not Wilder's smoothing). There is no
// warm-up placeholder: the first bar already has an output. A repeated true
// range equal to the average keeps it, and one that no longer moves it
// becomes it (framework/flat.hpp; the first bar's range counts as its true
// range), so a long enough halt ends at 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core::lanes {

// What the ATR carries from one bar to the next: the average and the true
// range of the bar that gave it.
struct AtrState {
    double value;
    double range;
};

// ATR of count bars, high, low and close holding their bars after the one
// before them: tr = true_range(high[k + 1], low[k + 1], close[k]), value =
// tr * alpha + value * one_minus_alpha from the given state, settled where tr
// repeats the state's range (settle, framework/flat.hpp), out[k] =
// value; the state moves to the last bar.
extern const Kernel<void(const double* high, const double* low, const double* close, std::size_t count, double alpha, double one_minus_alpha, AtrState* state, double* out)> atr_run;

// The ATR of a chunk, as a map (map_bars) that carries the average from one
// chunk to the next.
struct AtrMap {
    double alpha;
    double one_minus_alpha;
    AtrState* state;
    void operator()(std::size_t count, double* out, const double* high, const double* low, const double* close) const {
        atr_run(high, low, close, count, alpha, one_minus_alpha, state, out);
    }
};

}  // namespace lumenfold::core::lanes

namespace lumenfold::core {

// Without a branch: which term wins changes at random on bars with gaps.
inline double true_range(double high, double low, double prev_close) noexcept {
    const double d0 = high - low;
    const double d1 = std::fabs(high - prev_close);
    const double d2 = std::fabs(low - prev_close);
    return max_num_abs(max_num_abs(d0, d1), d2);
}

class ATR {
public:
    explicit ATR(std::uint64_t period)
        : period_(period), alpha_(2.0 / (to_f64(period) + 1.0)), one_minus_alpha_(1.0 - alpha_) {}

    double next(double high, double low, double close) noexcept {
        // The previous close and the average appear together on the first bar.
        if (!started_) {
            started_ = true;
            prev_close_ = close;
            value_ = high - low;
            range_ = value_;
            return value_;
        }
        const double tr = true_range(high, low, prev_close_);
        prev_close_ = close;
        // Two products and one addition, never fused.
        value_ = settle(tr * alpha_ + value_ * one_minus_alpha_, value_, tr, tr == range_);
        range_ = tr;
        return value_;
    }

    bool batch_ready() const noexcept { return !started_; }

    // Batch form: the true ranges in SIMD lanes one group of bars ahead of
    // the average.
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close) const {
        if (std::min({high.size(), low.size(), close.size()}) == 0) return;
        const double first = high[0] - low[0];
        out.put(0, first);
        lanes::AtrState state{first, first};
        lanes::map_bars<double>(out, 1, 1, lanes::AtrMap{alpha_, one_minus_alpha_, &state}, high, low, close);
    }

    std::uint64_t period() const noexcept { return period_; }
    double alpha() const noexcept { return alpha_; }

private:
    double prev_close_ = 0.0;
    double value_ = 0.0;
    double range_ = 0.0;  // the true range of the previous bar
    bool started_ = false;
    std::uint64_t period_;
    double alpha_;
    double one_minus_alpha_;
};

}  // namespace lumenfold::core
