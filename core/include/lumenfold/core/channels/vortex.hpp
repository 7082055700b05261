// Vortex indicator: VM+ = |high - previous low| and VM- = |low - previous
// high|, each summed over the last `period` bars and divided by the summed true
// range, giving VI+ (plus) and VI- (minus). The first bar enters the window
// with all three values 0 (not high - low) and bar 1 returns (1, 1); so does
// any window whose true ranges add up to exactly 0, and any window of true
// ranges that are all 0 (a flat market), whatever the running sums have kept
// of the bars before it. A sum read below 0 through rounding reads as 0, so
// neither ratio is ever negative. The running sums never forget a NaN but
// through such a window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lumenfold/core/channels/true_ranges.hpp"
#include "lumenfold/core/classic/atr.hpp"
#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

struct VortexOutput {
    double plus;
    double minus;
};

class VortexIndicator {
public:
    explicit VortexIndicator(std::uint64_t period)
        : plus_window_(period), minus_window_(period), tr_window_(period), period_(period) {}

    VortexOutput next(double high, double low, double close) noexcept {
        double vp = 0.0;
        double vm = 0.0;
        double tr = 0.0;
        if (started_) {
            vp = std::fabs(high - prev_low_);
            vm = std::fabs(low - prev_high_);
            tr = true_range(high, low, prev_close_);
        }
        plus_window_.push(vp);
        minus_window_.push(vm);
        tr_window_.push(tr);
        plus_sum_ = vp + plus_sum_;
        minus_sum_ = vm + minus_sum_;
        tr_sum_ = tr + tr_sum_;
        if (plus_window_.len() > period_) {
            plus_sum_ = plus_sum_ - plus_window_.pop();
            minus_sum_ = minus_sum_ - minus_window_.pop();
            tr_sum_ = tr_sum_ - tr_window_.pop();
        }
        started_ = true;
        prev_high_ = high;
        prev_low_ = low;
        prev_close_ = close;
        zero_ranges_ = tr == 0.0 ? zero_ranges_ + 1 : 0;
        const std::uint64_t n = tr_window_.len();
        return ratios(plus_sum_, minus_sum_, tr_sum_, zero_ranges_ >= n && n != 0);
    }

    bool batch_ready() const noexcept { return !started_; }

    // Batch form: the first bar stepped, then chunk by chunk the three terms
    // of every bar (the true ranges in SIMD lanes) into arrays that keep the
    // window's older terms in front of them, and the running sums and ratios
    // bar by bar, the term leaving each sum read `period` places back.
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close) {
        const std::size_t n = std::min({high.size(), low.size(), close.size()});
        if (period_ == 0) {
            for (std::size_t t = 0; t < n; ++t) out.put(t, next(high[t], low[t], close[t]));
            return;
        }
        if (n == 0) return;
        out.put(0, next(high[0], low[0], close[0]));
        const std::uint64_t period = period_;
        // How many terms before a chunk's its windows reach back to: none
        // leaves a window that no bar of the series fills.
        const std::size_t back = period < n ? static_cast<std::size_t>(period) : 0;
        const std::size_t room = back + lanes::kChunk + lanes::kPad;
        std::vector<double> terms(3 * room, 0.0);
        std::vector<VortexOutput> ratios_out;
        double* const vp = terms.data();
        double* const vm = vp + room;
        double* const tr = vm + room;
        double plus_sum = plus_sum_, minus_sum = minus_sum_, tr_sum = tr_sum_;
        std::uint64_t zeros = zero_ranges_;
        // values[j] is bar first - 1 + j.
        lanes::each_chunk(1, 1, [&](std::size_t first, std::size_t count, const double* h, const double* l,
                                    const double* c) {
            lanes::true_ranges(h, l, c, count, tr + back);
            for (std::size_t k = 0; k < count; ++k) vp[back + k] = std::fabs(h[k + 1] - l[k]);
            for (std::size_t k = 0; k < count; ++k) vm[back + k] = std::fabs(l[k + 1] - h[k]);
            ratios_out.resize(count);
            VortexOutput* const r = ratios_out.data();
            // Bars first + k < period: their windows still fill.
            const std::size_t filling =
                back == 0 ? count : std::min(count, back > first ? back - first : std::size_t{0});
            for (std::size_t k = 0; k < filling; ++k) {
                const double range = tr[back + k];
                plus_sum = vp[back + k] + plus_sum;
                minus_sum = vm[back + k] + minus_sum;
                tr_sum = range + tr_sum;
                zeros = range == 0.0 ? zeros + 1 : 0;
                r[k] = ratios(plus_sum, minus_sum, tr_sum, zeros >= first + k + 1);
            }
            for (std::size_t k = filling; k < count; ++k) {
                const double range = tr[back + k];
                plus_sum = (vp[back + k] + plus_sum) - vp[k];
                minus_sum = (vm[back + k] + minus_sum) - vm[k];
                tr_sum = (range + tr_sum) - tr[k];
                zeros = range == 0.0 ? zeros + 1 : 0;
                r[k] = ratios(plus_sum, minus_sum, tr_sum, zeros >= period);
            }
            out.store(first, count, r);
            if (back != 0) {
                std::memmove(vp, vp + count, back * sizeof(double));
                std::memmove(vm, vm + count, back * sizeof(double));
                std::memmove(tr, tr + count, back * sizeof(double));
            }
        }, high, low, close);
    }

private:
    // The two ratios of a window's sums; `flat`: every true range of the
    // window is 0.
    static VortexOutput ratios(double plus, double minus, double range, bool flat) noexcept {
        if (!(plus >= 0.0 && minus >= 0.0 && range > 0.0) || flat) [[unlikely]] {
            // Sums of absolute values, never read below 0 (NaN is kept); a
            // window of zero ranges sums to 0.
            if (flat) range = 0.0;
            if (plus < 0.0) plus = 0.0;
            if (minus < 0.0) minus = 0.0;
            if (range <= 0.0) return VortexOutput{1.0, 1.0};
        }
        return VortexOutput{plus / range, minus / range};
    }

    // The previous bar, present from the second bar on.
    double prev_high_ = 0.0;
    double prev_low_ = 0.0;
    double prev_close_ = 0.0;
    bool started_ = false;
    RingBuffer plus_window_;
    RingBuffer minus_window_;
    RingBuffer tr_window_;
    std::uint64_t period_;
    double plus_sum_ = 0.0;
    double minus_sum_ = 0.0;
    double tr_sum_ = 0.0;
    std::uint64_t zero_ranges_ = 0;  // how many of the latest true ranges are 0
};

}  // namespace lumenfold::core
