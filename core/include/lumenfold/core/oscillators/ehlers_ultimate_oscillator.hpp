// Ultimate oscillator: a two-pole high-pass of period bandwidth·band_edge
// minus one of period band_edge keeps the cycles between the two cut-offs;
// the difference is divided by its root mean square over the last 100 bars
// (over the bars seen while fewer are held). Bars 1 to 3 give 0 (both
// high-passes are still 0); a root mean square of 1e-10 or less, or NaN,
// gives 0. The running sum of squares is read as at least the bar's own
// square, which the window holds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/filters/high_pass.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/running_window_sum.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core::lanes {

// The outputs of bars whose signals and running sums of squares over len
// squares are given: with m = std::max(sums[k], values[k]²) and
// rms = sqrt(m / len), out[k] = values[k] / rms where rms > 1e-10, else 0.
extern const Kernel<void(const double* values, const double* sums, std::size_t count, double len, double* out)> ultimate_oscillator_outputs;

}  // namespace lumenfold::core::lanes

namespace lumenfold::core {

class EhlersUltimateOscillator {
public:
    static constexpr std::uint64_t kRmsLength = 100;

    EhlersUltimateOscillator(std::uint64_t band_edge, double bandwidth)
        : wide_(wide_period(band_edge, bandwidth)), edge_(band_edge), sum_sq_(kRmsLength) {}

    // The wide high-pass period bandwidth·band_edge, truncated toward zero and
    // saturated (negative or NaN give 0, past the u64 range its maximum).
    static std::uint64_t wide_period(std::uint64_t band_edge, double bandwidth) noexcept {
        return saturating_u64(bandwidth * to_f64(band_edge));
    }

    double next(double x) noexcept {
        const double wide = wide_.next(x);
        const double signal = wide - edge_.next(x);
        const double square = signal * signal;
        // The window holds the bar's own square.
        const double sum = sum_sq_.push(square);
        const double rms = std::sqrt(std::max(sum, square) / to_f64(sum_sq_.len()));
        return rms > 1e-10 ? signal / rms : 0.0;
    }

    bool batch_ready() const noexcept { return sum_sq_.len() == 0; }

    // Batch form: the bars before the window of squares is full stepped,
    // then the steps of `next` in groups of bars: the high-passes'
    // recursions alone and the window in an array of its own (FullSquareSum)
    // bar by bar, then the outputs of the group, a division, a square root
    // and a division each, in lanes.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t steady = std::min<std::size_t>(n, kRmsLength);
        for (std::size_t i = 0; i < steady; ++i) out.put(i, next(x[i]));
        if (steady == n) return;
        const O sink = out;
        const S xs = x;
        HighPassRecursion wide = wide_.recursion();
        HighPassRecursion edge = edge_.recursion();
        FullSquareSum sum_sq(sum_sq_, kRmsLength);
        constexpr std::size_t kGroup = 256;
        alignas(64) double signals[kGroup];
        alignas(64) double sums[kGroup];
        alignas(64) double results[kGroup];
        for (std::size_t g = steady; g < n; g += kGroup) {
            const std::size_t count = std::min(kGroup, n - g);
            for (std::size_t k = 0; k < count; ++k) {
                const double v = xs[g + k];
                const double w = wide.value(v);
                wide.store(v, w);
                const double e = edge.value(v);
                edge.store(v, e);
                const double signal = w - e;
                signals[k] = signal;
                sums[k] = sum_sq.push(signal * signal);
            }
            lanes::ultimate_oscillator_outputs(signals, sums, count, to_f64(kRmsLength), results);
            sink.store(g, count, results);
        }
    }

private:
    HighPass wide_;
    HighPass edge_;
    SquareSum sum_sq_;  // squares of the last 100 signal values
};

}  // namespace lumenfold::core
