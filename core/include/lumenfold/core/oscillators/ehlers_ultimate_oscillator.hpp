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
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/running_window_sum.hpp"
#include "lumenfold/core/framework/series.hpp"

#if defined(__SSE2__) && !defined(LUMENFOLD_PORTABLE_BLENDS)
#include <emmintrin.h>
#endif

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
    // then the steps of `next` two bars at a time: the high-passes'
    // recursions and the window (FullSquareSum) bar by bar, and the pair's
    // outputs, a division, a square root and a division, in the two halves
    // of one register (scaled_pair), where the divider works beside the
    // recursions' chains.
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
        const double len = to_f64(kRmsLength);
        // The signal and the sum read for input v.
        const auto step = [&](double v, double& signal, double& sum) {
            const double w = wide.value(v);
            wide.store(v, w);
            const double e = edge.value(v);
            edge.store(v, e);
            signal = w - e;
            sum = sum_sq.push(signal * signal);
        };
        constexpr std::size_t kGroup = 256;
        alignas(64) double results[kGroup];
        for (std::size_t g = steady; g < n; g += kGroup) {
            const std::size_t count = std::min(kGroup, n - g);
            std::size_t k = 0;
            for (; k + 2 <= count; k += 2) {
                double s0, m0, s1, m1;
                step(xs[g + k], s0, m0);
                step(xs[g + k + 1], s1, m1);
                scaled_pair(s0, s1, m0, m1, len, results + k);
            }
            if (k < count) {
                double s0, m0;
                step(xs[g + k], s0, m0);
                const double rms = std::sqrt(std::max(m0, s0 * s0) / len);
                results[k] = rms > 1e-10 ? s0 / rms : 0.0;
            }
            sink.store(g, count, results);
        }
    }

private:
    // next's outputs for two bars with signals a and b and sums read sa and
    // sb: with rms = sqrt(std::max(sum, signal²) / len), signal / rms where
    // rms > 1e-10, else 0; out[0] for a, out[1] for b.
    static void scaled_pair(double a, double b, double sa, double sb, double len, double* out) noexcept {
#if defined(__SSE2__) && !defined(LUMENFOLD_PORTABLE_BLENDS)
        const __m128d v = _mm_set_pd(b, a);
        const __m128d s = _mm_set_pd(sb, sa);
        const __m128d sq = _mm_mul_pd(v, v);
        // std::max(s, sq): sq where s < sq, else s (a NaN s kept).
        const __m128d below = _mm_cmplt_pd(s, sq);
        const __m128d m = _mm_or_pd(_mm_and_pd(below, sq), _mm_andnot_pd(below, s));
        const __m128d rms = _mm_sqrt_pd(_mm_div_pd(m, _mm_set1_pd(len)));
        const __m128d q = _mm_div_pd(v, rms);
        _mm_storeu_pd(out, _mm_and_pd(_mm_cmpgt_pd(rms, _mm_set1_pd(1e-10)), q));
#else
        const double ra = std::sqrt(std::max(sa, a * a) / len);
        const double rb = std::sqrt(std::max(sb, b * b) / len);
        out[0] = ra > 1e-10 ? a / ra : 0.0;
        out[1] = rb > 1e-10 ? b / rb : 0.0;
#endif
    }

    HighPass wide_;
    HighPass edge_;
    SquareSum sum_sq_;  // squares of the last 100 signal values
};

}  // namespace lumenfold::core
