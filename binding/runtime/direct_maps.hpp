// Maps (map_bars) computed straight from serialized inputs into the
// serialized result: the same lanes as the core's kernels (written once over
// their inputs and outputs), reading and writing big-endian bytes as they go,
// so that the cheapest maps and the recursions need no pass of their own to
// convert. map_bars finds these by argument-dependent lookup for the wire
// sink and series.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumenfold/core/channels/fractals.hpp"
#include "lumenfold/core/channels/pivot_points.hpp"
#include "lumenfold/core/classic/atr.hpp"
#include "lumenfold/core/classic/cci.hpp"
#include "lumenfold/core/classic/kama.hpp"
#include "lumenfold/core/classic/mom.hpp"
#include "lumenfold/core/classic/obv.hpp"
#include "lumenfold/core/classic/rsi.hpp"
#include "lumenfold/core/classic/sar.hpp"
#include "lumenfold/core/classic/willr.hpp"
#include "lumenfold/core/framework/lanes.hpp"
#include "lumenfold/core/oscillators/oc_price_rsi.hpp"
#include "wire.hpp"

namespace lumenfold::ffi {

// The lanes of each map over big-endian bytes; inputs hold count + history
// doubles, outputs count results.
bool direct_any_nan(const std::uint8_t* x, std::size_t n) noexcept;
// The header's comment holds here: each input points history bars before the first bar computed,
// and out receives count results.
void direct_lag_changes(const std::uint8_t* x, std::size_t count, std::size_t lag, bool rate,
                        std::uint8_t* out) noexcept;
void direct_pivot_levels(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close,
                         std::size_t count, std::uint8_t* out) noexcept;
void direct_fractal_flags(const std::uint8_t* high, const std::uint8_t* low, std::size_t count,
                          std::uint8_t* out) noexcept;
double direct_running_means(const std::uint8_t* x, std::size_t count, std::size_t lag, double den, double sum,
                            std::uint8_t* out) noexcept;
void direct_rsi(const std::uint8_t* x, std::size_t count, double period, double period_less1, double* averages,
                std::uint8_t* out) noexcept;
void direct_mid_rsi(const std::uint8_t* close, const std::uint8_t* open, std::size_t count, double period,
                    double period_less1, double* averages, std::uint8_t* out) noexcept;
void direct_weighted_means(const double* x, std::size_t count, std::size_t period, const double* weights,
                           bool newest_first, double den, std::uint8_t* out) noexcept;
void direct_weighted_means_flat(const double* x, std::size_t count, std::size_t period, const double* weights,
                                bool newest_first, double den, std::uint8_t* out) noexcept;
void direct_willr(const double* high, const double* low, const double* close, std::size_t count,
                  std::size_t period, std::uint8_t* out) noexcept;
void direct_atr(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close, std::size_t count,
                double alpha, double one_minus_alpha, core::lanes::AtrState* state, std::uint8_t* out) noexcept;
double direct_obv(const std::uint8_t* price, const std::uint8_t* volume, std::size_t count, double total,
                  std::uint8_t* out) noexcept;
void direct_cci(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close, std::size_t count,
                std::size_t period, core::lanes::CciState* state, double* work, std::uint8_t* out) noexcept;
double direct_kama(const std::uint8_t* x, std::size_t count, std::size_t period, double slow, double spread,
                   double value, double* work, std::uint8_t* out) noexcept;
void direct_sar(const std::uint8_t* high, const std::uint8_t* low, std::size_t count, double acceleration,
                double maximum, core::lanes::SarState* state, std::uint8_t* out) noexcept;

// size() counts doubles, not bytes, matching the n that direct_any_nan expects.
inline bool direct_has_nan(const WireSeries& x) { return direct_any_nan(x.bytes(), x.size()); }

// Pattern shared by the overloads below: bar begin is the first computed, and its history bars
// before it are read as lookback, so the input pointer is offset by (begin − history)·8; for
// history 3, begin 10 and 25 bars, input starts at byte 56 (bar 7) and bars 10 to 24 are written.
// This requires begin ≥ history.
template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::LagChangeMap& map, const WireSeries& x) {
    // No bars left to compute; returning here also keeps x.size() − begin from wrapping.
    if (begin >= x.size()) return;
    // out.at(begin) is the output slot of bar begin, so the count results land in bars begin to
    // the end.
    direct_lag_changes(x.bytes() + (begin - history) * 8, x.size() - begin, map.lag, map.rate, out.at(begin));
}

template <class K>
void direct_map(const WireOutputs<K, core::PivotPointsOutput>& out, std::size_t history, std::size_t begin,
                const core::lanes::PivotLevelMap&, const WireSeries& high, const WireSeries& low,
                const WireSeries& close) {
    // direct_pivot_levels writes five doubles per bar straight into out.at(begin), so the output
    // layout has to be exactly those records.
    static_assert(K::template native_layout<core::PivotPointsOutput>(), "records of five doubles");
    // The shortest series bounds the bars, so none of the three is read past its end.
    const std::size_t n = std::min({high.size(), low.size(), close.size()});
    if (begin >= n) return;
    // One byte offset serves all three series, since each has 8 bytes per bar.
    const std::size_t from = (begin - history) * 8;
    direct_pivot_levels(high.bytes() + from, low.bytes() + from, close.bytes() + from, n - begin, out.at(begin));
}

template <class K>
void direct_map(const WireOutputs<K, core::FractalsOutput>& out, std::size_t history, std::size_t begin,
                const core::lanes::FractalFlagMap&, const WireSeries& high, const WireSeries& low) {
    // direct_fractal_flags writes two bytes per bar, so out's record size must be two or
    // out.at(begin) would step at another stride.
    static_assert(K::kBytes == 2, "records of two flags");
    // As for the pivots, the shorter series bounds the bars.
    const std::size_t n = std::min(high.size(), low.size());
    if (begin >= n) return;
    // Both series start history bars before begin, at the same offset.
    direct_fractal_flags(high.bytes() + (begin - history) * 8, low.bytes() + (begin - history) * 8, n - begin,
                         out.at(begin));
}

// direct_running_means returns the updated sum, which is stored back into *map.sum so a later call
// continues it.
template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::RunningMeanMap& map, const WireSeries& x) {
    if (begin >= x.size()) return;
    *map.sum = direct_running_means(x.bytes() + (begin - history) * 8, x.size() - begin, map.lag, map.den, *map.sum,
                                    out.at(begin));
}

// The period values and averages pass through unchanged; averages carries the recursion between
// calls.
template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::RsiMap& map, const WireSeries& x) {
    if (begin >= x.size()) return;
    direct_rsi(x.bytes() + (begin - history) * 8, x.size() - begin, map.period, map.period_less1, map.averages,
               out.at(begin));
}

// The RSI of the mid prices, each bar's read from the two series as the
// recursion takes it.
template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::RsiMap& map, const core::OCPriceRSI::MidPrices<WireSeries, WireSeries>& x) {
    // x.size() is the size of the mid-price pair, which bounds the bars as for the other pair
    // overloads.
    if (begin >= x.size()) return;
    // close and open share one offset, being aligned bar for bar.
    const std::size_t from = (begin - history) * 8;
    direct_mid_rsi(x.close.bytes() + from, x.open.bytes() + from, x.size() - begin, map.period, map.period_less1,
                   map.averages, out.at(begin));
}

// Each input is read `period` times: from plain chunks, the means written
// straight into the result.
template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::WeightedMeanMap& map, const WireSeries& x) {
    // each_chunk hands plain double chunks; first is the chunk's first bar, count its bars, and
    // values starts history bars earlier (ALMA passes a history of period − 1).
    core::lanes::each_chunk(history, begin, [&](std::size_t first, std::size_t count, const double* values) {
        // The flat kernel handles flat windows itself, so it is used only when they matter and the
        // window has at least two values.
        if (map.flat_means && map.period >= 2) {
            direct_weighted_means_flat(values, count, map.period, map.weights, map.newest_first, map.den,
                                       out.at(first));
            // Nothing to patch: the flat kernel already wrote every bar of the chunk.
            return;
        }
        // Plain weighted means for every bar of the chunk, before any patch.
        direct_weighted_means(values, count, map.period, map.weights, map.newest_first, map.den, out.at(first));
        // Reached with flat_means only when period < 2; each window of equal inputs then gets its
        // input rewritten exactly, as next() returns it.
        if (map.flat_means) {
            // run seeds the scan with the equal run already present in the history before the
            // chunk's first window; below period 2 there is no such history, so it starts at 0.
            std::size_t run = map.period >= 2 ? core::lanes::run_ending_at(values, map.period - 2, 0) : 0;
            // Each reported k is a chunk-relative bar whose window is flat, so the put goes to bar
            // first + k and overwrites the mean written above.
            core::lanes::each_flat_window(values, map.period - 1, count, map.period, run,
                                          [&](std::size_t k, double v) { out.put(first + k, v); });
        }
    }, x);
}

// Each input is read `period` times: from plain chunks, the outputs written
// straight into the result.
template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::WillrMap& map, const WireSeries& high, const WireSeries& low,
                const WireSeries& close) {
    // Williams %R reads whole windows, so it works from plain chunks of the three series rather
    // than from the wire bytes.
    core::lanes::each_chunk(history, begin, [&](std::size_t first, std::size_t count, const double* h, const double* l,
                                                const double* c) {
        // out.at(first) places the chunk's count results at its first bar.
        direct_willr(h, l, c, count, map.period, out.at(first));
    }, high, low, close);
}

template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::AtrMap& map, const WireSeries& high, const WireSeries& low,
                const WireSeries& close) {
    // The shortest of the three series bounds the bars.
    const std::size_t n = std::min({high.size(), low.size(), close.size()});
    if (begin >= n) return;
    const std::size_t from = (begin - history) * 8;
    // map.state is handed on as a pointer, so the ATR recursion continues from whatever the
    // previous call left in it.
    direct_atr(high.bytes() + from, low.bytes() + from, close.bytes() + from, n - begin, map.alpha,
               map.one_minus_alpha, map.state, out.at(begin));
}

template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::ObvMap& map, const WireSeries& price, const WireSeries& volume) {
    // The shorter of price and volume bounds the bars.
    const std::size_t n = std::min(price.size(), volume.size());
    if (begin >= n) return;
    // The returned total is stored back into *map.total for the next call.
    const std::size_t from = (begin - history) * 8;
    *map.total = direct_obv(price.bytes() + from, volume.bytes() + from, n - begin, *map.total, out.at(begin));
}

template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::CciMap& map, const WireSeries& high, const WireSeries& low,
                const WireSeries& close) {
    // The shortest of the three series bounds the bars.
    const std::size_t n = std::min({high.size(), low.size(), close.size()});
    if (begin >= n) return;
    const std::size_t from = (begin - history) * 8;
    // map.state and map.work pass through; the state carries the recursion between calls.
    direct_cci(high.bytes() + from, low.bytes() + from, close.bytes() + from, n - begin, map.period, map.state,
               map.work, out.at(begin));
}

template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::KamaMap& map, const WireSeries& x) {
    // The returned average is stored back into *map.value, so a later call resumes from it.
    if (begin >= x.size()) return;
    *map.value = direct_kama(x.bytes() + (begin - history) * 8, x.size() - begin, map.period, map.slow, map.spread,
                             *map.value, map.work, out.at(begin));
}

template <class K>
void direct_map(const WireOutputs<K, double>& out, std::size_t history, std::size_t begin,
                const core::lanes::SarMap& map, const WireSeries& high, const WireSeries& low) {
    // The shorter of high and low bounds the bars.
    const std::size_t n = std::min(high.size(), low.size());
    if (begin >= n) return;
    const std::size_t from = (begin - history) * 8;
    // map.state carries the SAR recursion across calls; acceleration and maximum pass through
    // unchanged.
    direct_sar(high.bytes() + from, low.bytes() + from, n - begin, map.acceleration, map.maximum, map.state,
               out.at(begin));
}

}  // namespace lumenfold::ffi
