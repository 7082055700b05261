// Per-bar maps of the classic family, written over their inputs and outputs
// (see lane_ops-inl.h), compiled once per instruction set by each file that
// includes it.
#if defined(LUMENFOLD_CLASSIC_MAPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMENFOLD_CLASSIC_MAPS_INL_H_
#undef LUMENFOLD_CLASSIC_MAPS_INL_H_
#else
#define LUMENFOLD_CLASSIC_MAPS_INL_H_
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lumenfold/core/classic/atr.hpp"
#include "lumenfold/core/classic/cci.hpp"
#include "lumenfold/core/classic/kama.hpp"
#include "lumenfold/core/classic/obv.hpp"
#include "lumenfold/core/classic/sar.hpp"
#include "lumenfold/core/classic/willr.hpp"
#include "lumenfold/core/framework/num.hpp"

#include <hwy/highway.h>

#include "lumenfold/core/framework/lane_ops-inl.h"

HWY_BEFORE_NAMESPACE();
namespace lumenfold::core::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Changes over `lag` bars: out[k] = x[k + lag] - x[k], or with kRate
// ((x[k + lag] - x[k]) / x[k]) * 100, 0 where x[k] is 0.
template <bool kRate, class In, class Out>
void LagChangeLanes(In x, std::size_t count, std::size_t lag, Out out) {
    const D d;
    const V hundred = hn::Set(d, 100.0);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V old = x.Load(k);
            const V change = hn::Sub(x.Load(k + lag), old);
            if constexpr (kRate) {
                out.Store(hn::IfThenZeroElse(old == hn::Zero(d), hn::Mul(hn::Div(change, old), hundred)), k);
            } else {
                out.Store(change, k);
            }
        },
        [&](std::size_t k) {
            const double old = x.Get(k);
            const double change = x.Get(k + lag) - old;
            if constexpr (kRate) {
                out.Set(k, old == 0.0 ? 0.0 : (change / old) * 100.0);
            } else {
                out.Set(k, change);
            }
        });
}

// Williams %R of the bars whose windows are high[k .. k+p-1] and
// low[k .. k+p-1], close[k+p-1] their close, for k < count: the extremes
// folded from the oldest bar on, a value at least as extreme replacing the
// standing one (the inputs hold no NaN); ((highest - close) * -100) / range
// where the range is positive (-100 where a close at or above the lowest low
// rounds below it, as willr_of), else 0.
inline V WillrOutput(V highest, V lowest, V close) {
    const D d;
    const V range = hn::Sub(highest, lowest);
    const V r = hn::Div(hn::Mul(hn::Sub(highest, close), hn::Set(d, -100.0)), range);
    const V low_end = hn::Set(d, -100.0);
    const V within = hn::IfThenElse(hn::And(r < low_end, close >= lowest), low_end, r);
    return hn::IfThenElseZero(range > hn::Zero(d), within);
}

// Of an older extreme a and a newer value b, the newer where at least as
// extreme: the fold's step, which, taking the newest of equal extremes, gives
// the same value however a window's values are grouped.
template <bool kHighest, class VV>
inline VV NewerExtreme(VV a, VV b) {
    // b unless a is strictly more extreme, the inputs holding no NaN.
    if constexpr (kHighest) {
        return GreaterOr(a, b);
    } else {
        return LessOr(a, b);
    }
}

template <bool kHighest>
inline double NewerExtreme(double a, double b) {
    if constexpr (kHighest) {
        return b >= a ? b : a;
    } else {
        return b <= a ? b : a;
    }
}

// Windows from kWillrDoublingMin to kWillrDoublingMax long are folded by
// doubling (WillrDoubling); a shorter one folds faster value by value.
constexpr std::size_t kWillrDoublingMin = 8;
constexpr std::size_t kWillrDoublingMax = 64;

// The extremes of the n - width + 1 windows of `width` values of x (NaN-free)
// into e[0 .. n - width + 1), for width = 2^j: each level the extremes of
// windows twice as long as the level before, from two of its windows side by
// side. `spare` holds n values.
template <bool kHighest>
inline void DoubledExtremes(const double* x, std::size_t n, std::size_t width, double* e, double* spare) {
    const D d;
    // Levels alternate between e and spare so that the last lands in e.
    std::size_t levels = 0;
    for (std::size_t s = 1; s < width; s *= 2) ++levels;
    double* bufs[2] = {levels % 2 == 1 ? e : spare, levels % 2 == 1 ? spare : e};
    const double* from = x;
    std::size_t level = 0;
    for (std::size_t s = 1; s < width; s *= 2, ++level) {
        double* to = bufs[level % 2];
        const std::size_t m = n - 2 * s + 1;
        lane_groups(
            d, m,
            [&](std::size_t i) {
                hn::StoreU(NewerExtreme<kHighest>(hn::LoadU(d, from + i), hn::LoadU(d, from + i + s)), d, to + i);
            },
            [&](std::size_t i) { to[i] = NewerExtreme<kHighest>(from[i], from[i + s]); });
        from = to;
    }
}

// WillrLanes for kWillrDoublingMin <= p <= kWillrDoublingMax: block by block, the extremes of
// the windows of the largest power of two w <= p by doubling, then each
// window of p as the two of w that cover it, the older first. The extremes
// are the newest of equal ones either way, so the outputs are the fold's.
template <class Out>
void WillrDoubling(const double* high, const double* low, const double* close, std::size_t count, std::size_t p,
                   Out out) {
    constexpr std::size_t kBlock = 256;
    HWY_ALIGN double highs[kBlock + kWillrDoublingMax], lows[kBlock + kWillrDoublingMax];
    HWY_ALIGN double spare[kBlock + kWillrDoublingMax];
    const D d;
    std::size_t w = 1;
    while (2 * w <= p) w *= 2;
    const std::size_t back = p - w;
    for (std::size_t k0 = 0; k0 < count; k0 += kBlock) {
        const std::size_t b = std::min(kBlock, count - k0);
        const std::size_t n = b + p - 1;
        DoubledExtremes<true>(high + k0, n, w, highs, spare);
        DoubledExtremes<false>(low + k0, n, w, lows, spare);
        const double* c = close + k0 + p - 1;
        lane_groups(
            d, b,
            [&](std::size_t k) {
                const V hi = NewerExtreme<true>(hn::LoadU(d, highs + k), hn::LoadU(d, highs + k + back));
                const V lo = NewerExtreme<false>(hn::LoadU(d, lows + k), hn::LoadU(d, lows + k + back));
                out.Store(WillrOutput(hi, lo, hn::LoadU(d, c + k)), k0 + k);
            },
            [&](std::size_t k) {
                const double hi = NewerExtreme<true>(highs[k], highs[k + back]);
                const double lo = NewerExtreme<false>(lows[k], lows[k + back]);
                const double range = hi - lo;
                out.Set(k0 + k, range > 0.0 ? willr_of(hi, lo, c[k], range) : 0.0);
            });
    }
}

template <class Out>
void WillrLanes(const double* high, const double* low, const double* close, std::size_t count, std::size_t p,
                Out out) {
    if (p >= kWillrDoublingMin && p <= kWillrDoublingMax) {
        WillrDoubling(high, low, close, count, p, out);
        return;
    }
    const D d;
    const std::size_t L = hn::Lanes(d);
    std::size_t k = 0;
    for (; k + L <= count; k += L) {
        V hi = hn::LoadU(d, high + k), lo = hn::LoadU(d, low + k);
        for (std::size_t j = 1; j < p; ++j) {
            const V h = hn::LoadU(d, high + k + j), l = hn::LoadU(d, low + k + j);
            hi = NewerExtreme<true>(hi, h);
            lo = NewerExtreme<false>(lo, l);
        }
        out.Store(WillrOutput(hi, lo, hn::LoadU(d, close + k + p - 1)), k);
    }
    for (; k < count; ++k) {
        double hi = high[k], lo = low[k];
        for (std::size_t j = 1; j < p; ++j) {
            if (high[k + j] >= hi) hi = high[k + j];
            if (low[k + j] <= lo) lo = low[k + j];
        }
        const double range = hi - lo;
        out.Set(k, range > 0.0 ? willr_of(hi, lo, close[k + p - 1], range) : 0.0);
    }
}

// Squared smoothing constants of KAMA for the bars [from, to): `moves` holds
// the sizes of the changes, moves[j] = |x[j + 1] - x[j]|.
template <class DD, class VV>
inline VV KamaFactor(DD d, const double* x, const double* moves, std::size_t k, std::size_t p, VV slow, VV spread) {
    VV vol = hn::Zero(d);
    for (std::size_t i = p; i > 0; --i) vol = hn::Add(vol, hn::LoadU(d, moves + k + i - 1));
    const VV move = hn::Abs(hn::Sub(hn::LoadU(d, x + k + p), hn::LoadU(d, x + k)));
    const VV er = hn::IfThenZeroElse(vol == hn::Zero(d), hn::Div(move, vol));
    const VV sc = hn::Add(slow, hn::Mul(er, spread));
    return hn::Mul(sc, sc);
}

template <class DD>
inline void KamaFactors(DD d, const double* x, const double* moves, std::size_t from, std::size_t to, std::size_t p,
                        double slow, double spread, double* out) {
    const auto vslow = hn::Set(d, slow), vspread = hn::Set(d, spread);
    lane_groups(
        d, to - from,
        [&](std::size_t j) { hn::StoreU(KamaFactor(d, x, moves, from + j, p, vslow, vspread), d, out + from + j); },
        [&](std::size_t j) {
            const std::size_t k = from + j;
            double vol = 0.0;
            for (std::size_t i = p; i > 0; --i) vol = vol + moves[k + i - 1];
            const double er = vol == 0.0 ? 0.0 : std::fabs(x[k + p] - x[k]) / vol;
            const double sc = slow + er * spread;
            out[k] = sc * sc;
        });
}

// moves[j] = |x[j + 1] - x[j]| for j in [from, to).
template <class DD>
inline void AbsChanges(DD d, const double* x, std::size_t from, std::size_t to, double* moves) {
    lane_groups(
        d, to - from,
        [&](std::size_t j) {
            const double* at = x + from + j;
            hn::StoreU(hn::Abs(hn::Sub(hn::LoadU(d, at + 1), hn::LoadU(d, at))), d, moves + from + j);
        },
        [&](std::size_t j) { moves[from + j] = std::fabs(x[from + j + 1] - x[from + j]); });
}

// The n values of In x from index at (at >= 1) into v, and the sizes of
// their changes from the value before each, m[j] = |x[at + j] - x[at + j - 1]|,
// both read from x rather than from v just written (a load spanning two
// fresh stores waits until they are written); tells whether any of the moves
// is not positive: 0 where a value repeats the one before it, NaN where
// either is NaN or both are the same infinity, the only ways for two values
// to compare equal. A group without such a move holds no repeated value.
template <class DD, class In>
inline bool LoadChangesRepeat(DD d, In x, std::size_t at, std::size_t n, double* v, double* m) {
    auto positive = hn::FirstN(d, hn::Lanes(d));
    bool flat1 = false;
    lane_groups(
        d, n,
        [&](std::size_t j) {
            const auto value = x.Load(d, at + j);
            const auto move = hn::Abs(hn::Sub(value, x.Load(d, at + j - 1)));
            positive = hn::And(positive, hn::Gt(move, hn::Zero(d)));
            hn::StoreU(value, d, v + j);
            hn::StoreU(move, d, m + j);
        },
        [&](std::size_t j) {
            const double value = x.Get(at + j);
            const double move = std::fabs(value - x.Get(at + j - 1));
            flat1 = flat1 || !(move > 0.0);
            v[j] = value;
            m[j] = move;
        });
    return flat1 || !hn::AllTrue(d, positive);
}

// The average over count bars from `value`: value = value + (x[k] - value) *
// f[k], with kSettle settled where x[k] repeats x[k - 1] (settle,
// framework/flat.hpp), written to out at `at + k`; returns the last value.
// Without kSettle for a group where no input repeats, whose values settle
// leaves as they are: the recursion then runs its plain step alone. Not
// inlined, so that the average keeps a register of its own whatever the
// lanes work beside it needs.
template <bool kSettle, class Out>
HWY_NOINLINE double KamaSteps(const double* x, const double* f, std::size_t count, double value, Out out,
                              std::size_t at) {
    if constexpr (kSettle) {
        double before = x[-1];
        for (std::size_t k = 0; k < count; ++k) {
            const double xk = x[k];
            const double prev = apart(value);
            value = settle(value + (xk - value) * f[k], prev, xk, xk == before);
            before = xk;
            out.Set(at + k, value);
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            value = value + (x[k] - value) * f[k];
            out.Set(at + k, value);
        }
    }
    return value;
}

// KAMA of count bars from In x holding their inputs after the p before them
// (classic/kama.hpp, kama_run, with its work): each group's inputs loaded,
// the sizes of their changes computed and whether one may be a repeat noted
// two groups ahead of the average, their smoothing constants one group
// ahead, in lanes beside the average, which writes each value as it goes; so
// every load finds the values it reads written a group before, the inputs
// are read once and a chunk's arrays stay in the first-level cache. Returns
// the last value.
template <class In, class Out>
double KamaLanes(In x, std::size_t count, std::size_t p, double slow, double spread, double value, double* work,
                 Out out) {
    // Groups short enough for the lanes work of the next group to fit beside
    // the recursion in flight, long enough to amortise it.
    constexpr std::size_t kGroup = 16;
    const std::size_t chunk = kama_chunk(p);
    // v[j] is the input of bar first - p + j, m[j] = |v[j + 1] - v[j]|, f[k]
    // the squared constant of bar first + k.
    double* const v = work;
    double* const m = v + chunk + p + kPad;
    double* const f = m + chunk + p + kPad;
    // Whether an input of group q repeats the one before it, at q % 3: noted
    // for group q + 2 while the average runs over group q.
    bool repeats[3] = {false, false, false};
    for (std::size_t first = 0; first < count; first += chunk) {
        const std::size_t n = std::min(chunk, count - first);
        const std::size_t groups = (n + kGroup - 1) / kGroup;
        const auto load = [&](auto d, std::size_t q) {
            const std::size_t from = q * kGroup, to = std::min(from + kGroup, n);
            repeats[q % 3] = LoadChangesRepeat(d, x, first + p + from, to - from, v + p + from, m + p - 1 + from);
        };
        LoadInto(D(), x, first, p, v);
        AbsChanges(D(), v, 0, p - 1, m);
        load(D(), 0);
        pipelined_groups(
            n, kGroup,
            [&](auto d, std::size_t q) {
                const std::size_t from = q * kGroup, to = std::min(from + kGroup, n);
                KamaFactors(d, v, m, from, to, p, slow, spread, f);
                if (q + 1 < groups) load(d, q + 1);
            },
            [&](std::size_t q) {
                const std::size_t from = q * kGroup, size = std::min(kGroup, n - from);
                if (repeats[q % 3]) [[unlikely]] {
                    value = KamaSteps<true>(v + p + from, f + from, size, value, out, first + from);
                } else {
                    value = KamaSteps<false>(v + p + from, f + from, size, value, out, first + from);
                }
            },
            [](auto, std::size_t) {});
    }
    return value;
}

// (close + (low + high)) / 3 of the bars from .. from + n - 1 of In high, low
// and close into out[0 .. n).
template <class In>
inline void TypicalPriceLanes(In high, In low, In close, std::size_t from, std::size_t n, double* out) {
    const D d;
    const V three = hn::Set(d, 3.0);
    lane_groups(
        n,
        [&](std::size_t i) {
            const std::size_t k = from + i;
            hn::StoreU(hn::Div(hn::Add(close.Load(k), hn::Add(low.Load(k), high.Load(k))), three), d, out + i);
        },
        [&](std::size_t i) {
            const std::size_t k = from + i;
            out[i] = (close.Get(k) + (low.Get(k) + high.Get(k))) / 3.0;
        });
}

// CCI of the bars first .. first + count - 1 (first >= p - 1): tp[b - base]
// is bar b's typical price for every bar of their windows (and tp holds the
// bars up to first + count - 1), sums[j] the running sum of bar first + j;
// `tp`, `sums` and `out` are padded. Lanes take consecutive bars of one block
// of p bars (b / p equal): for bar t = kp + r, slot i holds bar kp + i when i
// <= r, else bar kp + i - p. So every slot's value is one of two values
// shared by all lanes.
inline void CciOutputs(const double* tp, std::size_t base, const double* sums, std::size_t first, std::size_t count,
                       std::size_t p, double* out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    const double pf = static_cast<double>(p);
    const V vpf = hn::Set(d, pf);
    const V bound = hn::Set(d, cci_bound(pf)), neg_bound = hn::Neg(bound);
    const V scale = hn::Set(d, 0.015);
    const V lane = hn::Iota(d, 0.0);
    const std::size_t last = first + count - 1;
    for (std::size_t j = 0; j < count;) {
        const std::size_t t = first + j;
        const std::size_t r = t % p;
        const std::size_t kp = t - r;
        const V mean = hn::Div(hn::LoadU(d, sums + j), vpf);
        V dev = hn::Zero(d);
        for (std::size_t i = 0; i <= r; ++i) dev = hn::Add(dev, hn::Abs(hn::Sub(hn::Set(d, tp[kp + i - base]), mean)));
        for (std::size_t i = r + 1; i < p; ++i) {
            // Lanes with i <= r + lane (beyond the group's bars: any value) take bar kp + i.
            const V newer = hn::Set(d, tp[std::min(kp + i, last) - base]);
            const V older = hn::Set(d, tp[kp + i - p - base]);
            const V slot = hn::IfThenElse(hn::Set(d, static_cast<double>(i - r)) <= lane, newer, older);
            dev = hn::Add(dev, hn::Abs(hn::Sub(slot, mean)));
        }
        const V md = hn::Div(dev, vpf);
        V cci = hn::Div(hn::Sub(hn::LoadU(d, tp + (t - base)), mean), hn::Mul(md, scale));
        cci = GreaterOr(neg_bound, LessOr(bound, cci));
        hn::StoreU(hn::IfThenElseZero(md > hn::Zero(d), cci), d, out + j);
        j += std::min({L, p - r, count - j});
    }
}

// 0 for the bars whose window of typical prices is flat.
struct CciFlat {
    double* p;
    void Set(std::size_t k, double) const { p[k] = 0.0; }
};

// CCI of count bars from In high, low and close holding their bars after the
// p - 1 before them (classic/cci.hpp, cci_run), chunk by chunk: the typical
// prices read straight from the inputs, the running sum bar by bar, the mean
// deviations and outputs in lanes, then 0 for the windows of equal typical
// prices.
template <class In, class Out>
void CciLanes(In high, In low, In close, std::size_t count, std::size_t p, CciState& state, double* work, Out out) {
    const std::size_t chunk = cci_chunk(p);
    const std::size_t most = std::min(chunk, count);
    // tp[0] is the typical price of the bar p bars before the chunk's first,
    // tp[1 + j] that of bar first - (p - 1) + j.
    double* const tp = work;
    double* const sums = tp + most + p + kPad;
    double* const results = sums + most + kPad;
    double sum = state.sum;
    for (std::size_t from = 0; from < count; from += chunk) {
        const std::size_t n = std::min(chunk, count - from);
        const std::size_t first = state.bar + from;
        tp[0] = state.leaving;
        TypicalPriceLanes(high, low, close, from, n + p - 1, tp + 1);
        if (first == p - 1) {
            for (std::size_t t = 0; t < p - 1; ++t) sum = sum + tp[t + 1];
        }
        for (std::size_t k = 0; k < n; ++k) {
            sum = first + k < p ? sum + tp[k + p] : sum + (tp[k + p] - tp[k]);
            sums[k] = sum;
        }
        CciOutputs(tp + 1, first - (p - 1), sums, first, n, p, results);
        // Bar first + k's window is tp[1 + k .. k + p].
        FlatWindowsByEnds(tp + 1, n, p, CciFlat{results});
        StoreFrom(results, n, out, from);
        state.leaving = tp[n];
    }
    state.bar += count;
    state.sum = sum;
}

// Wilder's RSI of count bars from In x holding their prices after the one
// before them (classic/rsi.hpp, rsi_run): the averages bar by bar, the RSI of
// each group of bars in lanes one group behind.
template <class In, class Out>
void RsiLanes(In x, std::size_t count, double pf, double pf_less1, double* averages, Out out) {
    constexpr std::size_t kGroup = 64;
    alignas(64) double gains[2][kGroup], losses[2][kGroup];
    double avg_gain = averages[0], avg_loss = averages[1], change_prev = averages[2];
    auto size = [&](std::size_t q) { return std::min(kGroup, count - q * kGroup); };
    pipelined_groups(
        count, kGroup, [](auto, std::size_t) {},
        [&](std::size_t q) {
            const std::size_t at = q * kGroup;
            double* g = gains[q % 2];
            double* l = losses[q % 2];
            for (std::size_t j = 0, m = size(q); j < m; ++j) {
                // max_num(change, 0.0) and the loss without a branch: a NaN or
                // zero change of either sign gains +0.
                const double change = x.Get(at + j + 1) - x.Get(at + j);
                const bool up = change > 0.0;
                const double gain = select(up, change, 0.0);
                const double loss = select(up, 0.0, -change);
                const bool still = change == 0.0 && change_prev == 0.0;
                change_prev = change;
                const double gain_prev = apart(avg_gain), loss_prev = apart(avg_loss);
                avg_gain = settle((gain + avg_gain * pf_less1) / pf, gain_prev, gain, still);
                avg_loss = settle((loss + pf_less1 * avg_loss) / pf, loss_prev, loss, still);
                g[j] = avg_gain;
                l[j] = avg_loss;
            }
        },
        [&](auto d, std::size_t q) {
            const double* g = gains[q % 2];
            const double* l = losses[q % 2];
            const std::size_t at = q * kGroup;
            const auto hundred = hn::Set(d, 100.0), one = hn::Set(d, 1.0);
            lane_groups(
                d, size(q),
                [&](std::size_t j) {
                    const auto gain = hn::LoadU(d, g + j), loss = hn::LoadU(d, l + j);
                    const auto rsi = hn::Sub(hundred, hn::Div(hundred, hn::Add(hn::Div(gain, loss), one)));
                    out.Store(hn::IfThenElse(loss == hn::Zero(d), hundred, rsi), at + j);
                },
                [&](std::size_t j) { out.Set(at + j, l[j] == 0.0 ? 100.0 : 100.0 - 100.0 / (g[j] / l[j] + 1.0)); });
        });
    averages[0] = avg_gain;
    averages[1] = avg_loss;
    averages[2] = change_prev;
}

// max_num_abs (framework/num.hpp) in lanes: b wins ties and against a NaN a; a NaN b
// loses.
template <class VV>
inline VV MaxNumAbs(VV a, VV b) { return hn::IfThenElse(hn::Or(b >= a, hn::IsNaN(a)), b, a); }

// true_range in lanes.
template <class VV>
inline VV TrueRange(VV high, VV low, VV prev_close) {
    return MaxNumAbs(MaxNumAbs(hn::Sub(high, low), hn::Abs(hn::Sub(high, prev_close))),
                     hn::Abs(hn::Sub(low, prev_close)));
}

// ATR of count bars from In high, low and close holding their bars after the
// one before them (classic/atr.hpp, atr_run): the true ranges of each group of
// bars in lanes one group ahead of the average.
template <class In, class Out>
void AtrLanes(In high, In low, In close, std::size_t count, double alpha, double one_minus_alpha, AtrState& state,
              Out out) {
    double value = state.value, range = state.range;
    terms_ahead(
        count, [&](auto d, std::size_t i) { return TrueRange(high.Load(d, i + 1), low.Load(d, i + 1), close.Load(d, i)); },
        [&](std::size_t i) { return true_range(high.Get(i + 1), low.Get(i + 1), close.Get(i)); },
        [&](std::size_t i, double r) {
            const double prev = apart(value);
            value = settle(r * alpha + value * one_minus_alpha, prev, r, r == range);
            range = r;
            out.Set(i, value);
        });
    state = AtrState{value, range};
}

// OBV of count bars from In price and volume holding their bars after the one
// before them (classic/obv.hpp, obv_run): the signed volumes of each group of
// bars in lanes one group ahead of the total.
template <class In, class Out>
double ObvLanes(In price, In volume, std::size_t count, double total, Out out) {
    terms_ahead(
        count,
        [&](auto d, std::size_t i) {
            const auto prev = price.Load(d, i), p = price.Load(d, i + 1), v = volume.Load(d, i + 1);
            return hn::IfThenElse(p > prev, v, hn::IfThenElse(p < prev, hn::Neg(v), hn::Set(d, -0.0)));
        },
        [&](std::size_t i) { return obv_move(price.Get(i), price.Get(i + 1), volume.Get(i + 1)); },
        [&](std::size_t i, double m) {
            total = total + m;
            out.Set(i, total);
        });
    return total;
}

// The stops of count bars from In high and low holding their bars after the
// one before them (classic/sar.hpp, sar_run): each group's prices (and with
// AVX-512 their extremes with the previous bar's) in lanes one group ahead of
// the stops. With AVX-512 the stops step in one-lane vectors, every choice a
// blend on a mask, for the side flips unpredictably on market prices; the
// stop's arithmetic is the same on both sides, its maxima and minima the long
// side's taken on negated values while short. Elsewhere blends of vectors
// cost more than the flips mispredict, and the stops step as SAR::next does.
template <class In, class Out>
void SarLanes(In high, In low, std::size_t count, double acceleration, double maximum, SarState& state, Out out) {
    constexpr std::size_t kGroup = 64;
    constexpr bool kBlends = HWY_TARGET <= HWY_AVX3;
    // The high and the low of each bar; with blends max_num of the high and
    // the previous high and min_num of the low and the previous low, else the
    // previous high and low.
    alignas(64) double bars[2][4][kGroup];
    auto size = [&](std::size_t q) { return std::min(kGroup, count - q * kGroup); };
    auto load_group = [&](auto d, std::size_t q) {
        double(&b)[4][kGroup] = bars[q % 2];
        const std::size_t at = q * kGroup;
        lane_groups(
            d, size(q),
            [&](std::size_t j) {
                const auto h = high.Load(d, at + j + 1), l = low.Load(d, at + j + 1);
                hn::StoreU(h, d, b[0] + j);
                hn::StoreU(l, d, b[1] + j);
                if constexpr (kBlends) {
                    hn::StoreU(MaxNum(high.Load(d, at + j), h), d, b[2] + j);
                    hn::StoreU(MinNum(low.Load(d, at + j), l), d, b[3] + j);
                } else {
                    hn::StoreU(high.Load(d, at + j), d, b[2] + j);
                    hn::StoreU(low.Load(d, at + j), d, b[3] + j);
                }
            },
            [&](std::size_t j) {
                const double h = high.Get(at + j + 1), l = low.Get(at + j + 1);
                b[0][j] = h;
                b[1][j] = l;
                b[2][j] = kBlends ? max_num(high.Get(at + j), h) : high.Get(at + j);
                b[3][j] = kBlends ? min_num(low.Get(at + j), l) : low.Get(at + j);
            });
    };
    if constexpr (!kBlends) {
        SarState s = state;
        pipelined_groups(
            count, kGroup, load_group,
            [&](std::size_t q) {
                const double(&b)[4][kGroup] = bars[q % 2];
                for (std::size_t j = 0, at = q * kGroup, m = size(q); j < m; ++j)
                    out.Set(at + j, SAR::stop(s, b[0][j], b[1][j], b[2][j], b[3][j], acceleration, maximum));
            },
            [](auto, std::size_t) {});
        state = s;
    } else {
        const hn::CappedTag<double, 1> d1;
        using V1 = hn::Vec<decltype(d1)>;
        const V1 acc = hn::Set(d1, acceleration), most = hn::Set(d1, maximum), neg_zero = hn::Set(d1, -0.0);
        V1 sar = hn::Set(d1, state.sar), ep = hn::Set(d1, state.ep), af = hn::Set(d1, state.af);
        auto is_short = hn::Eq(hn::Set(d1, state.is_short ? 1.0 : 0.0), hn::Set(d1, 1.0));
        // -0 while short: Xor with it negates.
        V1 sign = hn::IfThenElseZero(is_short, neg_zero);
        pipelined_groups(
            count, kGroup, load_group,
            [&](std::size_t q) {
                const double(&b)[4][kGroup] = bars[q % 2];
                for (std::size_t j = 0, at = q * kGroup, m = size(q); j < m; ++j) {
                    const V1 h = hn::LoadU(d1, b[0] + j), l = hn::LoadU(d1, b[1] + j);
                    const V1 hi = hn::LoadU(d1, b[2] + j), lo = hn::LoadU(d1, b[3] + j);
                    // The price that extends the trend, the one that reverses it,
                    // and (negated while short) the extremes beyond and short of
                    // the stop's side.
                    const V1 ahead = hn::IfThenElse(is_short, l, h), behind = hn::IfThenElse(is_short, h, l);
                    const V1 beyond = hn::Xor(hn::IfThenElse(is_short, lo, hi), sign);
                    const V1 within = hn::Xor(hn::IfThenElse(is_short, hi, lo), sign);
                    const auto flip = hn::Xor(behind, sign) <= hn::Xor(sar, sign);
                    // Flipping: the reversal stop and the new side's stop.
                    const V1 s = hn::Xor(MaxNum(hn::Xor(ep, sign), beyond), sign);
                    const V1 turned = hn::Add(s, hn::Mul(acc, hn::Sub(behind, s)));
                    const V1 flipped = hn::Xor(MaxNum(hn::Xor(turned, sign), beyond), sign);
                    // Staying: a new extreme speeds the stop up.
                    const auto extreme = hn::Xor(ahead, sign) > hn::Xor(ep, sign);
                    const V1 ep_next = hn::IfThenElse(extreme, ahead, ep);
                    const V1 af_next = hn::IfThenElse(extreme, MinNum(hn::Add(af, acc), most), af);
                    const V1 moved = hn::Add(sar, hn::Mul(af_next, hn::Sub(ep_next, sar)));
                    const V1 stayed = hn::Xor(MinNum(hn::Xor(moved, sign), within), sign);
                    out.Set(at + j, hn::GetLane(hn::IfThenElse(flip, s, sar)));
                    sar = hn::IfThenElse(flip, flipped, stayed);
                    ep = hn::IfThenElse(flip, behind, ep_next);
                    af = hn::IfThenElse(flip, acc, af_next);
                    is_short = hn::Xor(is_short, flip);
                    sign = hn::Xor(sign, hn::IfThenElseZero(flip, neg_zero));
                }
            },
            [](auto, std::size_t) {});
        state.sar = hn::GetLane(sar);
        state.ep = hn::GetLane(ep);
        state.af = hn::GetLane(af);
        state.is_short = hn::AllTrue(d1, is_short);
    }
}

}  // namespace lumenfold::core::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // LUMENFOLD_CLASSIC_MAPS_INL_H_
