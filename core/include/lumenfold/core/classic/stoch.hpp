// Slow stochastic oscillator over high, low and close. Fast %K places the
// close in the range of the last `fastk` bars (50 for a flat or undefined
// range), slow %K smooths it over `slowk` values and %D smooths slow %K over
// `slowd` values. Nothing is reported before %D exists: every bar before
// fastk + slowk + slowd - 3 (wrapping, so tiny periods never report) gives
// (NaN, NaN), and %K is then reported aligned with %D. A close within the
// window's range places fast %K within 0 to 100 (100 where a close at the
// highest high would round above it), and while every fast %K the smoothing
// reads lies there, %K and %D are read within 0 to 100 too, whatever
// leftover a running sum carries. Equal values average to that value, so a
// flat stretch long enough for both smoothers reads (50, 50).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/talib.hpp"

namespace lumenfold::core::lanes {

// Fast %K of the bars whose windows are high[k .. k+p-1] and low[k .. k+p-1]
// (close[k+p-1] their close), k < count: the extremes as HlWindow keeps them
// (a NaN never an extreme, -inf and +inf when nothing else), then
// ((close - lowest) * 100) / range for a positive range (100 where that
// rounds above it for a close at or below the highest), else 50. hi and lo
// are work arrays of count + p - 1 values; every array is padded.
extern const Kernel<void(const double* high, const double* low, const double* close, std::size_t count, std::size_t period, double* hi, double* lo, double* out)> stoch_fast_k;

}  // namespace lumenfold::core::lanes

namespace lumenfold::core {

struct HlRange {
    double highest;
    double lowest;
    double range;
};

// Highest high and lowest low of the last `period` bars (the current bar only
// for period 0). The extremes are those of a scan from the oldest value that
// takes a value only when strictly beyond the current one, starting from -inf
// and +inf: a NaN never becomes an extreme and among equal values the oldest
// stands. They are kept incrementally and rescanned only when the standing
// extreme leaves the window.
class HlWindow {
public:
    explicit HlWindow(std::uint64_t period)
        : highs_(period), lows_(period), period_(period), keep_(period == 0 ? 1 : period) {}

    // Nothing until `period` bars have been pushed.
    std::optional<HlRange> push(double high, double low) noexcept {
        bool rescan_high = false;
        bool rescan_low = false;
        if (highs_.len() >= keep_) {
            const std::uint64_t oldest = count_ - highs_.len();
            highs_.pop();
            lows_.pop();
            rescan_high = high_at_ == oldest;
            rescan_low = low_at_ == oldest;
        }
        highs_.push(high);
        lows_.push(low);
        const std::uint64_t t = count_++;

        if (rescan_high) {
            rescan_highest();
        } else if (high > highest_) {
            highest_ = high;
            high_at_ = t;
        }
        if (rescan_low) {
            rescan_lowest();
        } else if (low < lowest_) {
            lowest_ = low;
            low_at_ = t;
        }

        if (highs_.len() < period_) return std::nullopt;
        return HlRange{highest_, lowest_, highest_ - lowest_};
    }

private:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    void rescan_highest() noexcept {
        const std::uint64_t n = highs_.len();
        const std::uint64_t base = count_ - n;
        highest_ = -kInf;
        high_at_ = kNone;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double v = highs_[i];
            if (v > highest_) {
                highest_ = v;
                high_at_ = base + i;
            }
        }
    }

    void rescan_lowest() noexcept {
        const std::uint64_t n = lows_.len();
        const std::uint64_t base = count_ - n;
        lowest_ = kInf;
        low_at_ = kNone;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double v = lows_[i];
            if (v < lowest_) {
                lowest_ = v;
                low_at_ = base + i;
            }
        }
    }

    RingBuffer highs_;
    RingBuffer lows_;
    std::uint64_t period_;
    std::uint64_t keep_;
    std::uint64_t count_ = 0;  // bars pushed so far
    // Standing extremes and the bar they came from (kNone while no value in
    // the window beats the starting infinity).
    double highest_ = -kInf;
    std::uint64_t high_at_ = kNone;
    double lowest_ = kInf;
    std::uint64_t low_at_ = kNone;
};

struct StochOutput {
    double k;
    double d;
};

// The smoother of slow %K and of %D: selector 1 is the mean-seeded
// exponential average, any other selector the windowed simple mean.
class StochSmoother {
public:
    StochSmoother(std::uint64_t period, std::uint32_t selector) : ema_(period) {
        if (selector != 1) sma_.emplace(period);
    }

    double next(double x) noexcept { return sma_ ? sma_->next(x) : ema_.next(x); }

private:
    TalibEma ema_;
    std::optional<TalibSma> sma_;
};

class STOCH {
public:
    // Both smoothers simple means.
    STOCH(std::uint64_t fastk, std::uint64_t slowk, std::uint64_t slowd)
        : STOCH(fastk, slowk, 0, slowd, 0) {}

    STOCH(std::uint64_t fastk, std::uint64_t slowk, std::uint32_t slowk_matype, std::uint64_t slowd,
          std::uint32_t slowd_matype)
        : fastk_(fastk),
          slowk_(slowk),
          slowd_(slowd),
          windowed_(slowk_matype != 1 && slowd_matype != 1),
          window_(fastk),
          slow_k_(slowk, slowk_matype),
          slow_d_(slowd, slowd_matype),
          lookback_(fastk + slowk + slowd - 3),
          k_offset_(slowd - 1 - lookback_) {}

    StochOutput next(double high, double low, double close) noexcept {
        const std::uint64_t b = bars_++;
        const std::optional<HlRange> r = window_.push(high, low);
        if (!r) return {kNaN, kNaN};
        double fast_k = 50.0;
        if (r->range > 0.0) {
            fast_k = ((close - r->lowest) * 100.0) / r->range;
            if (fast_k > 100.0 && close <= r->highest) [[unlikely]]
                fast_k = 100.0;
        }
        return smooth(b, fast_k);
    }

    bool batch_ready() const noexcept { return bars_ == 0; }

    // Batch form: the window extremes and fast %K in SIMD lanes chunk by
    // chunk, then the smoothing bar by bar.
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close) {
        const std::size_t n = std::min({high.size(), low.size(), close.size()});
        // Bar b has a range from b = width - 1 on.
        const std::size_t history = static_cast<std::size_t>(std::max<std::uint64_t>(fastk_, 1) - 1);
        const std::size_t first = std::min(n, history);
        for (std::size_t b = 0; b < first; ++b) out.put(b, {kNaN, kNaN});
        if (windowed_ && slowk_ != 0 && slowd_ != 0) {
            windowed_batch(out, history, first, high, low, close);
            return;
        }
        std::vector<double> hi, lo, fast_k;
        std::vector<StochOutput> results;
        lanes::each_chunk(history, first, [&](std::size_t from, std::size_t count, const double* h, const double* l,
                                             const double* c) {
            hi.resize(count + history + lanes::kPad);
            lo.resize(hi.size());
            fast_k.resize(count + lanes::kPad);
            results.resize(count);
            lanes::stoch_fast_k(h, l, c, count, history + 1, hi.data(), lo.data(), fast_k.data());
            for (std::size_t k = 0; k < count; ++k) results[k] = smooth(from + k, fast_k[k]);
            out.store(from, count, results.data());
        }, high, low, close);
    }

    std::uint64_t lookback() const noexcept { return lookback_; }

private:
    // The batch form with both smoothers windowed means: the smoothing
    // written out with its state in locals and its windows read from arrays
    // of the fast and slow %K values, each after the values before the chunk
    // it still reads. A run of equal values is looked for only where a value
    // repeats the one before, and the fast %K values behind an output only
    // where it lies outside 0 to 100: the outputs smooth() gives.
    template <class O, Series S>
    void windowed_batch(const O& out, std::size_t history, std::size_t first, const S& high, const S& low,
                        const S& close) {
        const std::size_t pk = static_cast<std::size_t>(slowk_);
        const std::size_t pd = static_cast<std::size_t>(slowd_);
        const double pk_f = to_f64(slowk_), pd_f = to_f64(slowd_);
        // Fast %K: the slowk + slowd - 1 values before the chunk (as many as
        // %D's outputs average), then the chunk's. Slow %K: the slowd values
        // before the chunk, then those the chunk adds.
        const std::size_t keep_k = pk + pd - 1;
        std::vector<double> hi, lo, fast_k(keep_k, kNaN), slow_k(pd, kNaN);
        std::vector<StochOutput> results;
        std::uint64_t fast_seen = 0, slow_seen = 0;  // values pushed to each mean
        double k_sum = 0.0, d_sum = 0.0;
        std::uint64_t k_count = 0;
        double k_last = kNaN;
        Repeats k_run, d_run;
        lanes::each_chunk(history, first, [&](std::size_t from, std::size_t count, const double* h, const double* l,
                                             const double* c) {
            hi.resize(count + history + lanes::kPad);
            lo.resize(hi.size());
            fast_k.resize(keep_k + count + lanes::kPad);
            slow_k.resize(pd + count);
            results.resize(count);
            lanes::stoch_fast_k(h, l, c, count, history + 1, hi.data(), lo.data(), fast_k.data() + keep_k);
            const double* fk = fast_k.data() + keep_k;
            double* sk = slow_k.data() + pd;
            std::uint64_t seen_k = fast_seen, seen_d = slow_seen, made = k_count;
            double sum_k = k_sum, sum_d = d_sum, last = k_last;
            std::size_t q = 0;  // slow %K values added in this chunk
            for (std::size_t k = 0; k < count; ++k) {
                const double* xs = fk + k;  // this bar's fast %K, the earlier ones before it
                const double x = xs[0];
                if (seen_k >= pk) sum_k = sum_k - xs[-std::ptrdiff_t(pk)];
                sum_k = x + sum_k;
                double d = kNaN;
                if (++seen_k >= pk) {
                    double s = sum_k / pk_f;
                    if (pk == 1 || x == xs[-1]) [[unlikely]] {
                        if (pk == 1 ? !std::isnan(x) : k_run.covers(xs, seen_k, pk)) s = x;
                    }
                    if (!std::isnan(s)) {
                        last = s;
                        ++made;
                        double* ss = sk + q;
                        ss[0] = s;
                        if (seen_d >= pd) sum_d = sum_d - ss[-std::ptrdiff_t(pd)];
                        sum_d = s + sum_d;
                        if (++seen_d >= pd) {
                            d = sum_d / pd_f;
                            if (pd == 1 || s == ss[-1]) [[unlikely]] {
                                if (pd == 1 || d_run.covers(ss, seen_d, pd)) d = s;
                            }
                        }
                        ++q;
                    }
                }
                const std::uint64_t b = from + k;
                if (b < lookback_) {
                    results[k] = {kNaN, kNaN};
                    continue;
                }
                double kv = (made != 0 && b + k_offset_ == made - 1) ? last : kNaN;
                // Clamped where the fast %K values it averages lie within 0 to 100.
                if (kv < 0.0 || kv > 100.0) [[unlikely]] {
                    if (all_within(xs, pk)) kv = kv < 0.0 ? 0.0 : 100.0;
                }
                if (d < 0.0 || d > 100.0) [[unlikely]] {
                    if (all_within(xs, keep_k)) d = d < 0.0 ? 0.0 : 100.0;
                }
                results[k] = {kv, d};
            }
            out.store(from, count, results.data());
            // The values the next chunk reads back to.
            std::memmove(fast_k.data(), fast_k.data() + count, keep_k * sizeof(double));
            std::memmove(slow_k.data(), slow_k.data() + q, pd * sizeof(double));
            fast_seen = seen_k;
            slow_seen = seen_d;
            k_count = made;
            k_sum = sum_k;
            d_sum = sum_d;
            k_last = last;
        }, high, low, close);
    }

    // The run of equal values that ends at a mean's newest input, counted
    // only where that input repeats the one before: from the previous count
    // where that one repeated too, else back through the window.
    struct Repeats {
        std::uint64_t at = 0;      // the number of the input last counted (from 1)
        std::uint64_t length = 0;  // its run, counted back at most a window
        // v[0], input number t, equals v[-1]: whether the last n inputs are equal.
        bool covers(const double* v, std::uint64_t t, std::size_t n) noexcept {
            if (at != 0 && at + 1 == t) {
                ++length;
            } else {
                std::size_t m = 2;
                while (m < n && v[-std::ptrdiff_t(m)] == v[0]) ++m;
                length = m;
            }
            at = t;
            return length >= n;
        }
    };

    // Whether none of v[0] and the n - 1 values before it lies outside 0 to 100.
    static bool all_within(const double* v, std::size_t n) noexcept {
        for (std::size_t m = 0; m < n; ++m) {
            const double x = v[-std::ptrdiff_t(m)];
            if (x < 0.0 || x > 100.0) return false;
        }
        return true;
    }

    // The outputs of bar b once its fast %K is known.
    StochOutput smooth(std::uint64_t b, double fast_k) noexcept {
        ++fast_count_;
        if (fast_k < 0.0 || fast_k > 100.0) [[unlikely]]
            last_outside_ = fast_count_;
        const double slow_k = slow_k_.next(fast_k);
        double d = kNaN;
        if (!std::isnan(slow_k)) {
            k_last_ = slow_k;
            ++k_count_;
            d = slow_d_.next(slow_k);
        }
        if (b < lookback_) return {kNaN, kNaN};
        // %K is the slow %K numbered b + slowd - 1 - lookback among those
        // produced so far. That number never lags behind the newest one (a
        // slow %K cannot come earlier than bar fastk + slowk - 2), so only
        // the newest value is kept; a number past it reads as NaN.
        const std::uint64_t i = b + k_offset_;
        const double k = (k_count_ != 0 && i == k_count_ - 1) ? k_last_ : kNaN;
        // The fast %K values since the last one outside 0 to 100 (all of them
        // when there was none): %K reads the last slowk, %D the last
        // slowk + slowd - 1; an exponential smoother reads them all.
        const std::uint64_t inside = fast_count_ - last_outside_;
        const bool none = last_outside_ == 0;
        return {within_scale(k, none || (windowed_ && inside >= slowk_)),
                within_scale(d, none || (windowed_ && inside >= slowk_ + slowd_ - 1))};
    }

    // x kept within 0 to 100 where what it averages lies there (a NaN stays);
    // the smoothers go on with their own.
    static double within_scale(double x, bool averages_within) noexcept {
        if (averages_within && (x < 0.0 || x > 100.0)) [[unlikely]]
            return x < 0.0 ? 0.0 : 100.0;
        return x;
    }

    std::uint64_t fastk_;
    std::uint64_t slowk_;
    std::uint64_t slowd_;
    bool windowed_;  // both smoothers windowed means
    HlWindow window_;
    StochSmoother slow_k_;
    StochSmoother slow_d_;
    std::uint64_t bars_ = 0;
    std::uint64_t lookback_;  // wrapping
    std::uint64_t k_offset_;  // slowd - 1 - lookback, wrapping
    // Count of slow %K values produced so far and the newest of them.
    std::uint64_t k_count_ = 0;
    double k_last_ = kNaN;
    // Fast %K values so far, and the number of the last one outside 0 to 100
    // (0 for none).
    std::uint64_t fast_count_ = 0;
    std::uint64_t last_outside_ = 0;
};

}  // namespace lumenfold::core
