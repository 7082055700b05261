// Accumulation/distribution oscillator: fast minus slow exponential average of
// the A/D line, both seeded with the simple mean of their first `period` inputs
// and stepped with a fused multiply-add. NaN until both averages are seeded
// (first value at bar max(fast, slow) - 1); a period of 0 gives NaN throughout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/classic/ad.hpp"
#include "lumenfold/core/classic/talib_step.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/talib.hpp"

namespace lumenfold::core {

class ADOSC {
public:
    // The periods are used in the order given, not sorted.
    ADOSC(std::uint64_t fast, std::uint64_t slow) : fast_ema_(fast), slow_ema_(slow), fast_(fast), slow_(slow) {}

    double next(double high, double low, double close, double volume) noexcept {
        stepped_ = true;
        ad_ = ad_step(ad_, high, low, close, volume);
        // Both averages step on every bar, also while the other is warming up.
        const double fast = fast_ema_.next(ad_);
        const double slow = slow_ema_.next(ad_);
        if (std::isnan(fast) || std::isnan(slow)) return kNaN;
        return fast - slow;
    }

    std::uint64_t fast() const noexcept { return fast_; }
    std::uint64_t slow() const noexcept { return slow_; }

    bool batch_ready() const noexcept { return !stepped_; }

    // Batch form: the bars stepped until both averages are seeded, then the
    // A/D line and both steps in one loop, their state held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close, const S& volume) {
        const std::size_t n = std::min({high.size(), low.size(), close.size(), volume.size()});
        double taken = kNaN;  // the last A/D value both averages took
        std::size_t i = 0;
        for (; i < n && (std::isnan(fast_ema_.value()) || std::isnan(slow_ema_.value())); ++i) {
            out.put(i, next(high[i], low[i], close[i], volume[i]));
            if (!std::isnan(ad_)) taken = ad_;
        }
        if (i == n) return;
        const double kf = 2.0 / (to_f64(fast_) + 1.0), ks = 2.0 / (to_f64(slow_) + 1.0);
        double vf = fast_ema_.value(), vs = slow_ema_.value(), in_f = taken, in_s = taken, ad = ad_;
        for (; i < n; ++i) {
            ad = ad_step(ad, high[i], low[i], close[i], volume[i]);
            if (std::isnan(ad)) [[unlikely]] {
                out.put(i, kNaN);
                continue;
            }
            const double f = talib_ema_step(kf, vf, in_f, ad);
            const double s = talib_ema_step(ks, vs, in_s, ad);
            out.put(i, std::isnan(f) || std::isnan(s) ? kNaN : f - s);
        }
    }

private:
    TalibEma fast_ema_;
    TalibEma slow_ema_;
    std::uint64_t fast_;
    std::uint64_t slow_;
    double ad_ = 0.0;
    bool stepped_ = false;
};

}  // namespace lumenfold::core
