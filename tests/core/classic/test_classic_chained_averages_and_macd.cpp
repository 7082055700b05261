// DEMA, TEMA, T3, KAMA and MACD.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/classic/dema.hpp"
#include "lumenfold/core/classic/kama.hpp"
#include "lumenfold/core/classic/macd.hpp"
#include "lumenfold/core/framework/panic.hpp"
#include "lumenfold/core/classic/t3.hpp"
#include "lumenfold/core/framework/talib.hpp"
#include "lumenfold/core/classic/tema.hpp"
#include "classic_support.hpp"
#include "support.hpp"

using namespace lumenfold::core;
using lumenfold::test::expect_panic;
using lumenfold::test::run;
using classic_support::same;

namespace {


// Returns a copy with element i removed (i must be below the size); the NaN tests compare a run
// containing a NaN with a run that never saw that bar, shifted by one.
std::vector<double> without(std::vector<double> xs, std::size_t i) {
    xs.erase(xs.begin() + static_cast<std::ptrdiff_t>(i));
    return xs;
}

// Pins the warm-up length from both sides: every bar before `first` must be NaN and every bar from
// `first` on must be defined.
void expect_nan_until(const std::vector<double>& out, std::size_t first) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i < first) {
            EXPECT_TRUE(std::isnan(out[i])) << "bar " << i;
        } else {
            EXPECT_FALSE(std::isnan(out[i])) << "bar " << i;
        }
    }
}

// KAMA as a literal reading of its definition: every price kept, indexes
// counted from the first one.
std::vector<double> kama_reference(std::uint64_t period, const std::vector<double>& xs) {
    // Every price is kept and t counts from the first input, so p[t - period] is the window's
    // first price with no ring buffer involved.
    std::vector<double> p;
    std::vector<double> out;
    double value = 0.0;
    for (double x : xs) {
        p.push_back(x);
        const std::size_t t = p.size() - 1;
        // A window of `period` one-bar changes needs period + 1 prices, so bars 0 to period - 1
        // are NaN; period 2 gives NaN on bars 0 and 1.
        if (p.size() <= period) {
            out.push_back(std::nan(""));
            continue;
        }
        // On the first full bar the average starts from the previous price and is updated with the
        // current one in the same bar. For period 2 on {1, 2, 4, 3} it starts from 2.
        if (t == period) value = p[t - 1];
        double vol = 0.0;
        for (std::size_t i = 1; i <= period; ++i) vol = vol + std::fabs(p[t - i + 1] - p[t - i]);
        // A flat window has zero volatility, and ER is taken as 0 rather than 0/0, so a constant
        // series keeps its value exactly.
        const double er = vol == 0.0 ? 0.0 : std::fabs(p[t] - p[t - period]) / vol;
        // 2/31 and 2/3 are 2/(n + 1) for n = 30 and n = 2; ER interpolates between them. With ER 1
        // the squared constant is 4/9.
        const double sc = 2.0 / 31.0 + er * (2.0 / 3.0 - 2.0 / 31.0);
        value = value + (x - value) * (sc * sc);
        out.push_back(value);
    }
    return out;
}

// MACD as a literal reading of its definition: the seed prices and the whole
// MACD history kept and summed when needed.
std::vector<MacdOutput> macd_reference(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal,
                                       const std::vector<double>& xs) {
    // The periods are reordered so the shorter one is always the fast average; MACD(26, 12, 9)
    // must then equal MACD(12, 26, 9).
    const std::uint64_t f = std::min(fast, slow);
    const std::uint64_t s = std::max(fast, slow);
    const double fk = 2.0 / (static_cast<double>(f) + 1.0);
    const double sk = 2.0 / (static_cast<double>(s) + 1.0);
    // Signal 0 gives factor 2 and signal 1 gives factor 1.
    const double gk = 2.0 / (static_cast<double>(signal) + 1.0);
    // The first bar with a signal: 26 + 9 - 2 = 33. With s = 0, s - 1 below wraps to the largest
    // value, so every bar stays in the first branch and is NaN.
    const std::uint64_t lookback = s + signal - 2;
    const double nan = std::nan("");
    std::vector<double> seeds;
    std::vector<double> hist;
    double slow_avg = 0.0, fast_avg = 0.0, sig = 0.0;
    std::vector<MacdOutput> out;
    std::uint64_t c = 0;
    for (double x : xs) {
        if (c < s - 1) {
            seeds.push_back(x);
            out.push_back({nan, nan, nan});
        } else if (c == s - 1) {
            seeds.push_back(x);
            double sum = 0.0;
            for (double v : seeds) sum = sum + v;
            slow_avg = sum / static_cast<double>(s);
            sum = 0.0;
            for (std::size_t i = seeds.size() - f; i < seeds.size(); ++i) sum = sum + seeds[i];
            fast_avg = sum / static_cast<double>(f);
            const double m = fast_avg - slow_avg;
            hist.push_back(m);
            // Signal 1 puts the lookback on this very bar, so the signal seeds from this single
            // MACD value and the histogram is m - m.
            if (lookback == s - 1) {
                sig = m;
                out.push_back({m, m, 0.0});
            } else {
                // With signal 0 the lookback is s - 2 and has already passed, so this bar is NaN.
                // The next bar goes straight to the update from sig 0 with factor 2, giving 2m.
                out.push_back({nan, nan, nan});
            }
        } else {
            // After seeding, each average steps as fma(x - avg, k, avg).
            slow_avg = std::fma(x - slow_avg, sk, slow_avg);
            fast_avg = std::fma(x - fast_avg, fk, fast_avg);
            const double m = fast_avg - slow_avg;
            hist.push_back(m);
            if (c < lookback) {
                out.push_back({nan, nan, nan});
            } else if (c == lookback) {
                double sum = 0.0;
                // At the lookback, hist holds exactly `signal` values (c - (s - 1) + 1), and the
                // signal seeds as their mean.
                for (std::size_t i = 0; i < signal; ++i) sum = sum + hist.at(i);
                sig = sum / static_cast<double>(signal);
                out.push_back({m, sig, m - sig});
            } else {
                sig = std::fma(m - sig, gk, sig);
                out.push_back({m, sig, m - sig});
            }
        }
        ++c;
    }
    return out;
}

// Takes MACD by value, so each call steps a fresh copy over every input.
std::vector<MacdOutput> run_macd(MACD m, const std::vector<double>& xs) {
    std::vector<MacdOutput> out;
    for (double x : xs) out.push_back(m.next(x));
    return out;
}

// Compares all three fields with the suite's `same`, so NaN bars can match too.
bool same_record(const MacdOutput& a, const MacdOutput& b) {
    return same(a.macd, b.macd) && same(a.signal, b.signal) && same(a.histogram, b.histogram);
}

// True only when every field is NaN, which is how warm-up bars are recognised.
bool all_nan(const MacdOutput& r) {
    return std::isnan(r.macd) && std::isnan(r.signal) && std::isnan(r.histogram);
}

}  // namespace

// ---- DEMA ----

TEST(Dema, WorkedValuesAndWarmUp) {
    // Period 3 gives the factor 2/4 = 0.5 used in the fma below.
    auto out = run(DEMA(3), {1, 2, 3, 4, 5, 6});
    expect_nan_until(out, 4);  // 2(P - 1)
    EXPECT_EQ(out[4], 5.0);    // first block 2, 3, 4; second seeds with 3: 2*4 - 3
    EXPECT_EQ(out[5], 6.0);    // first 5, second fma(0.5, 5 - 3, 3) = 4
}

TEST(Dema, PeriodOneFollowsTheInput) {
    // Factor 1: only the first bar is checked exactly, and every bar within 1e-12.
    auto out = run(DEMA(1), {3.5, -2.25, 7.0, 1e-3});
    EXPECT_EQ(out[0], 3.5);
    const std::vector<double> xs{3.5, -2.25, 7.0, 1e-3};
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], xs[i], 1e-12);
}

TEST(Dema, NaNIsSkippedAndPeriodZeroIsNaN) {
    std::mt19937_64 rng(11);
    auto xs = classic_support::walk(rng, 40);
    // A NaN is NaN on its own bar, and every later bar equals the run without it: it neither
    // enters the state nor counts toward warm-up.
    xs[17] = std::nan("");
    auto with = run(DEMA(4), xs);
    auto skip = run(DEMA(4), without(xs, 17));
    EXPECT_TRUE(std::isnan(with[17]));
    for (std::size_t i = 18; i < xs.size(); ++i) EXPECT_TRUE(same(with[i], skip[i - 1]));
    // Warm-up counts accepted inputs only.
    auto early = run(DEMA(2), {std::nan(""), 1, 2, 3});
    // DEMA(2) needs 2(2 - 1) = 2 accepted inputs before bar 3, because the leading NaN does not
    // count.
    expect_nan_until(early, 3);
    for (double v : run(DEMA(0), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
}

// ---- TEMA ----

TEST(Tema, NoWarmUpAndWorkedValues) {
    // TEMA has no warm-up: its first output is the input itself, even with period 9.
    EXPECT_EQ(run(TEMA(9), {42.5})[0], 42.5);
    // alpha 0.5: e1 1, 1.5; e2 1, 1.25; e3 1, 1.125.
    EXPECT_EQ(run(TEMA(3), {1, 2}), (std::vector<double>{1, 1.875}));
    // Factor 1 makes every stage the input, so the outputs equal the inputs exactly.
    EXPECT_EQ(run(TEMA(1), {3.25, -7.5, 1e6, 0.1}), (std::vector<double>{3.25, -7.5, 1e6, 0.1}));
}

TEST(Tema, PeriodZeroIsPlainArithmeticAndNaNPoisons) {
    // alpha 2: e1 1, 3; e2 1, 5; e3 1, 9; (9 - 15) + 9 = 3.
    EXPECT_EQ(run(TEMA(0), {1, 2}), (std::vector<double>{1, 3}));
    // Unlike DEMA and T3, a NaN stays in TEMA's state and every later bar is NaN.
    auto out = run(TEMA(3), {1, std::nan(""), 2, 3});
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i]));
}

// ---- T3 ----

TEST(T3, WeightsCombineTheStages) {
    // a = 0.5: c2 1.125, c3 -3.375, c4 3.375, a^3 0.125; the weights sum to 1.
    EXPECT_EQ(run(T3(1, 0.5), {8, -4}), (std::vector<double>{8, -4}));
    // Compared within a few ulps rather than bit for bit.
    EXPECT_DOUBLE_EQ(run(T3(1, 0.7), {123.456})[0], 123.456);

    // Against six chained mean-seeded averages and the stated combination.
    std::mt19937_64 rng(3);
    // Checks T3 against six chained TalibEma(3) stages, each fed the previous stage's output. A
    // NaN from any stage marks warm-up, and T3 must be NaN on that bar.
    const auto xs = classic_support::walk(rng, 60);
    const double a = 0.7;
    std::vector<TalibEma> stages(6, TalibEma(3));
    auto out = run(T3(3, a), xs);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double e[6];
        double v = xs[i];
        bool ready = true;
        for (int k = 0; k < 6; ++k) {
            v = stages[k].next(v);
            if (std::isnan(v)) {
                ready = false;
                break;
            }
            e[k] = v;
        }
        if (!ready) {
            EXPECT_TRUE(std::isnan(out[i]));
            continue;
        }
        // The coefficients use the same grouping as the combination, so the check can be bit for
        // bit; a = 0.7 gives t = 2.1, s = 1.47 and u = 1.029.
        const double a2 = a * a, a3 = a * a2, t = a * 3, s = a * t, u = a3 * 3;
        const double c2 = s + u, c3 = ((a * (a * -6.0)) - t) - u, c4 = s + (a3 + (t + 1));
        // e[2] is the third stage, weighted by c4, and e[5] is the sixth, weighted by -a^3.
        EXPECT_TRUE(same(out[i], e[2] * c4 + ((e[4] * c2 - e[5] * a3) + e[3] * c3))) << i;
    }
}

TEST(T3, WarmUpNaNSkipAndDegenerateFactors) {
    std::mt19937_64 rng(5);
    auto xs = classic_support::walk(rng, 50);
    expect_nan_until(run(T3(3, 0.7), xs), 12);  // 6(P - 1)
    // v_factor 0 leaves the third stage alone.
    auto plain = run(T3(2, 0.0), xs);
    std::vector<TalibEma> stages(3, TalibEma(2));
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double v = stages[2].next(stages[1].next(stages[0].next(xs[i])));
        // With factor 0, T3 still stays NaN until 6(P - 1) = 6, so the comparison starts there.
        if (i >= 6) {
            EXPECT_TRUE(same(plain[i], v)) << i;
        }
    }
    xs[20] = std::nan("");
    auto with = run(T3(3, 0.7), xs);
    auto skip = run(T3(3, 0.7), without(xs, 20));
    EXPECT_TRUE(std::isnan(with[20]));
    for (std::size_t i = 21; i < xs.size(); ++i) EXPECT_TRUE(same(with[i], skip[i - 1]));
    // Period 0 yields NaN on every bar, as for DEMA.
    for (double v : run(T3(0, 0.7), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
}

// ---- KAMA ----

TEST(Kama, WorkedValues) {
    auto out = run(KAMA(2), {1, 2, 4, 3});
    // Period 2 gives NaN on bars 0 and 1 and a value from bar 2.
    expect_nan_until(out, 2);
    // Starts from 2; volatility 2 + 1, net move 3: ER 1.
    const double fast = 2.0 / 3.0, slow = 2.0 / 31.0;
    const double sc1 = slow + 1.0 * (fast - slow);
    const double v2 = 2.0 + (4.0 - 2.0) * (sc1 * sc1);
    EXPECT_EQ(out[2], v2);
    // Volatility 1 + 2, net move |3 - 2|: ER 1/3.
    const double sc = slow + (1.0 / 3.0) * (fast - slow);
    EXPECT_EQ(out[3], v2 + (3.0 - v2) * (sc * sc));
    // These are the nearest doubles to 2/3 and 2/31.
    EXPECT_EQ(KAMA::kFast, 0.6666666666666666);
    EXPECT_EQ(KAMA::kSlow, 0.06451612903225806);
}

TEST(Kama, PeriodOneConstantAndNaN) {
    // Period 1: bar 0 is NaN; bar 1 starts from 0, and its single change makes the net move equal
    // the volatility, so ER is 1.
    auto one = run(KAMA(1), {0, 9});
    EXPECT_TRUE(std::isnan(one[0]));
    const double sc1 = 2.0 / 31.0 + (2.0 / 3.0 - 2.0 / 31.0);  // ER 1
    EXPECT_EQ(one[1], 0.0 + 9.0 * (sc1 * sc1));
    // Zero volatility gives ER 0, and the average stays exactly at 7.25 once warm-up ends at bar
    // 4.
    auto flat = run(KAMA(4), std::vector<double>(12, 7.25));
    expect_nan_until(flat, 4);
    for (std::size_t i = 4; i < flat.size(); ++i) EXPECT_EQ(flat[i], 7.25);
    // The NaN on bar 4 poisons every later bar.
    auto poisoned = run(KAMA(3), {1, 2, 3, 4, std::nan(""), 5, 6, 7, 8, 9});
    for (std::size_t i = 4; i < poisoned.size(); ++i) EXPECT_TRUE(std::isnan(poisoned[i]));
}

TEST(Kama, PeriodZeroIsNaNAndHugePeriodFailsCleanly) {
    for (double v : run(KAMA(0), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
    // Construction with enormous periods throws instead of returning an object.
    EXPECT_THROW(KAMA(std::uint64_t{1} << 62), lumenfold::Panic);
    EXPECT_THROW(KAMA(~std::uint64_t{0}), lumenfold::Panic);
    // Checks the panic message for this size.
    expect_panic([] { KAMA((std::uint64_t{1} << 58) + 3); }, "memory allocation failed");
}

TEST(Kama, MatchesTheFullHistoryDefinition) {
    std::mt19937_64 rng(8);
    // Each period is compared bit for bit against kama_reference over 300 fresh bars.
    for (std::uint64_t period : {1u, 2u, 3u, 7u, 10u, 16u, 31u}) {
        const auto xs = classic_support::noisy_series(rng, 300, 0.0);
        auto got = run(KAMA(period), xs);
        auto want = kama_reference(period, xs);
        for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_TRUE(same(got[i], want[i])) << period << " " << i;
    }
}

// The batch form notes, group of bars by group, whether an input repeats the
// one before it and settles the average only in those groups: halts of every
// length that begin and end around the chunk and group boundaries, between
// stretches of a walk, give the step's bits, and a long one its price.
TEST(Kama, BatchEqualsTheStepAcrossHaltsAtChunkAndGroupBoundaries) {
    std::mt19937_64 rng(21);
    for (const std::uint64_t period : {1u, 5u, 10u}) {
        for (const std::size_t history : {1029u, 1039u, 1040u, 1041u, 1055u, 2080u}) {
            for (const std::size_t halt : {1u, 2u, 15u, 16u, 17u, 12000u}) {
                std::vector<double> xs = classic_support::walk(rng, history);
                const double price = xs.back();
                // The halt repeats the walk's last price, so the flat run starts right after the
                // history.
                xs.insert(xs.end(), halt, price);
                // A moving tail follows, so the batch form must also leave its flat state the way
                // the step does.
                const auto tail = classic_support::walk(rng, 200);
                xs.insert(xs.end(), tail.begin(), tail.end());
                const auto batched = lumenfold::core::batch(KAMA(period), xs);
                const auto stepped = run(KAMA(period), xs);
                ASSERT_EQ(batched.size(), xs.size());
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    ASSERT_TRUE(same(batched[i], stepped[i]))
                        << "period " << period << " history " << history << " halt " << halt << " bar " << i;
                }
                // Only the 12000-bar halt is long enough for its last bar to equal the price
                // exactly.
                if (halt == 12000) {
                    EXPECT_EQ(batched[history + halt - 1], price) << period << " " << history;
                }
            }
        }
    }
}

// ---- MACD ----

TEST(Macd, WorkedValues) {
    // Lookback 3 + 2 - 2 = 3. Bar 2 seeds slow 2 and fast 2.5 (m 0.5). Bar 3 gives slow 3 and fast
    // 3.5 (m 0.5), and the signal is the mean of both m values.
    auto out = run_macd(MACD(2, 3, 2), {1, 2, 3, 4});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(all_nan(out[i])) << i;
    EXPECT_EQ(out[3].macd, 0.5);
    EXPECT_EQ(out[3].signal, 0.5);
    EXPECT_EQ(out[3].histogram, 0.0);
}

TEST(Macd, PeriodsAreOrderedAndWarmUpEndsAtSlowPlusSignalMinusTwo) {
    std::mt19937_64 rng(1);
    const auto xs = classic_support::walk(rng, 200);
    // The same data with the periods swapped must match record for record.
    auto a = run_macd(MACD(12, 26, 9), xs);
    auto b = run_macd(MACD(26, 12, 9), xs);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_TRUE(same_record(a[i], b[i])) << i;
        if (i < 33) {
            EXPECT_TRUE(all_nan(a[i])) << i;
        } else {
            EXPECT_FALSE(std::isnan(a[i].macd) || std::isnan(a[i].signal) || std::isnan(a[i].histogram)) << i;
        }
    }
    EXPECT_EQ(MACD(12, 26, 9).lookback(), 33u);
}

TEST(Macd, SignalOneAndConstantSeries) {
    // Lookback 4 + 1 - 2 = 3 = s - 1, so bar 3 seeds the averages and the signal together.
    auto one = run_macd(MACD(2, 4, 1), {1, 5, 2, 8, 3});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(all_nan(one[i]));
    EXPECT_EQ(one[3].macd, (2.0 + 8.0) / 2.0 - (1.0 + 5.0 + 2.0 + 8.0) / 4.0);
    EXPECT_EQ(one[3].signal, one[3].macd);
    EXPECT_EQ(one[3].histogram, 0.0);
    // The histogram is m - m, and the check requires +0 rather than -0.
    EXPECT_FALSE(std::signbit(one[3].histogram));
    // A constant series gives zero in every field of every defined bar.
    for (const auto& r : run_macd(MACD(3, 5, 4), std::vector<double>(20, 9.5))) {
        if (all_nan(r)) continue;
        EXPECT_EQ(r.macd, 0.0);
        EXPECT_EQ(r.signal, 0.0);
        EXPECT_EQ(r.histogram, 0.0);
    }
}

TEST(Macd, DegeneratePeriods) {
    const std::vector<double> xs{1, 3, 2, 5, 4, 6, 8, 7};
    // Each of these period combinations leaves every bar empty.
    for (auto [f, s, g] : std::vector<std::array<std::uint64_t, 3>>{{0, 0, 9}, {0, 4, 3}, {1, 1, 0}, {0, 1, 0}}) {
        for (const auto& r : run_macd(MACD(f, s, g), xs)) EXPECT_TRUE(all_nan(r)) << f << s << g;
    }
    // Signal 0: the seeding bar is empty, then the signal starts from 0 with factor 2.
    auto zero = run_macd(MACD(2, 3, 0), xs);
    EXPECT_TRUE(all_nan(zero[2]));
    // Bar 2 seeded slow = (1 + 3 + 2)/3 = 2 and fast = (3 + 2)/2 = 2.5; bar 3 feeds them 5.
    const double slow = std::fma(5.0 - 2.0, 0.5, 2.0);
    const double fast = std::fma(5.0 - 2.5, 2.0 / 3.0, 2.5);
    EXPECT_EQ(zero[3].macd, fast - slow);
    EXPECT_EQ(zero[3].signal, 2.0 * (fast - slow));
}

TEST(Macd, NaNPoisonsFromItsBarOrFromTheSeedingBar) {
    std::mt19937_64 rng(4);
    auto xs = classic_support::walk(rng, 30);
    // A NaN after seeding makes MACD and signal NaN from its bar on, while the bar before stays
    // defined.
    xs[12] = std::nan("");
    auto late = run_macd(MACD(3, 5, 2), xs);
    EXPECT_FALSE(std::isnan(late[11].macd));
    for (std::size_t i = 12; i < xs.size(); ++i) EXPECT_TRUE(std::isnan(late[i].macd) && std::isnan(late[i].signal));
    xs[12] = 1.0;
    // A NaN among the seed prices makes both means NaN, so every bar is NaN.
    xs[1] = std::nan("");
    auto early = run_macd(MACD(3, 5, 2), xs);
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_TRUE(std::isnan(early[i].macd)) << i;
}

TEST(Macd, MatchesTheStoredSeedDefinition) {
    std::mt19937_64 rng(21);
    const auto xs = classic_support::noisy_series(rng, 120, 0.0);
    // The grid includes zero periods, equal periods and swapped orders, each compared with
    // macd_reference.
    for (std::uint64_t f = 0; f <= 6; ++f) {
        for (std::uint64_t s = 0; s <= 6; ++s) {
            for (std::uint64_t g = 0; g <= 5; ++g) {
                auto got = run_macd(MACD(f, s, g), xs);
                auto want = macd_reference(f, s, g, xs);
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    ASSERT_TRUE(same_record(got[i], want[i])) << f << " " << s << " " << g << " bar " << i;
                }
            }
        }
    }
}
