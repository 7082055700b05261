// RSI, the stochastic oscillator, Williams %R and CCI.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/classic/cci.hpp"
#include "lumenfold/core/framework/panic.hpp"
#include "lumenfold/core/classic/rsi.hpp"
#include "lumenfold/core/classic/stoch.hpp"
#include "lumenfold/core/framework/talib.hpp"
#include "lumenfold/core/classic/willr.hpp"
#include "classic_support.hpp"
#include "support.hpp"

using namespace lumenfold::core;
using classic_support::same;
using lumenfold::test::Bar;
using lumenfold::test::expect_panic;
using lumenfold::test::run;
using lumenfold::test::run_hlc;

namespace {

// Quiet NaN used both as a NaN input and as the NaN a test expects.
const double kN = std::nan("");

// Bars whose high, low and close are drawn apart from one another, with ties,
// signed zeros and the odd NaN.
std::vector<Bar> noisy_bars(std::mt19937_64& rng, std::size_t n, double nan_rate) {
    // The three series are drawn independently, so a bar's high can sit below its low and its
    // close can lie outside the range; this gives inverted and empty ranges as well as ordinary
    // ones.
    const auto a = classic_support::noisy_series(rng, n, nan_rate);
    const auto b = classic_support::noisy_series(rng, n, nan_rate);
    const auto c = classic_support::noisy_series(rng, n, nan_rate);
    std::vector<Bar> bars;
    for (std::size_t i = 0; i < n; ++i) bars.push_back({a[i], b[i], c[i]});
    return bars;
}

// The window extremes by a full scan from the oldest value, strictly beyond.
struct ScanWindow {
    std::uint64_t period;
    std::vector<double> highs, lows;
    std::optional<HlRange> push(double h, double l) {
        // With period 0 the size test always passes, so the empty check lets the first push
        // through. After that, every push replaces the single stored value, so period 0 behaves as
        // a one-bar window, like period 1.
        if (highs.size() >= period && !highs.empty()) {
            highs.erase(highs.begin());
            lows.erase(lows.begin());
        }
        highs.push_back(h);
        lows.push_back(l);
        // Only periods above 1 return nothing for the first bars; periods 0 and 1 report from the
        // first bar on.
        if (highs.size() < period) return std::nullopt;
        double hi = -std::numeric_limits<double>::infinity();
        double lo = std::numeric_limits<double>::infinity();
        // Strict comparisons starting from the infinities mean a NaN never becomes the extreme and
        // the first of equal values is kept, so in {-0, +0} the high stays -0. A window of NaN
        // only leaves hi at -inf and lo at +inf, so the range is -inf.
        for (double v : highs) if (v > hi) hi = v;
        for (double v : lows) if (v < lo) lo = v;
        return HlRange{hi, lo, hi - lo};
    }
};

// The stochastic as a literal reading of its definition: full scan and the
// whole slow %K history, indexed.
struct StochReference {
    ScanWindow window;
    StochSmoother slow_k, slow_d;
    std::uint64_t slowd, lookback, bars = 0;
    std::vector<double> k_history;
    StochReference(std::uint64_t fk, std::uint64_t sk, std::uint32_t sks, std::uint64_t sd, std::uint32_t sds)
        : window{fk, {}, {}}, slow_k(sk, sks), slow_d(sd, sds), slowd(sd), lookback(fk + sk + sd - 3) {}
    StochOutput next(double h, double l, double c) {
        // b is the zero-based index of this bar, taken before the count advances.
        const std::uint64_t b = bars++;
        auto r = window.push(h, l);
        // Until the window fills, neither smoother is fed, so slow %K starts from the first full
        // window.
        if (!r) return {kN, kN};
        // A zero, negative or NaN range gives 50, while a NaN close passes through as a NaN fast
        // %K.
        const double fast = r->range > 0 ? ((c - r->lowest) * 100.0) / r->range : 50.0;
        const double sk = slow_k.next(fast);
        double d = kN;
        // Only numeric slow %K values are stored and fed to slow %D, so the history index counts
        // slow %K values rather than bars.
        if (!std::isnan(sk)) {
            k_history.push_back(sk);
            d = slow_d.next(sk);
        }
        // lookback is unsigned, so when fk + sk + sd is below 3 it wraps to near 2^64 and every
        // bar returns NaN.
        if (b < lookback) return {kN, kN};
        // Example with fastk 3, slowk 2, slowd 2: lookback 4, so bar 4 reads k_history[1], the
        // slow %K of bar 4. With slowd 0 the index wraps on the lookback bar itself, which is past
        // the history and gives NaN there.
        const std::uint64_t i = b + slowd - 1 - lookback;
        return {i < k_history.size() ? k_history[i] : kN, d};
    }
};

// Williams %R as a literal reading of its definition: whole histories.
struct WillrReference {
    std::uint64_t p;
    std::vector<double> highs, lows;
    double hh = -INFINITY, ll = INFINITY;
    std::uint64_t hi_at = 0, lo_at = 0, start = 0;
    double next(double h, double l, double c) {
        // Periods 0 and 1 return NaN for every bar and leave both histories empty.
        if (p < 2) return kN;
        highs.push_back(h);
        lows.push_back(l);
        const std::uint64_t t = highs.size() - 1;
        // During warm-up, up to bar p - 1, the extremes run over every bar so far. The >=
        // comparisons move a tied extreme to the newest bar, so it stays in the window as long as
        // possible.
        if (t < p - 1 || t == p - 1) {
            if (t == 0) {
                // The first bar seeds both extremes as they are, even NaN. A NaN high never loses
                // a >= comparison afterward, so it stays until it leaves the window.
                hh = h, ll = l, hi_at = 0, lo_at = 0;
            } else {
                if (h >= hh) hh = h, hi_at = t;
                if (l <= ll) ll = l, lo_at = t;
            }
            if (t < p - 1) return kN;
            // start is the oldest index of the next bar's window: at t = p - 1 the next bar t = p
            // covers indices 1 to p.
            start = 1;
        } else {
            // s equals t - p + 1, the first index of this bar's window of p values.
            const std::uint64_t s = start;
            // While the stored extreme is still inside the window, only the new bar can beat it.
            if (hi_at >= s) {
                if (h >= hh) hh = h, hi_at = t;
            } else {
                // The extreme has left, so the whole window is scanned again from s. A NaN at s
                // wins the rescan the same way a NaN first bar does.
                hh = highs.at(s), hi_at = s;
                for (std::uint64_t i = s + 1; i <= t; ++i)
                    if (highs.at(i) >= hh) hh = highs.at(i), hi_at = i;
            }
            if (lo_at >= s) {
                if (l <= ll) ll = l, lo_at = t;
            } else {
                ll = lows.at(s), lo_at = s;
                for (std::uint64_t i = s + 1; i <= t; ++i)
                    if (lows.at(i) <= ll) ll = lows.at(i), lo_at = i;
            }
            start = s + 1;
        }
        const double range = hh - ll;
        // !(range > 0) treats zero, inverted and NaN ranges alike and returns +0.
        if (!(range > 0)) return 0.0;
        // A close at or above the low reads no lower than -100, whatever the rounding.
        const double r = ((hh - c) * -100.0) / range;
        return r < -100.0 && c >= ll ? -100.0 : r;
    }
};

}  // namespace

// ---- RSI ----

TEST(Rsi, WorkedValuesAndWarmUp) {
    auto out = run(Rsi(2), {1, 2, 1, 2});
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
    EXPECT_EQ(out[2], 50.0);
    EXPECT_EQ(out[3], 75.0);  // gain (1 + 0.5)/2, loss (0 + 0.5)/2
    // Period p reports first at index p, as period 2 did at index 2, so five values are too few
    // for period 5.
    auto short_series = run(Rsi(5), {1, 2, 3, 2, 1});
    for (double v : short_series) EXPECT_TRUE(std::isnan(v));
}

TEST(Rsi, ConstantRisingAndFallingSeries) {
    auto flat = run(Rsi(3), std::vector<double>(8, 4.0));
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (i < 3) {
            EXPECT_TRUE(std::isnan(flat[i]));
        } else {
            EXPECT_EQ(flat[i], 100.0);  // zero average loss, even with zero gain
        }
    }
    // Falling by one each bar gives zero average gain and so 0 once the warm-up ends.
    auto falling = run(Rsi(3), {9, 8, 7, 6, 5, 4});
    for (std::size_t i = 3; i < falling.size(); ++i) EXPECT_EQ(falling[i], 0.0);
    auto rising = run(Rsi(3), {1, 2, 3, 4, 5});
    EXPECT_EQ(rising[4], 100.0);
}

TEST(Rsi, DegeneratePeriodsAndNaN) {
    // Periods 0 and 1 give NaN for every bar.
    for (std::uint64_t p : {0u, 1u})
        for (double v : run(Rsi(p), {1, 2, 3, 2, 5})) EXPECT_TRUE(std::isnan(v));
    // One NaN inside the series turns the output at that bar and at every later bar into NaN.
    auto mid = run(Rsi(2), {1, 2, 1, kN, 2, 3, 4});
    EXPECT_EQ(mid[2], 50.0);
    for (std::size_t i = 3; i < mid.size(); ++i) EXPECT_TRUE(std::isnan(mid[i])) << i;
    // A NaN first value spoils the whole run.
    auto first = run(Rsi(2), {kN, 2, 1, 2, 3});
    for (double v : first) EXPECT_TRUE(std::isnan(v));
}

// ---- Stochastic ----

TEST(Stoch, WorkedValues) {
    // Bar 2 closes at the low of a 0 to 10 window, so fast %K is 0. With slowk and slowd 1 this
    // value passes straight to %K and %D.
    auto out = run_hlc(STOCH(3, 1, 1), {{10, 0, 5}, {10, 0, 10}, {10, 0, 0}});
    EXPECT_TRUE(std::isnan(out[0].k) && std::isnan(out[0].d));
    EXPECT_TRUE(std::isnan(out[1].k) && std::isnan(out[1].d));
    EXPECT_EQ(out[2].k, 0.0);
    EXPECT_EQ(out[2].d, 0.0);
    // With period 1 each bar is its own window: a close of 2.5 in 0 to 10 gives 25.
    auto ones = run_hlc(STOCH(1, 1, 1), {{10, 0, 2.5}, {4, 4, 9}});
    EXPECT_EQ(ones[0].k, 25.0);
    EXPECT_EQ(ones[0].d, 25.0);
    EXPECT_EQ(ones[1].k, 50.0);  // flat window
    EXPECT_EQ(ones[1].d, 50.0);
}

TEST(Stoch, FirstRecordAtLookbackWithItsOwnSlowK) {
    // fastk 3, slowk 2, slowd 2: fast %K 50, 100, 0, 100 from bar 2 on.
    const std::vector<Bar> bars{{10, 0, 1}, {10, 0, 2}, {10, 0, 5}, {10, 0, 10}, {10, 0, 0}, {10, 0, 10}};
    auto out = run_hlc(STOCH(3, 2, 2), bars);
    // 3 + 2 + 2 - 3 = 4, so bars 0 to 3 are NaN.
    EXPECT_EQ(STOCH(3, 2, 2).lookback(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(out[i].k) && std::isnan(out[i].d)) << i;
    EXPECT_EQ(out[4].k, 50.0);             // (100 + 0)/2
    EXPECT_EQ(out[4].d, (75.0 + 50.0) / 2);  // slow %K 75 then 50
    EXPECT_EQ(out[5].k, 50.0);
    EXPECT_EQ(out[5].d, 50.0);
}

TEST(Stoch, DegeneratePeriods) {
    std::mt19937_64 rng(6);
    const auto bars = noisy_bars(rng, 40, 0.0);
    // fastk 0: the window is the current bar, %K never lines up, %D from slowk + slowd - 2.
    auto f0 = run_hlc(STOCH(0, 2, 3), bars);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_TRUE(std::isnan(f0[i].k));
        EXPECT_EQ(std::isnan(f0[i].d), i < 3) << i;
    }
    // slowk 0 yields nothing at all.
    for (const auto& r : run_hlc(STOCH(4, 0, 2), bars)) EXPECT_TRUE(std::isnan(r.k) && std::isnan(r.d));
    // slowd 0 gives lookback 2, but %K only starts at bar 3 and %D never does.
    auto d0 = run_hlc(STOCH(3, 2, 0), bars);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_TRUE(std::isnan(d0[i].d));
        EXPECT_EQ(std::isnan(d0[i].k), i < 3) << i;
    }
    // The lookback wraps below 3.
    for (const auto& r : run_hlc(STOCH(1, 1, 0), bars)) EXPECT_TRUE(std::isnan(r.k) && std::isnan(r.d));
    // fastk 0, slowk 1, slowd 1 sums to 2, so the lookback wraps.
    for (const auto& r : run_hlc(STOCH(0, 1, 1), bars)) EXPECT_TRUE(std::isnan(r.k) && std::isnan(r.d));
}

TEST(Stoch, NaNHighsAreIgnoredNaNClosePoisons) {
    auto out = run_hlc(STOCH(2, 1, 1), {{10, 0, 5}, {kN, 2, 5}, {8, kN, 6}});
    EXPECT_EQ(out[1].k, 50.0);  // extremes 10 and 0
    EXPECT_EQ(out[2].k, ((6.0 - 2.0) * 100.0) / 6.0);  // extremes 8 and 2
    // The lookback is 3, so only bars 3 to 5 could report. The NaN close at bar 2 enters the slow
    // %K smoothing, and every later output stays NaN.
    auto poisoned = run_hlc(STOCH(2, 2, 2), {{10, 0, 5}, {10, 0, 5}, {10, 0, kN}, {10, 0, 5}, {10, 0, 5}, {9, 1, 3}});
    for (const auto& r : poisoned) EXPECT_TRUE(std::isnan(r.k) && std::isnan(r.d));
}

// Periods 0 through 9 are covered, including the one-bar period 0, with about 8% NaN inputs so NaN
// handling and the choice among equal extremes are both exercised.
TEST(Stoch, WindowMatchesAFullScan) {
    std::mt19937_64 rng(10);
    for (std::uint64_t period = 0; period <= 9; ++period) {
        const auto bars = noisy_bars(rng, 400, 0.08);
        HlWindow fast(period);
        ScanWindow slow{period, {}, {}};
        for (std::size_t i = 0; i < bars.size(); ++i) {
            auto a = fast.push(bars[i].high, bars[i].low);
            auto b = slow.push(bars[i].high, bars[i].low);
            ASSERT_EQ(a.has_value(), b.has_value());
            if (!a) continue;
            ASSERT_TRUE(same(a->highest, b->highest) && same(a->lowest, b->lowest) && same(a->range, b->range))
                << period << " bar " << i;
        }
    }
}

TEST(Stoch, MatchesTheIndexedHistoryDefinition) {
    std::mt19937_64 rng(12);
    // sel is passed unchanged to both the library STOCH and the reference, as both smoothers'
    // second argument.
    for (std::uint32_t sel : {0u, 1u}) {
        for (std::uint64_t fk = 0; fk <= 5; ++fk) {
            for (std::uint64_t sk = 0; sk <= 4; ++sk) {
                for (std::uint64_t sd = 0; sd <= 4; ++sd) {
                    // Only fastk 3 gets NaN inputs; the other combinations run on numbers alone.
                    const auto bars = noisy_bars(rng, 80, fk == 3 ? 0.03 : 0.0);
                    STOCH got(fk, sk, sel, sd, sel);
                    StochReference want(fk, sk, sel, sd, sel);
                    for (std::size_t i = 0; i < bars.size(); ++i) {
                        auto a = got.next(bars[i].high, bars[i].low, bars[i].close);
                        auto b = want.next(bars[i].high, bars[i].low, bars[i].close);
                        ASSERT_TRUE(same(a.k, b.k) && same(a.d, b.d))
                            << sel << " " << fk << " " << sk << " " << sd << " bar " << i;
                    }
                }
            }
        }
    }
}

// The batch form against stepping, bit for bit, on a history, a halt, bars
// whose closes leave their range (fast %K outside 0 to 100, ties) and a
// rise that closes every bar at its high (fast %K of 100 over and over): the
// runs of equal values and the stretches outside the scale begin and end on
// either side of the chunk boundaries.
TEST(Stoch, BatchIsTheStepAcrossHaltsAndChunks) {
    std::mt19937_64 rng(21);
    // History lengths sit around 2048 so that the later segments begin at various offsets from the
    // batch's chunk boundaries.
    for (const std::size_t history : {2000u, 2041u, 2047u, 2048u, 2049u, 2060u}) {
        std::vector<double> high, low, close;
        const auto add = [&](double h, double l, double c) {
            high.push_back(h);
            low.push_back(l);
            close.push_back(c);
        };
        std::uniform_real_distribution<double> spread(0.0, 1.0);
        for (const double c : classic_support::walk(rng, history)) add(c + spread(rng), c - spread(rng), c);
        const double price = close.back();
        // 3000 flat bars give a zero range and therefore a fast %K of 50 throughout the halt.
        for (int t = 0; t < 3000; ++t) add(price, price, price);
        const std::size_t halt_end = close.size();
        for (const Bar& b : noisy_bars(rng, 1000, 0.0)) add(b.high, b.low, b.close);
        double level = 10.0;
        // Each close equals its high while the level rises, so fast %K keeps reading 100.
        for (int t = 0; t < 2100; ++t) {
            level += spread(rng);
            add(level, level - 2.0, level);
        }
        for (const auto& [fk, sk, sd] : {std::array<std::uint64_t, 3>{5, 9, 13}, {14, 3, 3}, {3, 1, 1}, {5, 1, 4},
                                         {5, 4, 1}, {2, 2500, 3}, {4, 3, 2500}}) {
            STOCH stepping(fk, sk, sd);
            const auto batched = lumenfold::core::batch(STOCH(fk, sk, sd), high, low, close);
            ASSERT_EQ(batched.size(), close.size());
            for (std::size_t t = 0; t < close.size(); ++t) {
                const StochOutput want = stepping.next(high[t], low[t], close[t]);
                ASSERT_TRUE(same(batched[t].k, want.k) && same(batched[t].d, want.d))
                    << fk << " " << sk << " " << sd << " history " << history << " bar " << t;
            }
            // When slowk + slowd is below 3000, both smoothings see only halt bars by the halt's
            // last bar and must read exactly 50.
            if (sk + sd < 3000) {
                EXPECT_EQ(batched[halt_end - 1].k, 50.0) << history;
                EXPECT_EQ(batched[halt_end - 1].d, 50.0) << history;
            }
        }
    }
}

// ---- Williams %R ----

TEST(Willr, WorkedValues) {
    // The window is 0 to 12 with a close of 6: (12 - 6) * -100 / 12 = -50.
    auto out = run_hlc(WILLR(2), {{10, 0, 5}, {12, 2, 6}});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], -50.0);
    // Bar 2's window is low 2 to high 8, closing at 8. Bar 3's window is bars 2 and 3, closing at
    // the low 2.
    auto edges = run_hlc(WILLR(2), {{5, 5, 5}, {5, 5, 5}, {8, 2, 8}, {8, 2, 2}});
    EXPECT_EQ(edges[1], 0.0);  // flat window
    EXPECT_EQ(edges[2], 0.0);
    EXPECT_TRUE(std::signbit(edges[2]));  // close at the high: -0
    EXPECT_EQ(edges[3], -100.0);
}

TEST(Willr, DegeneratePeriodsAndNaN) {
    for (std::uint64_t p : {0u, 1u})
        for (double v : run_hlc(WILLR(p), {{3, 1, 2}, {4, 2, 3}})) EXPECT_TRUE(std::isnan(v));
    // A NaN first high stands as the extreme until it leaves: range NaN gives 0.
    auto out = run_hlc(WILLR(2), {{kN, 0, 1}, {10, 0, 5}, {10, 0, 5}});
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], -50.0);
    // A NaN close spoils its own bar only.
    auto close = run_hlc(WILLR(2), {{10, 0, 1}, {10, 0, kN}, {10, 0, 5}});
    EXPECT_TRUE(std::isnan(close[1]));
    EXPECT_EQ(close[2], -50.0);
}

TEST(Willr, MatchesTheWholeHistoryDefinition) {
    std::mt19937_64 rng(14);
    // Periods 0 through 9 with 5% NaN inputs exercise the warm-up, the rescans and the clamp.
    for (std::uint64_t p = 0; p <= 9; ++p) {
        const auto bars = noisy_bars(rng, 400, 0.05);
        auto got = run_hlc(WILLR(p), bars);
        WillrReference want{p, {}, {}};
        for (std::size_t i = 0; i < bars.size(); ++i) {
            ASSERT_TRUE(same(got[i], want.next(bars[i].high, bars[i].low, bars[i].close))) << p << " bar " << i;
        }
    }
}

// ---- CCI ----

TEST(Cci, WorkedValues) {
    // Typical prices 1 and 3 give mean 2 and mean deviation 1, so (3 - 2) / (1 * 0.015) = 66.67.
    auto out = run_hlc(CCI(2), {{1, 1, 1}, {4, 2, 3}});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 66.66666666666667);
    // Every typical price is (5 + 3 + 4) / 3 = 4, so the deviation is zero and the output is 0.
    auto flat = run_hlc(CCI(3), std::vector<Bar>(6, Bar{5, 3, 4}));
    EXPECT_TRUE(std::isnan(flat[0]) && std::isnan(flat[1]));
    for (std::size_t i = 2; i < flat.size(); ++i) EXPECT_EQ(flat[i], 0.0);
}

TEST(Cci, RollingWindowForgetsOldBars) {
    // Typical prices 1, 3, 3: window {3, 3} gives 0; then {3, 6}: mean 4.5, deviation 1.5.
    auto out = run_hlc(CCI(2), {{1, 1, 1}, {3, 3, 3}, {3, 3, 3}, {6, 6, 6}});
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[3], (6.0 - 4.5) / (1.5 * 0.015));
}

TEST(Cci, DegeneratePeriodsNaNAndCapacity) {
    for (std::uint64_t p : {0u, 1u})
        for (double v : run_hlc(CCI(p), {{3, 1, 2}, {4, 2, 3}})) EXPECT_TRUE(std::isnan(v));
    // Typical prices run 1, 3, NaN, 2, 3. From the NaN on, every output is 0, including bar 4,
    // whose window {2, 3} holds no NaN.
    auto late = run_hlc(CCI(2), {{1, 1, 1}, {4, 2, 3}, {kN, 1, 1}, {2, 2, 2}, {5, 1, 3}});
    for (std::size_t i = 2; i < late.size(); ++i) EXPECT_EQ(late[i], 0.0);
    // A NaN close on bar 0 still gives 0, not NaN, at bar 2 and at bar 3.
    auto early = run_hlc(CCI(3), {{1, 1, kN}, {4, 2, 3}, {2, 2, 2}, {5, 1, 3}});
    EXPECT_TRUE(std::isnan(early[0]) && std::isnan(early[1]));
    EXPECT_EQ(early[2], 0.0);
    EXPECT_EQ(early[3], 0.0);
    // The larger period throws Panic at construction. The smaller one must panic with the
    // allocation message.
    EXPECT_THROW(CCI(std::uint64_t{1} << 61), lumenfold::Panic);
    expect_panic([] { CCI((std::uint64_t{1} << 59) + 1); }, "memory allocation failed");
}

TEST(Cci, BatchMatchesSteppingAcrossHalts) {
    // Halts of typical prices (some from bars that differ but sum alike) laid
    // across the batch's groups of bars and its chunks of 2048, windows whose
    // two ends match around a bar that does not, and a halt at each end.
    std::mt19937_64 rng(41);
    std::vector<Bar> bars;
    // Every third bar uses different prices, but its typical price still equals price: (p + 1 + p
    // - 2 + p + 1) / 3 = p, the same as (p + 1 + p - 1 + p) / 3.
    auto halt = [&](std::size_t length, double price) {
        for (std::size_t t = 0; t < length; ++t)
            bars.push_back(t % 3 == 1 ? Bar{price + 1, price - 2, price + 1} : Bar{price + 1, price - 1, price});
    };
    auto noise = [&](std::size_t length) {
        for (const Bar& b : noisy_bars(rng, length, 0.0)) bars.push_back(b);
    };
    halt(30, 7.0);
    noise(26);
    halt(40, 5.0);  // across the first group of 64 bars' end
    noise(20);
    // A single bar with typical price 5 sits between two equal halts at 4, so some windows have
    // matching ends but differ in the middle.
    for (std::size_t gap : {1u, 3u, 12u, 13u, 19u}) {
        halt(gap, 4.0);
        bars.push_back({9, 1, 5});
        halt(gap, 4.0);
        noise(7);
    }
    // Noise pads the series to exactly 2000 bars, so the next halt straddles the first chunk's end
    // at 2048.
    noise(2000 - bars.size());
    halt(100, 6.0);  // across the first chunk's end
    noise(100);
    halt(2100, 3.0);  // a whole chunk
    noise(50);
    halt(13, 2.0);
    for (const std::uint64_t p : {2u, 3u, 5u, 14u, 20u}) {
        CCI stepping(p);
        std::vector<double> high, low, close;
        for (const Bar& b : bars) {
            high.push_back(b.high);
            low.push_back(b.low);
            close.push_back(b.close);
        }
        const auto batched = lumenfold::core::batch(CCI(p), high, low, close);
        ASSERT_EQ(batched.size(), bars.size());
        std::size_t flats = 0;
        for (std::size_t t = 0; t < bars.size(); ++t) {
            const double want = stepping.next(high[t], low[t], close[t]);
            ASSERT_TRUE(same(batched[t], want)) << "period " << p << " bar " << t;
            // For each full window, flat is set when every typical price in it, computed as (close
            // + (low + high)) / 3, equals the current one.
            if (t + 1 >= p) {
                bool flat = true;
                for (std::size_t i = t + 1 - p; i <= t; ++i)
                    flat = flat && (close[i] + (low[i] + high[i])) / 3.0 == (close[t] + (low[t] + high[t])) / 3.0;
                if (flat) {
                    ++flats;
                    // A zero bit pattern requires +0, not -0.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(batched[t]), 0u) << "period " << p << " bar " << t;
                }
            }
        }
        // The 2100-bar halt alone supplies more than 2100 flat windows for every period tried.
        EXPECT_GT(flats, 2100u) << p;
    }
}

TEST(Cci, CopyContinuesIndependently) {
    std::mt19937_64 rng(16);
    const auto bars = noisy_bars(rng, 30, 0.0);
    CCI a(4);
    for (std::size_t i = 0; i < 10; ++i) a.next(bars[i].high, bars[i].low, bars[i].close);
    // The copy is taken after 10 bars. Both objects then get the same remaining 20 bars and must
    // give equal results.
    CCI b = a;
    for (std::size_t i = 10; i < bars.size(); ++i) {
        EXPECT_TRUE(same(a.next(bars[i].high, bars[i].low, bars[i].close), b.next(bars[i].high, bars[i].low, bars[i].close)));
    }
}
