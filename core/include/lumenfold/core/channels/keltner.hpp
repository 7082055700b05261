// Keltner channel: an exponential average of the typical price
// ((high + low) + close)/3 over `ema_period`, seeded by the first bar, with
// bands at ± multiplier·ATR (the exponential ATR of `atr_period`). No warm-up
// placeholder: bar 1 gives the typical price ± (high - low)·multiplier. A bar
// whose high, low and close are equal has that price as its typical price,
// and the average keeps a typical price equal to it and reaches a repeated
// one, so a flat market's middle line is its price.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/channels/band_output.hpp"
#include "lumenfold/core/channels/true_ranges.hpp"
#include "lumenfold/core/classic/atr.hpp"
#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/smoothing.hpp"

namespace lumenfold::core {

namespace lanes {

// Keltner's steps over bars 1 .. count of high, low and close (index 0 the
// bar before them) into out[0 .. count): the typical price's EMA
// tp·k[0] + middle·k[1] and the ATR tr·k[2] + atr·k[3], each settled where
// its input repeats the one before (settle), and the bands at ± atr·k[4];
// state = {middle, typical price, atr, true range} of the bar before, left
// at the last bar's.
extern const Kernel<void(const double* high, const double* low, const double* close, std::size_t count, const double* k, double* state, BandOutput* out)> keltner_steps;

}  // namespace lanes

class KeltnerChannels {
public:
    KeltnerChannels(std::uint64_t ema_period, std::uint64_t atr_period, double multiplier)
        : centre_(ema_period), range_(atr_period), multiplier_(multiplier) {}

    // The mean of the bar's three prices; of three equal ones, that price.
    static double typical_price(double high, double low, double close) noexcept {
        if (high == low && low == close) [[unlikely]]
            return close;
        return ((high + low) + close) / 3.0;
    }

    BandOutput next(double high, double low, double close) noexcept {
        const double middle = centre_.next(typical_price(high, low, close));
        const double offset = range_.next(high, low, close) * multiplier_;
        return BandOutput{middle + offset, middle, middle - offset};
    }

    bool batch_ready() const noexcept { return centre_.batch_ready() && range_.batch_ready(); }

    // Batch form: the first bar stepped, then chunk by chunk the true ranges
    // and typical prices in SIMD lanes and the two averages bar by bar
    // (lanes::keltner_steps).
    template <class O, Series S>
    void batch(const O& out, const S& high, const S& low, const S& close) {
        const std::size_t n = std::min({high.size(), low.size(), close.size()});
        if (n == 0) return;
        const double h0 = high[0], l0 = low[0], c0 = close[0];
        out.put(0, next(h0, l0, c0));
        const double ema_alpha = centre_.alpha(), atr_alpha = range_.alpha();
        const double k[5] = {ema_alpha, 1.0 - ema_alpha, atr_alpha, 1.0 - atr_alpha, multiplier_};
        const double tp0 = typical_price(h0, l0, c0);
        double state[4] = {tp0, tp0, h0 - l0, h0 - l0};
        std::vector<BandOutput> bands;
        lanes::each_chunk(1, 1, [&](std::size_t first, std::size_t count, const double* h, const double* l,
                                    const double* c) {
            bands.resize(count);
            lanes::keltner_steps(h, l, c, count, k, state, bands.data());
            out.store(first, count, bands.data());
        }, high, low, close);
    }

private:
    EMA centre_;
    ATR range_;
    double multiplier_;
};

}  // namespace lumenfold::core
