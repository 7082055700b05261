// Cybernetic oscillator: a two-pole high-pass of period hp_length, then a
// super smoother of period lp_length, divided by the root mean square over the
// last rms_len smoothed values. The mean is always taken over rms_len, also
// while the window fills, so the first computed bar (bar 4) gives
// ±sqrt(rms_len). Bars 1 to 3 give 0; a mean square of 0 gives 0, and
// rms_len 0 gives NaN on every bar (0/0). The running sum of squares is read
// as at least the bar's own square, which the window holds, so no output
// exceeds sqrt(rms_len) beyond rounding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/filters/high_pass.hpp"
#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/running_window_sum.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core::lanes {

// The outputs of bars whose smoothed values and running sums of squares over
// len squares are given: with m = std::max(sums[k], values[k]²) and
// ms = m / len, out[k] = values[k] / sqrt(ms), or 0 where ms is 0.
extern const Kernel<void(const double* values, const double* sums, std::size_t count, double len, double* out)> cybernetic_outputs;

}  // namespace lumenfold::core::lanes

namespace lumenfold::core {

class CyberneticOscillator {
public:
    CyberneticOscillator(std::uint64_t hp_length, std::uint64_t lp_length, std::uint64_t rms_len)
        : hp_(hp_length),
          ss_(lp_length),
          sum_sq_(rms_len),
          rms_len_(to_f64(rms_len)),
          held_(rms_len != 0 ? 1.0 : 0.0) {}

    double next(double x) noexcept {
        // The smoother passes its first three inputs (the high-pass zeros) through.
        const double filt = ss_.next(hp_.next(x));
        const double square = filt * filt;
        // The window (none for rms_len 0) holds the bar's own square.
        const double sum = sum_sq_.push(square);
        const double ms = std::max(sum, square * held_) / rms_len_;
        return ms == 0.0 ? 0.0 : filt / std::sqrt(ms);
    }

    bool batch_ready() const noexcept { return sum_sq_.len() == 0; }

    // Batch form: the bars before the window of squares is full stepped,
    // then the steps of `next` in groups of bars: the filters' recursions
    // alone and the window in an array of its own (FullSquareSum) bar by bar,
    // then the outputs of the group, a division, a square root and a
    // division each, in lanes.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        // rms_len 0 holds no window, and a window longer than the series is
        // never full: stepped.
        const std::size_t length = rms_len_ != 0.0 && rms_len_ < to_f64(n) ? static_cast<std::size_t>(rms_len_) : 0;
        const std::size_t steady = length == 0 ? n : std::min(n, std::max<std::size_t>(length, 4));
        for (std::size_t i = 0; i < steady; ++i) out.put(i, next(x[i]));
        if (steady == n) return;
        const O sink = out;
        const S xs = x;
        HighPassRecursion hp = hp_.recursion();
        SuperSmootherRecursion ss = ss_.recursion();
        FullSquareSum sum_sq(sum_sq_, length);
        constexpr std::size_t kGroup = 256;
        alignas(64) double filts[kGroup];
        alignas(64) double sums[kGroup];
        alignas(64) double results[kGroup];
        for (std::size_t g = steady; g < n; g += kGroup) {
            const std::size_t count = std::min(kGroup, n - g);
            for (std::size_t k = 0; k < count; ++k) {
                const double v = xs[g + k];
                const double high = hp.value(v);
                hp.store(v, high);
                const double filt = ss.value(high);
                ss.store(high, filt);
                filts[k] = filt;
                sums[k] = sum_sq.push(filt * filt);
            }
            // The window holds the bar's own square (held_ is 1).
            lanes::cybernetic_outputs(filts, sums, count, rms_len_, results);
            sink.store(g, count, results);
        }
    }

private:
    HighPass hp_;
    SuperSmoother ss_;
    SquareSum sum_sq_;  // squares of the last rms_len smoothed values
    double rms_len_;
    double held_;  // 1 where the window holds the bar's own square
};

}  // namespace lumenfold::core
