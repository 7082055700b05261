// Hann moving-average difference: 100·(short - long)/long over two Hann
// filters of lengths short_length and short_length + dominant_cycle/2
// (integer half). Each filter passes its input through until its window is
// full, so bars 1 to short_length - 1 return 0; a long value within 1e-10 of
// 0 (or NaN) reads 0. A window of equal values means that value, so where
// both windows are flat the output is 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/filters/hann.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/lanes.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core::lanes {

// The outputs from the two means of each bar: long_means[k] becomes
// ((short_means[k] - h2)·100)/h2 with h2 = long_means[k], or 0 unless
// |h2| > 1e-10.
extern const Kernel<void(const double* short_means, double* long_means, std::size_t count)> madh_outputs;

}  // namespace lumenfold::core::lanes

namespace lumenfold::core {

class MADH {
public:
    MADH(std::uint64_t short_length, std::uint64_t dominant_cycle)
        : short_hann_(short_length),
          long_hann_(short_length + dominant_cycle / 2),
          short_length_(short_length),
          dominant_cycle_(dominant_cycle) {}

    double next(double x) noexcept {
        double h1 = short_hann_.next(x);
        double h2 = long_hann_.next(x);
        run_.push(x);
        // The weighted mean of equal values is that value, not its rounding.
        if (run_.covers(short_hann_.period())) [[unlikely]] {
            h1 = x;
            if (run_.covers(long_hann_.period())) h2 = x;
        }
        return std::fabs(h2) > 1e-10 ? ((h1 - h2) * 100.0) / h2 : 0.0;
    }

    bool batch_ready() const noexcept { return short_hann_.batch_ready() && long_hann_.batch_ready(); }

    // Batch form: the bars before the long window is full are stepped; from
    // there on both filters' means are read from the series in SIMD lanes (the
    // short one the input itself when it never divides; a window of equal
    // values its value) and combined, in lanes too.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t ls = static_cast<std::size_t>(short_hann_.period());
        const std::size_t ll = static_cast<std::size_t>(long_hann_.period());
        const std::vector<double> long_w = hann_weights(ll);
        const double long_sum = weight_sum(long_w);
        const std::size_t first = ll == 0 || long_sum == 0.0 ? n : std::min(ll - 1, n);
        for (std::size_t t = 0; t < first; ++t) out.put(t, next(x[t]));
        const std::vector<double> short_w = hann_weights(ls);
        const double short_sum = weight_sum(short_w);
        const bool short_mean = ls != 0 && short_sum != 0.0;
        std::vector<double> h1;
        lanes::run_chunks(out, ll - 1, first, [&](std::size_t count, double* r, const double* v) {
            // Both windows of bar k end at v[k + ll - 1]: without a value equal
            // to the one before it among v[ll - 2 ..], neither is ever flat.
            const bool repeat = ll >= 2 && lanes::any_repeat(v + (ll - 2), count + 1);
            const double* h1s = v + (ll - 1);
            if (short_mean) {
                h1.resize(std::max(h1.size(), count + lanes::kPad));
                lanes::weighted_means(v + (ll - ls), count, ls, short_w.data(), true, short_sum, h1.data());
                if (repeat && ls >= 2) lanes::flat_windows_to(h1.data(), v + (ll - ls), count, ls);
                h1s = h1.data();
            }
            lanes::weighted_means(v, count, ll, long_w.data(), true, long_sum, r);
            if (repeat) lanes::flat_windows_to(r, v, count, ll);
            lanes::madh_outputs(h1s, r, count);
        }, x);
    }

    std::uint64_t short_length() const noexcept { return short_length_; }
    std::uint64_t dominant_cycle() const noexcept { return dominant_cycle_; }
    std::uint64_t long_length() const noexcept { return long_hann_.period(); }

private:
    HannFilter short_hann_;
    HannFilter long_hann_;
    EqualRun run_;
    std::uint64_t short_length_;
    std::uint64_t dominant_cycle_;
};

}  // namespace lumenfold::core
