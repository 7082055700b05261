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

#include <cmath>
#include <cstdint>
#include <limits>

#include "lumenfold/core/framework/flat.hpp"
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

private:
    EMA price_ema_;
    // Plain: once the price average has reached a halt's price, ci is 0
    // whatever the deviation's average is.
    PlainEma deviation_ema_;
    EMA index_ema_;
    PlainMean signal_;  // running sum over the last n3 values of wt1
    std::uint64_t zeros_needed_;  // n3 (none for n3 0, which gives NaN)
    ZeroRun zeros_;               // of wt1
};

}  // namespace lumenfold::core
