// Instantaneous trendline: each bar measures the dominant cycle with a Hilbert
// homodyne discriminator, smooths it, averages the most recent prices over one
// cycle length and smooths that average with a four-bar weighted mean.
// Bars 1 to 6 only fill the price history and price smoother; the Hilbert
// stages run from bar 7; the output is the input itself through bar 11.
// A NaN that reaches the discriminator makes the period NaN for good; the
// cycle length is then 0 and the trendline decays to 0. The average of a cycle
// length of equal prices is that price, so a constant series gives itself on
// every bar, and so does a halt once its last 53 prices are equal.
#pragma once

#include <cstdint>

#include "lumenfold/core/cycles/homodyne_discriminator.hpp"
#include "lumenfold/core/filters/hilbert_transform.hpp"
#include "lumenfold/core/filters/homodyne.hpp"
#include "lumenfold/core/framework/num.hpp"

namespace lumenfold::core {

class InstantaneousTrendline {
public:
    static constexpr std::uint64_t kHistory = 50;

    InstantaneousTrendline() = default;

    double next(double x) noexcept {
        const std::uint64_t n = ++count_;
        // The prices newest first from prices_[newest_]: each is held twice,
        // kHistory apart, so that the last kHistory are in a row.
        newest_ = newest_ == 0 ? kHistory - 1 : newest_ - 1;
        prices_[newest_] = x;
        prices_[newest_ + kHistory] = x;
        // The bar from which every input equals x (a NaN equals nothing).
        if (!(x == prices_[newest_ + 1])) run_from_ = n;
        // The discriminator's own warm-up matches this one: it measures from bar 7.
        const double period = discriminator_.next(x);
        if (n < 7) return x;
        smooth_period_ = smooth_cycle_period(smooth_period_, period);

        const std::uint64_t dc = cycle_length(smooth_period_ + 0.5);
        double t = 0.0;
        if (dc != 0) {
            // Indices past the stored history are skipped.
            const std::uint64_t held = dc < kHistory ? dc : kHistory;
            // The mean of dc equal prices (inputs, not NaN) is their value.
            if (held == dc && n - run_from_ >= dc - 1 && x == x) [[unlikely]]
                return finish(n, x, x);
            const double* p = prices_ + newest_;
            double s = 0.0;
            for (std::uint64_t i = 0; i < held; ++i) s = s + p[i];
            t = s / to_f64(dc);
        }
        return finish(n, x, t);
    }

    // Measured and smoothed cycle period, in bars (6 before bar 7).
    double period() const noexcept { return discriminator_.period(); }
    double smooth_period() const noexcept { return smooth_period_; }

    // Saturating truncation toward zero: negative and NaN give 0, values past
    // the u64 range give its maximum.
    static std::uint64_t cycle_length(double v) noexcept { return saturating_u64(v); }

private:
    // The trendline from the cycle-length average t of bar n (input x).
    double finish(std::uint64_t n, double x, double t) noexcept {
        const double trendline = trendline_smoother_.next(t);
        return n < 12 ? x : trendline;
    }

    double prices_[2 * kHistory] = {};  // the last 50 inputs (zeros before the first), twice
    std::uint64_t newest_ = 0;          // the newest's index in prices_
    std::uint64_t run_from_ = 1;        // the first bar of the run of inputs equal to the newest
    HomodyneDiscriminator discriminator_;
    double smooth_period_ = 6.0;
    std::uint64_t count_ = 0;
    EhlersWma4 trendline_smoother_;
};

}  // namespace lumenfold::core
