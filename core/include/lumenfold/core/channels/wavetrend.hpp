// WaveTrend: the typical price's distance from its exponential average (period
// n1), divided by 0.015 times the exponential average (period n1) of its
// absolute distance (0 when that product is exactly 0: a flat market, or an
// average so small that the product underflows), smoothed by a third
// exponential average (period n2) into wt1; wt2 is the simple moving average of
// wt1 over `n3` values (the values seen so far while fewer are held). All three
// exponential averages are first-input seeded, so bar 1 gives (0, 0) and there
// is no NaN warm-up; n3 = 0 gives wt2 = NaN. The averages keep an input equal
// to them and reach a repeated one, so a constant series gives (0, 0) on every
// bar, and on a long halt both lines decay to 0 exactly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/smoothing.hpp"

namespace lumenfold::core {

struct WaveTrendOutput {
    double wt1;
    double wt2;
};

class WaveTrend {
public:
    WaveTrend(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3)
        : price_ema_(n1),
          deviation_ema_(n1),
          index_ema_(n2),
          signal_(n3),
          signal_length_(n3),
          zeros_needed_(n3 == 0 ? std::numeric_limits<std::uint64_t>::max() : n3) {}

    WaveTrendOutput next(double high, double low, double close) noexcept {
        const double ap = ((high + low) + close) / 3.0;
        const double esa = price_ema_.next(ap);
        const double dd = deviation_ema_.next(std::fabs(ap - esa));
        const double scale = dd * 0.015;
        const double ci = scale == 0.0 ? 0.0 : (ap - esa) / scale;
        const double wt1 = index_ema_.next(ci);
        double wt2 = signal_.next(wt1);
        // n3 values of wt1 that a halt has taken to 0 mean 0.
        if (wt1 == 0.0) [[unlikely]] {
            if (zeros_.zero(zeros_needed_)) wt2 = 0.0;
        } else {
            zeros_.nonzero();
        }
        return {wt1, wt2};
    }

    bool batch_ready() const noexcept { return price_ema_.batch_ready(); }

    // Batch form: chunk by chunk, the typical prices first (a loop the
    // compiler runs in vector lanes), then the three averages bar by bar with
    // their state in locals, settling only where an input repeats the one
    // before, and the signal's running sum over an array of wt1 values after
    // the n3 before the chunk: the outputs of next, bit for bit.
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close) {
        const std::size_t n = std::min({high.size(), low.size(), close.size()});
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(signal_length_, n));
        // The n3 latest values of wt1, then the chunk's (a window longer than
        // the series never drops a value).
        std::vector<double> ap, held(kept, 0.0), sums;
        std::vector<WaveTrendOutput> results;
        // The averages, their previous inputs, the signal's sum and the run of zeros of wt1.
        double esa = 0.0, dd = 0.0, wt = 0.0, price_before = 0.0, ci_before = 0.0, sum = 0.0;
        std::uint64_t zeros = 0;
        lanes::each_chunk(0, 0, [&](std::size_t from, std::size_t count, const double* h, const double* l,
                                   const double* c) {
            ap.resize(count);
            for (std::size_t i = 0; i < count; ++i) ap[i] = ((h[i] + l[i]) + c[i]) / 3.0;
            held.resize(kept + count);
            sums.resize(count);
            results.resize(count);
            double* w = held.data() + kept;
            // Locals, so that the stores of the loop leave them in registers.
            const double alpha = price_ema_.alpha(), keep = 1.0 - alpha;
            const double index_alpha = index_ema_.alpha(), index_keep = 1.0 - index_alpha;
            const double mean_of_full = to_f64(signal_length_);
            const std::uint64_t length = signal_length_, needed = zeros_needed_;
            double e = esa, v = dd, y = wt, x_before = price_before, c_before = ci_before, s = sum;
            std::uint64_t z = zeros;
            std::size_t i = 0;
            if (from == 0) {
                // First-input seeded.
                const double x = ap[0];
                e = x;
                v = std::fabs(x - e);
                const double scale = v * 0.015;
                y = scale == 0.0 ? 0.0 : (x - e) / scale;
                x_before = x;
                c_before = y;
                i = 1;
                w[0] = y;
                s = y + s;
                if (length == 0) s = s - w[0];
                sums[0] = s;
                if (y == 0.0) [[unlikely]] {
                    if (++z >= needed) sums[0] = 0.0;
                } else {
                    z = 0;
                }
            }
            for (; i < count; ++i) {
                const double x = ap[i];
                double next_e = x * alpha + e * keep;
                if (x == x_before) [[unlikely]] next_e = settle(next_e, e, x, true);
                x_before = x;
                e = next_e;
                v = std::fabs(x - e) * alpha + v * keep;
                const double scale = v * 0.015;
                const double ci = scale == 0.0 ? 0.0 : (x - e) / scale;
                double next_y = ci * index_alpha + y * index_keep;
                if (ci == c_before) [[unlikely]] next_y = settle(next_y, y, ci, true);
                c_before = ci;
                y = next_y;
                // The signal's sum over the last n3 values of wt1 (all of them
                // while fewer), or 0 where they are all 0.
                w[i] = y;
                s = y + s;
                if (from + i >= length) s = s - w[std::ptrdiff_t(i) - std::ptrdiff_t(kept)];
                sums[i] = s;
                if (y == 0.0) [[unlikely]] {
                    if (++z >= needed) sums[i] = 0.0;
                } else {
                    z = 0;
                }
            }
            // The means, divided in a loop of their own (in vector lanes once the window is full).
            i = 0;
            for (; i < count && from + i < length; ++i) results[i] = {w[i], sums[i] / to_f64(from + i + 1)};
            for (; i < count; ++i) results[i] = {w[i], sums[i] / mean_of_full};
            out.store(from, count, results.data());
            std::memmove(held.data(), held.data() + count, kept * sizeof(double));
            esa = e;
            dd = v;
            wt = y;
            price_before = x_before;
            ci_before = c_before;
            sum = s;
            zeros = z;
        }, high, low, close);
    }

private:
    EMA price_ema_;
    // Plain: once the price average has reached a halt's price, ci is 0
    // whatever the deviation's average is.
    PlainEma deviation_ema_;
    EMA index_ema_;
    PlainMean signal_;  // running sum over the last n3 values of wt1
    std::uint64_t signal_length_;  // n3
    std::uint64_t zeros_needed_;  // n3 (none for n3 0, which gives NaN)
    ZeroRun zeros_;               // of wt1
};

}  // namespace lumenfold::core
