// Accumulation/distribution oscillator: fast minus slow exponential average of
// the A/D line, both seeded with the simple mean of their first `period` inputs
// and stepped with a fused multiply-add. NaN until both averages are seeded
// (first value at bar max(fast, slow) - 1); a period of 0 gives NaN throughout.
// Equal values seed with their value, and where the A/D line repeats each
// average takes it once it no longer moves the average, so a long enough
// stretch of a constant line ends at 0.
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
    ADOSC(std::uint64_t fast, std::uint64_t slow)
        : fast_ema_(fast),
          slow_ema_(slow),
          fast_(fast),
          slow_(slow),
          kf_(2.0 / (to_f64(fast) + 1.0)),
          ks_(2.0 / (to_f64(slow) + 1.0)) {}

    double next(double high, double low, double close, double volume) noexcept {
        const double before = ad_;
        ad_ = ad_step(ad_, high, low, close, volume);
        if (!seeded_) [[unlikely]]
            return warm(ad_);
        if (std::isnan(ad_)) return kNaN;
        return steps(vf_, vs_, ad_, ad_ == before);
    }

    std::uint64_t fast() const noexcept { return fast_; }
    std::uint64_t slow() const noexcept { return slow_; }

    // The batch form runs the same steps from any state.
    bool batch_ready() const noexcept { return true; }

    // Batch form: the bars stepped until both averages are seeded, then the
    // A/D line and both steps in one loop, their state held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close, const S& volume) {
        const std::size_t n = std::min({high.size(), low.size(), close.size(), volume.size()});
        std::size_t i = 0;
        for (; i < n && !seeded_; ++i) out.put(i, next(high[i], low[i], close[i], volume[i]));
        double vf = vf_, vs = vs_, ad = ad_;
        for (; i < n; ++i) {
            const double before = ad;
            ad = ad_step(ad, high[i], low[i], close[i], volume[i]);
            out.put(i, std::isnan(ad) ? kNaN : steps(vf, vs, ad, ad == before));
        }
        vf_ = vf;
        vs_ = vs;
        ad_ = ad;
    }

private:
    // Both steps once seeded; the A/D line repeats where `repeated`.
    double steps(double& vf, double& vs, double ad, bool repeated) const noexcept {
        const double f = talib_ema_step(kf_, vf, ad, repeated);
        const double s = talib_ema_step(ks_, vs, ad, repeated);
        if (std::isnan(f) || std::isnan(s)) return kNaN;
        return f - s;
    }

    // Until both are seeded, the averages step as TalibEma (a NaN line
    // skipped); from then on the state is held here.
    double warm(double ad) noexcept {
        const double f = fast_ema_.next(ad);
        const double s = slow_ema_.next(ad);
        if (std::isnan(f) || std::isnan(s)) return kNaN;
        seeded_ = true;
        vf_ = f;
        vs_ = s;
        return f - s;
    }

    TalibEma fast_ema_;
    TalibEma slow_ema_;
    std::uint64_t fast_;
    std::uint64_t slow_;
    double kf_;
    double ks_;
    double ad_ = 0.0;
    bool seeded_ = false;
    double vf_ = 0.0;
    double vs_ = 0.0;
};

}  // namespace lumenfold::core
