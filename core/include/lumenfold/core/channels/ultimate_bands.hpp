// Ultimate bands: the ultimate smoother (period `length`) of the price as the
// middle line, with bands at ± num_sds times the root mean square of the
// price's distance from it over the last `length` bars (a partial window at the
// start: the mean is over the residuals held). The smoother passes the first
// three inputs through, so those bars give (x, x, x), and fed a constant it
// reaches it exactly. A window of zero residuals sums to 0, whatever the
// running sum has kept of the residuals before it; the sum is read at least as
// large as the newest square. A sum of squares that is not positive (0,
// negative through rounding, or NaN) gives zero width; the running sum never
// forgets a NaN, so after a NaN or infinite input the bands stay on the
// middle.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "lumenfold/core/channels/band_output.hpp"
#include "lumenfold/core/filters/ultimate_smoother.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"

namespace lumenfold::core {

class UltimateBands {
public:
    UltimateBands(std::uint64_t length, double num_sds)
        : residuals_(length), smoother_(length), num_sds_(num_sds), length_(length) {}

    BandOutput next(double x) noexcept {
        const double middle = smoother_.next(x);
        const double r = x - middle;
        const double q = r * r;
        sum_sq_ = q + sum_sq_;
        residuals_.push(q);
        if (residuals_.len() > length_) sum_sq_ = sum_sq_ - residuals_.pop();
        const std::uint64_t n = residuals_.len();
        // A square is 0 only as +0, so its bits test it in one compare.
        const bool zero = std::bit_cast<std::uint64_t>(q) == 0;
        double rms;
        if (sum_sq_ > q && !zero) [[likely]] {
            zeros_.nonzero();
            rms = std::sqrt(sum_sq_ / to_f64(n));
        } else {
            rms = rare_rms(q, n, zero);
        }
        const double d = rms * num_sds_;
        return BandOutput{middle + d, middle, middle - d};
    }

private:
    // The root mean square where the newest square is 0 or the running sum
    // reads at most it. The sum is read at least the newest square (a window
    // that holds it sums to at least it); a sum not positive or NaN gives zero
    // width, and so does a window of zero residuals, whatever the running sum
    // has kept of the residuals before it.
    double rare_rms(double q, std::uint64_t n, bool zero) noexcept {
        bool zeros = false;
        if (zero) {
            zeros = zeros_.zero(n);
        } else {
            zeros_.nonzero();
        }
        const double s = max_num_abs(sum_sq_, q);
        const bool wide = (s > 0.0) && (sum_sq_ == sum_sq_) && !zeros;
        return wide ? std::sqrt(s / to_f64(n)) : 0.0;
    }

    RingBuffer residuals_;  // squared residuals of the last `length` bars
    UltimateSmoother smoother_;
    double num_sds_;
    std::uint64_t length_;
    double sum_sq_ = 0.0;
    ZeroRun zeros_;  // of the squared residuals
};

}  // namespace lumenfold::core
