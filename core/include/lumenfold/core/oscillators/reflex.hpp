// Reflex: like Trendflex, but each of the `length` older smoothed values is
// measured against the straight line from the value `length` bars back to the
// newest one, so the linear trend over the window drops out (see
// FlexOscillator). Bars 1 to `length` return 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/filters/two_pole.hpp"
#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/oscillators/flex.hpp"

namespace lumenfold::core::lanes {

// Reflex's measure of the bars whose smoothed values are f[length + k], f[j]
// being the smoothed value of bar j - length (k < count): with filt =
// f[length + k] and slope = (f[k] - filt) / length, the sum over i from 1 to
// length of ((filt + slope·i) - f[length + k - i]), divided by length.
extern const Kernel<void(const double* f, std::size_t count, std::size_t length, double* out)> reflex_sums;

// out[k] = s[k] / sqrt(ms[k]) where ms[k] > 0, else 0.
extern const Kernel<void(const double* s, const double* ms, std::size_t count, double* out)> flex_outputs;

}  // namespace lumenfold::core::lanes

namespace lumenfold::core {

struct ReflexSum {
    static double of(const RingBuffer& w, std::uint64_t n) noexcept {
        const double filt = w[0];
        const double slope = (w[n] - filt) / to_f64(n);
        double sum = 0.0;
        for (std::uint64_t i = 1; i <= n; ++i) sum = sum + ((filt + slope * to_f64(i)) - w[i]);
        return sum;
    }
};

class Reflex : public FlexOscillator<ReflexSum> {
public:
    using FlexOscillator::FlexOscillator;

    bool batch_ready() const noexcept { return window_.len() == 0; }

    // Batch form: the bars before the first full window stepped, then chunk
    // by chunk: the smoother bar by bar, the sums of distances of the chunk's
    // bars in SIMD lanes (each bar's window read from the smoothed values),
    // the mean square bar by bar, and the outputs in lanes.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t length = static_cast<std::size_t>(length_);
        // Length 0 reads no window: stepped.
        const std::size_t steady = length == 0 ? n : std::min(n, std::max<std::size_t>(length + 1, 3));
        for (std::size_t i = 0; i < steady; ++i) out.put(i, next(x[i]));
        if (steady == n) return;
        const O sink = out;
        const S xs = x;
        SuperSmootherRecursion ss = ss_.recursion();
        double ms = ms_;
        constexpr std::size_t kGroup = 512;
        // smoothed[length + j]: the smoothed value of the group's bar j;
        // smoothed[length - i]: that of the bar i bars before the group.
        std::vector<double> smoothed(length + kGroup + lanes::kPad);
        std::vector<double> sums(kGroup + lanes::kPad);
        std::vector<double> squares(kGroup + lanes::kPad);
        for (std::size_t i = 1; i <= length; ++i) smoothed[length - i] = window_[i - 1];
        for (std::size_t g = steady; g < n; g += kGroup) {
            const std::size_t count = std::min(kGroup, n - g);
            double* const f = smoothed.data() + length;
            for (std::size_t j = 0; j < count; ++j) {
                const double v = xs[g + j];
                const double y = ss.value(v);
                ss.store(v, y);
                f[j] = y;
            }
            lanes::reflex_sums(smoothed.data(), count, length, sums.data());
            for (std::size_t j = 0; j < count; ++j) {
                const double s = sums[j];
                ms = ms * 0.96 + s * (s * 0.04);
                squares[j] = ms;
            }
            lanes::flex_outputs(sums.data(), squares.data(), count, sums.data());
            sink.store(g, count, sums.data());
            // The last `length` smoothed values, for the next group's windows.
            std::copy(f + count - length, f + count, smoothed.data());
        }
    }
};

}  // namespace lumenfold::core
