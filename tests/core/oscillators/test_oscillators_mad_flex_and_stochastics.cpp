// MAD and MADH, Reflex and Trendflex, the MESA and Ehlers stochastics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/filters/hann.hpp"
#include "lumenfold/core/filters/roofing_filter.hpp"
#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/oscillators/ehlers_stochastic.hpp"
#include "lumenfold/core/oscillators/mad.hpp"
#include "lumenfold/core/oscillators/madh.hpp"
#include "lumenfold/core/oscillators/mesa_stochastic.hpp"
#include "lumenfold/core/oscillators/reflex.hpp"
#include "lumenfold/core/oscillators/trendflex.hpp"
#include "cycles/cycles_support.hpp"
#include "oscillators/oscillators_support.hpp"
#include "support.hpp"

using namespace lumenfold::core;
using lumenfold::test::jagged;
using lumenfold::test::run;
using oscillators_support::expect_same;
using oscillators_support::with_nan_at;

// ---- MAD and MADH ----

TEST(Mad, WorkedValuesAndDegenerateMeans) {
    // The expected values fit the short mean against the mean of the up-to-4 bars seen so far, as
    // a percent of the latter: at bar 3 that is (3.5 - 2.5) * 100 / 2.5 = 40, and at bar 1 both
    // means are 1.5, giving 0.
    EXPECT_EQ(run(MAD(2, 4), {1, 2, 3, 4}), (std::vector<double>{0, 0, 25, 40}));
    // An all-zero series, whose long mean is 0, scores 0 rather than NaN.
    for (double v : run(MAD(2, 4), std::vector<double>(10, 0.0))) EXPECT_EQ(v, 0.0);
    // A long period of 0 gives NaN at every bar, not 0.
    for (double v : run(MAD(2, 0), jagged(10))) EXPECT_TRUE(std::isnan(v));
    const auto nan = run(MAD(2, 4), with_nan_at(jagged(20), 3));
    // Once fed, a NaN at bar 3 never washes out of the output within these 20 bars.
    for (std::size_t i = 3; i < nan.size(); ++i) EXPECT_TRUE(std::isnan(nan[i])) << i;
}

// The batch form against stepping, bit for bit, on halts (runs of one value)
// that begin before, at and after the bar where both windows fill and last
// about as long as either window; a second halt right after the first, one
// split by a NaN, and levels of 0 (a long mean of 0) and below. Once both
// windows hold the halt alone the output is 0.
TEST(Mad, BatchIsTheStepAcrossHalts) {
    const std::vector<double> walk = jagged(90);
    // The pairs cover a short window longer than the long one, equal windows and a period of 1 on
    // either side.
    const std::pair<std::uint64_t, std::uint64_t> periods[] = {{3, 8}, {8, 3}, {1, 5}, {5, 1}, {2, 2}, {6, 6}};
    for (const auto& [ps, pl] : periods) {
        // Both windows are full from bar warm - 1 on.
        const std::size_t warm = static_cast<std::size_t>(std::max(ps, pl));
        for (std::size_t start = 0; start <= warm + 2; ++start) {
            // The smallest warm here is 2, so warm - 1 never wraps; the largest reach, start 10
            // with shape 1 and length 30, ends at bar 70 of 90.
            for (const std::size_t len : {std::size_t{1}, std::size_t{2}, warm - 1, warm, warm + 1, std::size_t{30}}) {
                // walk[start] continues the walk without a jump, 0 makes the long mean 0 across
                // the halt, and -2.5 tests a negative level.
                for (const double level : {walk[start], 0.0, -2.5}) {
                    for (int shape = 0; shape < 3; ++shape) {
                        std::vector<double> xs = walk;
                        for (std::size_t i = start; i < start + len; ++i) xs[i] = level;
                        // 1: another halt right after, at another level; 2: a NaN within.
                        if (shape == 1) {
                            for (std::size_t i = start + len; i < start + 2 * len + 1; ++i) xs[i] = level + 1.0;
                        }
                        // With a length of 1 the NaN replaces the halt's only bar.
                        if (shape == 2) xs[start + len / 2] = kNaN;
                        const std::vector<double> step = run(MAD(ps, pl), xs);
                        const std::vector<double> got = batch(MAD(ps, pl), xs);
                        ASSERT_EQ(got.size(), xs.size());
                        for (std::size_t i = 0; i < xs.size(); ++i) {
                            ASSERT_TRUE(classic_support::same(step[i], got[i]))
                                << "MAD(" << ps << ", " << pl << "), halt of " << len << " at " << start << ", level "
                                << level << ", shape " << shape << ", bar " << i << ": " << step[i] << " " << got[i];
                        }
                        // Only an unbroken halt at least as long as both windows leaves them
                        // holding the level alone at its last bar.
                        if (shape == 0 && len >= warm) {
                            EXPECT_EQ(got[start + len - 1], 0.0) << ps << " " << pl;
                        }
                    }
                }
            }
        }
    }
}

TEST(Madh, LongFilterAddsHalfTheCycle) {
    const auto xs = jagged(60);
    // The long filter length is the short length plus half the long period: 4 + 20 / 2 = 14.
    HannFilter s(4), l(14);
    std::vector<double> want;
    for (double x : xs) {
        const double h1 = s.next(x), h2 = l.next(x);
        want.push_back(((h1 - h2) * 100.0) / h2);
    }
    expect_same(run(MADH(4, 20), xs), want);
    // 21 / 2 truncates to 10, so MADH(4, 21) uses the same 14-bar filter.
    expect_same(run(MADH(4, 21), xs), want);
    for (double v : run(MADH(0, 1), xs)) EXPECT_EQ(v, 0.0);
    // While the NaN sits in the long window (or passes through it) h2 is NaN
    // and the output 0; once it has left both filters the values return.
    const auto nan = run(MADH(4, 20), with_nan_at(xs, 20));
    // Bars 20 to 33 are the 14 bars the NaN spends in the long filter; the output is 0 there, not
    // NaN.
    for (std::size_t i = 20; i < 34; ++i) EXPECT_EQ(nan[i], 0.0) << i;
    // From bar 34 the values equal the clean run exactly, so neither filter keeps any trace of the
    // NaN.
    for (std::size_t i = 34; i < xs.size(); ++i) EXPECT_EQ(nan[i], want[i]) << i;
}

// ---- Reflex and Trendflex ----

// The steps as stated, over the whole smoothed history.
template <bool kReflex>
std::vector<double> flex_reference(std::uint64_t length, const std::vector<double>& xs) {
    // An odd length truncates, so 7 smooths over 3 bars.
    SuperSmoother ss(length / 2);
    std::vector<double> filt, out;
    double ms = 0.0;
    for (double x : xs) {
        filt.push_back(ss.next(x));
        // A score needs length + 1 smoothed values so that w(length) exists; bars 0 to length - 1
        // give 0.
        if (filt.size() <= length) {
            out.push_back(0.0);
            continue;
        }
        const auto w = [&](std::uint64_t i) { return filt[filt.size() - 1 - i]; };
        const double n = to_f64(length);
        // For Reflex, the line w(0) + slope * i runs from the newest value to the oldest, so its
        // term at i = length is w(length) - w(length).
        const double slope = (w(length) - w(0)) / n;
        double sum = 0.0;
        for (std::uint64_t i = 1; i <= length; ++i) {
            // The sum is built one term at a time from i = 1, in the order whose rounding
            // expect_same compares.
            sum = sum + (kReflex ? (w(0) + slope * to_f64(i)) - w(i) : w(0) - w(i));
        }
        const double s = sum / n;
        // ms is an exponential mean of s squared with weight 0.04, starting from 0.
        ms = ms * 0.96 + s * (s * 0.04);
        // At the first score ms is 0.04 * s * s, so s / sqrt(ms) is plus or minus 5, as the warmup
        // test checks; a NaN s makes ms NaN for good, and ms > 0.0 is false for NaN, so every
        // later bar scores 0.
        out.push_back(ms > 0.0 ? s / std::sqrt(ms) : 0.0);
    }
    return out;
}

TEST(ReflexTrendflex, MatchTheStatedSteps) {
    const auto xs = jagged(150);
    for (std::uint64_t len : {1, 2, 6, 7, 10, 30}) {
        SCOPED_TRACE(std::to_string(len));
        expect_same(run(Reflex(len), xs), flex_reference<true>(len, xs));
        expect_same(run(Trendflex(len), xs), flex_reference<false>(len, xs));
    }
}

TEST(ReflexTrendflex, WarmupFirstScoreAndDegenerates) {
    const auto xs = jagged(60);
    for (const auto& out : {run(Reflex(10), xs), run(Trendflex(10), xs)}) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], 0.0) << i;
        // Bar 10 is the first score for length 10, hence magnitude 5 from the first ms.
        EXPECT_NEAR(std::fabs(out[10]), 5.0, 1e-12);
    }
    for (double v : run(Reflex(0), xs)) EXPECT_EQ(v, 0.0);
    for (double v : run(Trendflex(0), xs)) EXPECT_EQ(v, 0.0);
    for (const auto& out : {run(Reflex(10), with_nan_at(xs, 15)), run(Trendflex(10), with_nan_at(xs, 15))}) {
        // A NaN at bar 15 sets every later score to 0.
        for (std::size_t i = 15; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0) << i;
    }
}

// ---- MESA and Ehlers stochastics ----

// The stated Ehlers stochastic: a scan of every held value from ±f64::MAX.
std::vector<double> ehlers_reference(std::uint64_t hp, std::uint64_t ss, std::uint64_t period,
                                     const std::vector<double>& xs) {
    RoofingFilter front(hp, ss);
    std::vector<double> filt, out;
    for (double x : xs) {
        filt.push_back(front.next(x));
        // Period 0 gives n = 0, so the scan never runs and the bounds stay at their starting
        // values.
        const std::uint64_t n = std::min<std::uint64_t>(filt.size(), period);
        double lo = kMaxF64, hi = -kMaxF64;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double v = filt[filt.size() - 1 - i];
            // A NaN fails both comparisons, so the scan passes over it; only the current value can
            // carry a NaN into the output.
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        // A flat window scores the midpoint 50; the n > 0 test keeps period 0, whose lo is above
        // hi, out of that case.
        out.push_back(n > 0 && hi == lo ? 50.0 : ((filt.back() - lo) * 100.0) / (hi - lo));
    }
    return out;
}

TEST(EhlersStochastic, MatchesTheStatedScan) {
    const auto xs = jagged(120);
    for (std::uint64_t period : {0, 1, 2, 5, 20})
        for (std::uint64_t hp : {0, 48}) {
            SCOPED_TRACE(std::to_string(period) + " " + std::to_string(hp));
            expect_same(run(EhlersStochastic(hp, 10, period), xs), ehlers_reference(hp, 10, period, xs));
            const auto nan = with_nan_at(xs, 40);
            expect_same(run(EhlersStochastic(hp, 10, period), nan), ehlers_reference(hp, 10, period, nan));
            // Each period and hp pair seeds its own generator, so every case runs on a different
            // series.
            std::mt19937_64 rng(period * 64 + hp);
            const auto levels = classic_support::noisy_series(rng, 120, 0.0);
            expect_same(run(EhlersStochastic(hp, 10, period), levels), ehlers_reference(hp, 10, period, levels));
        }
}

TEST(MesaStochastic, ScaledRawValueSmoothedFromBarFour) {
    const auto xs = jagged(80);
    RoofingFilter front(48, 10);
    SuperSmoother out_ss(10);
    std::vector<double> filt, want;
    for (double x : xs) {
        filt.push_back(front.next(x));
        const std::size_t n = std::min<std::size_t>(filt.size(), 20);
        const auto first = filt.end() - static_cast<std::ptrdiff_t>(n);
        const double hi = *std::max_element(first, filt.end());
        const double lo = *std::min_element(first, filt.end());
        // A range of 1e-10 or less gives a raw value of 0, where the Ehlers form would give 50 for
        // an exactly flat window.
        const double raw = std::fabs(hi - lo) > 1e-10 ? ((filt.back() - lo) / (hi - lo)) * 100.0 : 0.0;
        want.push_back(out_ss.next(raw));
    }
    expect_same(run(MESAStochastic(20, 48, 10), xs), want);
    // A one-bar window always has hi equal to lo, so the raw value and its smoothing stay 0.
    for (double v : run(MESAStochastic(1, 48, 10), xs)) EXPECT_EQ(v, 0.0);
    for (double v : run(MESAStochastic(20, 48, 10), std::vector<double>(30, 4.0))) EXPECT_EQ(v, 0.0);
    // Period 0 gives NaN at every bar, unlike period 1.
    for (double v : run(MESAStochastic(0, 48, 10), xs)) EXPECT_TRUE(std::isnan(v));
    // A range of 1e-10 or less is flat for MESA; Ehlers scales any range.
    const std::vector<double> tiny{0, 0, 0, 1e-11, 0, 0};
    for (double v : run(MESAStochastic(5, 48, 10), tiny)) EXPECT_EQ(v, 0.0);
    const auto e = run(EhlersStochastic(48, 10, 5), tiny);
    // The 1e-11 step is spread over the full 0 to 100 range; which end bar 3 lands on depends on
    // the sign the roofing filter gives it.
    EXPECT_TRUE(e[3] == 100.0 || e[3] == 0.0);
}
