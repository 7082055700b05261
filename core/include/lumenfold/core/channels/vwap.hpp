// Anchored volume-weighted average price: price·volume and volume summed since
// the last bar flagged as an anchor (from the first bar when none is), the
// output their ratio; an anchor bar restarts both sums with its own values. 0
// while the summed volume is exactly 0, so there is no warm-up placeholder; a
// NaN stays in the sums until the next anchor. Where two or more bars since the
// anchor all have one price, the output is that price (not the ratio's
// rounding of it), while the summed volume is not 0.
#pragma once

#include <cstdint>

namespace lumenfold::core {

class AnchoredVWAP {
public:
    double next(double price, double volume, bool anchor) noexcept {
        const double pv = price * volume;
        if (anchor) {
            cum_pv_ = pv;
            cum_volume_ = volume;
        } else {
            cum_pv_ = pv + cum_pv_;
            cum_volume_ = volume + cum_volume_;
        }
        // Without branches: anchors come at random.
        const bool restart = anchor || equal_ == 3;
        const bool same = equal_ != 0 && price == price_;
        equal_ = static_cast<std::uint8_t>(restart ? 1 : (same ? 2 : 0));
        price_ = restart ? price : price_;
        if (cum_volume_ == 0.0) return 0.0;
        const double vwap = cum_pv_ / cum_volume_;
        // One price since the anchor, over two bars or more (a bar alone keeps
        // the ratio's rounding), and sums that are not NaN.
        if (equal_ == 2) [[unlikely]]
            return vwap == vwap ? price_ : vwap;
        return vwap;
    }

private:
    double cum_pv_ = 0.0;
    double cum_volume_ = 0.0;
    double price_ = 0.0;      // the price of the anchor bar
    // Bars since the anchor all at price_: 1, 2 for two or more; 0 otherwise;
    // 3 before the first bar.
    std::uint8_t equal_ = 3;
};

}  // namespace lumenfold::core
