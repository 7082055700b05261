// Detectors that read the bar body, close - open, as a modulated signal; inputs
// (close, open) in that order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "lumenfold/core/channels/window_extreme.hpp"
#include "lumenfold/core/filters/two_pole.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/smoothing.hpp"

namespace lumenfold::core {

// AMDetector: the amplitude envelope, the highest |close - open| of the last
// highest_len bars averaged over the last avg_len such maxima (partial windows
// from bar 1 on, so bar 1 returns its own body). A body window holding no
// number (highest_len 0, or nothing but NaN bodies) has no maximum: its NaN
// enters the average rather than a huge negative start value that would
// absorb every later sum. avg_len 0 gives NaN. The average of maxima, none
// negative, is never read below 0, where its running sum can round once a
// large maximum has left it.
class AMDetector {
public:
    AMDetector(std::uint64_t highest_len, std::uint64_t avg_len)
        : highest_(highest_len),
          average_(avg_len),
          zeros_needed_(avg_len == 0 ? std::numeric_limits<std::uint64_t>::max() : avg_len),
          avg_len_(avg_len) {}

    double next(double close, double open) noexcept {
        // Bodies are never -0, so the window's first strict maximum is the
        // maxNum maximum; the start value stands only when no number is held.
        return average(highest_.next(std::fabs(close - open)));
    }

    bool batch_ready() const noexcept { return highest_.bars() == 0; }

    // Batch form (a fresh detector): for windows of up to kScanBars bodies,
    // each bar's highest body is the maximum over a ring of the last bodies,
    // with no branch on when the highest leaves the window, which market
    // bodies make unpredictable. Slots not yet written hold NaN, which never
    // wins; without -0 and NaN, the maximum does not depend on the order.
    // The average runs over a ring of the maxima of its own, all of it in
    // locals, as the stepped average does. Longer body windows and avg_len 0
    // step the detector.
    template <class O, Series S>
    void batch(const O& out, const S& close, const S& open) {
        const std::size_t n = std::min(close.size(), open.size());
        const std::uint64_t h = highest_.period();
        if (h == 0 || h > kScanBars || avg_len_ == 0) {
            for (std::size_t t = 0; t < n; ++t) out.put(t, next(close[t], open[t]));
            return;
        }
        if (n == 0) return;
        // The body window's length a constant of each loop, whose maximum
        // then unrolls without a test per slot.
        [&]<std::size_t... kLess>(std::index_sequence<kLess...>) {
            (void)((h == kLess + 1 && (scan<kLess + 1>(out, close, open, n, avg_len_), true)) || ...);
        }(std::make_index_sequence<kScanBars>{});
    }

private:
    static constexpr std::uint64_t kScanBars = 16;

    // The batch form over n >= 1 bars for a body window of kLen bars and an
    // average of avg_len >= 1 maxima.
    template <std::size_t kLen, class O, Series S>
    static void scan(const O& out, const S& close, const S& open, std::size_t n, std::uint64_t avg_len) {
        double ring[kLen];
        std::fill(ring, ring + kLen, kNaN);
        std::size_t slot = 0;
        // The maxima the average holds; one leaves avg_len bars after it came.
        const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(avg_len, n));
        std::vector<double> maxima(held);
        double* const kept = maxima.data();
        std::size_t next_kept = 0;
        double sum = 0.0;
        // Maxima of 0 (a flat market's): counted where one comes, the run
        // ending at the bar last_zero.
        std::uint64_t zeros = 0;
        std::size_t last_zero = ~std::size_t{0};
        const double full_len = to_f64(avg_len);
        // Local copies of the series and the sink, whose pointers then stay in
        // registers across the output stores.
        const S c = close, o = open;
        const O sink = out;
        const auto bars = [&]<bool kFull>(std::size_t from, std::size_t to) {
            for (std::size_t t = from; t < to; ++t) {
                ring[slot] = std::fabs(c[t] - o[t]);
                slot = slot + 1 == kLen ? 0 : slot + 1;
                double m = WindowHighest::kStart;
                for (std::size_t j = 0; j < kLen; ++j) m = ring[j] > m ? ring[j] : m;
                const double entering = m == WindowHighest::kStart ? kNaN : m;
                sum = entering + sum;
                if constexpr (kFull) sum = sum - kept[next_kept];
                kept[next_kept] = entering;
                next_kept = next_kept + 1 == held ? 0 : next_kept + 1;
                const double mean = sum / (kFull ? full_len : to_f64(t + 1));
                // No lower than 0; a NaN stays.
                double r = std::max(mean, 0.0);
                if (m == 0.0) [[unlikely]] {
                    zeros = last_zero + 1 == t ? zeros + 1 : 1;
                    last_zero = t;
                    if (zeros >= avg_len) r = 0.0;
                }
                sink.put(t, r);
            }
        };
        bars.template operator()<false>(0, held);
        bars.template operator()<true>(held, n);
    }

    // The average with the maximum m (the start value: no maximum) of this bar.
    double average(double m) noexcept {
        const double mean = average_.next(m == WindowHighest::kStart ? kNaN : m);
        // A window of zero maxima (a flat market's) means 0.
        if (m == 0.0) [[unlikely]] {
            if (zeros_.zero(zeros_needed_)) return 0.0;
        } else {
            zeros_.nonzero();
        }
        // No lower than 0; a NaN stays.
        return std::max(mean, 0.0);
    }

    WindowHighest highest_;
    PlainMean average_;  // of the maxima
    std::uint64_t zeros_needed_;  // avg_len (none for avg_len 0, which gives NaN)
    ZeroRun zeros_;               // of the maxima
    std::uint64_t avg_len_;       // the average's length
};

// FMDemodulator: the body scaled by 10 and hard-limited to [-1, 1], integrated
// by a super smoother of the caller's period from bar 3 on; bars 1 and 2
// return the raw body (the limited values already enter the history).
class FMDemodulator {
public:
    explicit FMDemodulator(std::uint64_t period) noexcept : rec_(to_f64(period)) {}

    double next(double close, double open) noexcept {
        if (count_ < 3) ++count_;
        const double d = close - open;
        // A select and a vector minimum rather than branches: whether a body
        // is limited changes unpredictably from bar to bar (a compiler may
        // turn a plain minimum or maximum back into a branch). A NaN passes
        // both limits.
        const double scaled = 10.0 * d;
        const double hl = min_of(select(scaled < -1.0, -1.0, scaled), 1.0);
        const double out = count_ >= 3 ? rec_.value(hl) : d;
        rec_.store(hl, out);
        return out;
    }

private:
    // The plain recursion: the limited body repeats at random on ordinary bars.
    PlainSuperSmootherRecursion rec_;
    std::uint64_t count_ = 0;  // bars seen, held at 3
};

}  // namespace lumenfold::core
