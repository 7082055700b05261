// Voss and simple predictors, AM detector and FM demodulator, cycle and trend
// analytics, continuation index.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/cycles/amfm.hpp"
#include "lumenfold/core/cycles/continuation_index.hpp"
#include "lumenfold/core/cycles/cycle_trend_analytics.hpp"
#include "lumenfold/core/cycles/simple_predictor.hpp"
#include "lumenfold/core/cycles/voss_predictor.hpp"
#include "lumenfold/core/filters/bandpass.hpp"
#include "lumenfold/core/filters/high_pass.hpp"
#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/filters/two_pole.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/panic.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "cycles/cycles_support.hpp"
#include "support.hpp"

using namespace lumenfold::core;
using lumenfold::test::jagged;
using lumenfold::test::outputs;
using lumenfold::test::run;

namespace {

// Bars whose body close - open is each of `bodies`.
std::vector<double> am(std::uint64_t highest, std::uint64_t avg, const std::vector<double>& bodies) {
    AMDetector d(highest, avg);
    std::vector<double> out;
    // Open is fixed at 100, so each bar's body close - open is exactly b for these small bodies,
    // and a NaN body is a NaN close.
    for (double b : bodies) out.push_back(d.next(100.0 + b, 100.0));
    return out;
}

// Feeds n identical bars of open 10 and close 10 + body, so every bar's body is exactly body for
// the values used here.
std::vector<double> fm(std::uint64_t period, double body, int n) {
    FMDemodulator d(period);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(d.next(10.0 + body, 10.0));
    return out;
}

// The entry is converted to double only to see whether that read panics; the result is the panic's
// message, or an empty string when the read succeeds.
std::string read_failure(const BandEntry& e) {
    try {
        static_cast<void>(static_cast<double>(e));
    } catch (const lumenfold::Panic& p) {
        return p.message();
    }
    return "";
}

}  // namespace

// ---- Voss predictor ----

TEST(VossPredictor, OrderZeroScalesTheBandPass) {
    const auto xs = jagged(60);
    const auto out = outputs(VossPredictor(20, 0), xs);
    // The stand-alone BandPass(20, 0.25) is the reference: with order 0 the predictor's filt must
    // match it bar for bar.
    const auto band = run(BandPass(20, 0.25), xs);
    const double alpha = BandPassCoefficients::from(20.0, 0.25).alpha;
    // From a zero state the first band-pass output is ((1 - alpha)·0.5)·x, which pins the first
    // bar independently of the reference run.
    EXPECT_EQ(out[0].filt, ((1.0 - alpha) * 0.5) * xs[0]);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_EQ(out[i].filt, band[i]);
        EXPECT_EQ(out[i].voss, 1.5 * band[i]);
    }
}

TEST(VossPredictor, WeightsTheLastThreeOutputsForPredictOne) {
    const auto out = outputs(VossPredictor(14, 1), jagged(40));
    const double w1 = 1.0 / 3.0, w2 = 2.0 / 3.0;
    // Missing older outputs count as 0: bar 1 subtracts nothing, bar 2 only the newest output, and
    // bar 3 the two newest with weights 2/3 and 1.
    EXPECT_EQ(out[0].voss, 3.0 * out[0].filt);
    EXPECT_EQ(out[1].voss, 3.0 * out[1].filt - out[0].voss);
    EXPECT_EQ(out[2].voss, 3.0 * out[2].filt - (w2 * out[0].voss + out[1].voss));
    for (std::size_t i = 3; i < out.size(); ++i) {
        // Oldest first, with weights 1/3, 2/3 and 1, added left to right so the rounding matches
        // the exact comparison.
        const double sum = (w1 * out[i - 3].voss + w2 * out[i - 2].voss) + out[i - 1].voss;
        EXPECT_EQ(out[i].voss, 3.0 * out[i].filt - sum) << "bar " << i + 1;
    }
}

TEST(VossPredictor, DegenerateParametersAndNaN) {
    // A period of 0 gives NaN from the very first bar.
    for (const auto& o : outputs(VossPredictor(0, 1), jagged(5))) EXPECT_TRUE(std::isnan(o.voss));
    auto xs = jagged(20);
    xs[5] = kNaN;
    const auto nan = outputs(VossPredictor(20, 1), xs);
    // The bar before the NaN input is still a number; from the NaN bar on, both fields stay NaN.
    EXPECT_FALSE(std::isnan(nan[4].voss));
    for (std::size_t i = 5; i < nan.size(); ++i) EXPECT_TRUE(std::isnan(nan[i].filt) && std::isnan(nan[i].voss));
    // A history too large to hold fails instead of wrapping to a small one.
    EXPECT_THROW(VossPredictor(20, 6148914691236517205ull), lumenfold::Panic);
}

// ---- simple predictor ----

TEST(SimplePredictor, ExtrapolatesTheBandLimitedWave) {
    const auto xs = jagged(80);
    std::vector<double> lp;
    HighPass hp(40);
    SuperSmoother ss(10);
    // The reference low-pass path: HighPass(40) followed by SuperSmoother(10), which
    // SimplePredictor(40, 10, ...) must reproduce.
    for (double x : xs) lp.push_back(ss.next(hp.next(x)));

    const auto plain = run(SimplePredictor(40, 10, 0.0), xs);
    const auto pred = run(SimplePredictor(40, 10, 0.5), xs);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plain[i], 0.0);
        EXPECT_EQ(pred[i], 0.0);
    }
    // Bar 3 is checked both ways, so lp[2] itself must be 0, because plain[2] is.
    for (std::size_t i = 2; i < xs.size(); ++i) {
        EXPECT_EQ(plain[i], lp[i]) << "bar " << i + 1;
        // The divisor 0.35 is 1 - 0.9 + 0.25, so a constant lp passes unchanged: (c - 0.9c +
        // 0.25c) / 0.35 = c.
        EXPECT_EQ(pred[i], ((lp[i] - 0.9 * lp[i - 1]) + 0.25 * lp[i - 2]) / ((1.0 - 0.9) + 0.25)) << "bar " << i + 1;
    }
    // Guards against an output that is trivially 0 everywhere.
    EXPECT_NE(pred[10], 0.0);
}

TEST(SimplePredictor, ConstantSeriesAndDegenerateParameters) {
    // The high-pass removes a constant, so every output is 0.
    for (double v : run(SimplePredictor(48, 10, 0.35), std::vector<double>(50, 7.25))) EXPECT_EQ(v, 0.0);
    // A zero high-pass or low-pass period still gives 0 on the first three bars, then NaN.
    for (auto [hp, lp] : {std::pair<std::uint64_t, std::uint64_t>{0, 10}, {48, 0}}) {
        const auto out = run(SimplePredictor(hp, lp, 0.35), jagged(10));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], 0.0);
        for (std::size_t i = 3; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << hp << "/" << lp;
    }
    // A NaN weight turns the output NaN one bar earlier than a zero period does: from bar 3 rather
    // than bar 4.
    const auto out = run(SimplePredictor(48, 10, kNaN), jagged(10));
    EXPECT_EQ(out[1], 0.0);
    for (std::size_t i = 2; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i]));
}

// ---- AM detector ----

TEST(AmDetector, AveragesTheWindowMaxima) {
    // Windows of 1 give |body| per bar.
    EXPECT_EQ(am(1, 1, {0.5, -2.0, 3.25, -0.125}), (std::vector<double>{0.5, 2.0, 3.25, 0.125}));
    // The maxima over 2 bars are 1, 3, 3, 2, and their averages over 2 are 1, 2, 3, 2.5.
    EXPECT_EQ(am(2, 2, {1, 3, 2, 0}), (std::vector<double>{1, 2, 3, 2.5}));
    // A NaN body is ignored while numbers share the window.
    EXPECT_EQ(am(3, 1, {1, kNaN, 2, kNaN, kNaN}), (std::vector<double>{1, 1, 2, 2, 2}));
}

// A window without a number has no maximum: NaN, where the most negative
// double would have entered the running sum and, once dropped again, left it
// off by every value it had swallowed.
TEST(AmDetector, WindowWithoutANumberGivesNaN) {
    // A maximum window of length 0 never holds a number, so every output is NaN.
    for (double v : am(0, 3, {1, 2, 3, 4})) EXPECT_TRUE(std::isnan(v));
    // Bar 2's empty window makes its maximum NaN. Bars 3 to 5 still read NaN here, even after that
    // maximum has left the average of 2.
    const auto out = am(1, 2, {1, kNaN, 2, 3, 4});
    EXPECT_EQ(out[0], 1.0);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << i;
    // An average of length 0 gives NaN on every bar.
    for (double v : am(3, 0, {1, 2})) EXPECT_TRUE(std::isnan(v));
}

// The batch form against stepping, bit for bit: halts (close = open, bodies
// of 0) that begin around the bar where the average's window fills and last
// about as long as the two windows together, one split by a NaN body, and
// repeated bars whose bodies are equal but not 0. A halt as long as both
// windows together reads 0.
TEST(AmDetector, BatchIsTheStepAcrossHalts) {
    const std::vector<double> walk = jagged(80);
    const std::pair<std::uint64_t, std::uint64_t> lengths[] = {{4, 8}, {3, 1}, {1, 3}, {16, 5}, {2, 2}};
    for (const auto& [highest, avg] : lengths) {
        // The number of bars one body can reach through a maximum and then the average. For (4, 8)
        // this is 11. Across these pairs it is at least 3, so both - 1 never wraps.
        const std::size_t both = static_cast<std::size_t>(highest + avg - 1);
        // Starts run up to avg + 2, so halts begin before, at and after the bar where the
        // average's window fills.
        for (std::size_t start = 0; start <= static_cast<std::size_t>(avg) + 2; ++start) {
            // The longest halt ends before bar 51 (start 10 plus 40), which stays inside the
            // 80-bar walk.
            for (const std::size_t len : {std::size_t{1}, std::size_t{2}, both - 1, both, both + 1, std::size_t{40}}) {
                for (int shape = 0; shape < 3; ++shape) {
                    std::vector<double> close = walk, open(walk.size());
                    // Outside halts, open sits 0.25 to 0.85 below close, so those bodies are
                    // nonzero and vary with i.
                    for (std::size_t i = 0; i < walk.size(); ++i) open[i] = walk[i] - 0.25 - 0.1 * static_cast<double>(i % 7);
                    for (std::size_t i = start; i < start + len; ++i) {
                        // 1: repeated bars with a range of 0.5.
                        open[i] = walk[start];
                        close[i] = shape == 1 ? walk[start] + 0.5 : walk[start];
                    }
                    // Splits the halt with one NaN close in its middle; the other halt bars keep
                    // open = close.
                    if (shape == 2) close[start + len / 2] = kNaN;
                    AMDetector d(highest, avg);
                    std::vector<double> step;
                    for (std::size_t i = 0; i < close.size(); ++i) step.push_back(d.next(close[i], open[i]));
                    const std::vector<double> got = batch(AMDetector(highest, avg), close, open);
                    ASSERT_EQ(got.size(), close.size());
                    for (std::size_t i = 0; i < close.size(); ++i) {
                        // Bits are compared rather than values, so signed zeros and NaN payloads
                        // must also agree.
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(step[i]), std::bit_cast<std::uint64_t>(got[i]))
                            << "AMDetector(" << highest << ", " << avg << "), halt of " << len << " at " << start
                            << ", shape " << shape << ", bar " << i << ": " << step[i] << " " << got[i];
                    }
                    // Once a zero-body halt spans both windows, its last bar's average covers only
                    // zero maxima.
                    if (shape == 0 && len >= both) {
                        EXPECT_EQ(got[start + len - 1], 0.0) << highest << " " << avg;
                    }
                }
            }
        }
    }
}

// ---- FM demodulator ----

TEST(FmDemodulator, LimitsTheBodyThenSmooths) {
    const TwoPoleCoefficients k = TwoPoleCoefficients::super_smoother(10.0);
    const auto big = fm(10, 0.5, 200);
    // The first two bars return the raw body; the smoother starts on bar 3.
    EXPECT_EQ(big[0], 0.5);
    EXPECT_EQ(big[1], 0.5);
    // Bar 3 is the first smoother step, c1·(x + x1)/2 + c2·y1 + c3·y2, where the input is 10·0.5 =
    // 5 limited to 1.
    EXPECT_EQ(big[2], ((k.c1 * (1.0 + 1.0)) * 0.5 + k.c2 * 0.5) + k.c3 * 0.5);
    // The smoother settles on its constant input, the limit 1.
    EXPECT_NEAR(big.back(), 1.0, 1e-12);

    const auto small = fm(10, 0.0625, 200);  // 10·body = 0.625, not limited
    EXPECT_EQ(small[1], 0.0625);
    EXPECT_EQ(small[2], ((k.c1 * (0.625 + 0.625)) * 0.5 + k.c2 * 0.0625) + k.c3 * 0.0625);
    EXPECT_NEAR(small.back(), 0.625, 1e-12);

    const auto neg = fm(10, -3.0, 3);
    EXPECT_EQ(neg[0], -3.0);
    // -3·10 = -30 is limited to -1, so the input pair sums to -2.
    EXPECT_EQ(neg[2], ((k.c1 * -2.0) * 0.5 + k.c2 * -3.0) + k.c3 * -3.0);

    const auto zero = fm(0, 0.5, 5);
    EXPECT_EQ(zero[1], 0.5);
    // Period 0 passes the body on bars 1 and 2, then the smoother gives NaN.
    for (std::size_t i = 2; i < zero.size(); ++i) EXPECT_TRUE(std::isnan(zero[i]));
}

// ---- cycle and trend analytics ----

TEST(CycleTrendAnalytics, DeviationsFromEveryLength) {
    CycleTrendAnalytics band(5, 30);
    // Lengths 5 to 30 inclusive are 26 entries.
    EXPECT_EQ(band.size(), 26u);
    band.next(4.0);
    const auto out = band.next(6.0);
    ASSERT_EQ(out.size(), 26u);
    // With two values held, every length averages 4 and 6 to 5, so each deviation is 6 - 5 = 1.
    for (double v : out) EXPECT_EQ(v, 1.0);
    // A lower bound above the upper bound gives no lengths.
    EXPECT_EQ(CycleTrendAnalytics(4, 3).size(), 0u);
    EXPECT_TRUE(std::isnan(CycleTrendAnalytics(0, 2).next(1.0)[0]));

    CycleTrendPair pair(2, 3);
    // For inputs 1, 2, 3, cycle is the band's first entry (length 2), e.g. 3 - mean(2, 3) = 0.5.
    // Trend is the second entry (length 3): 3 - mean(1, 2, 3) = 1.
    const double want[3][2] = {{0, 0}, {0.5, 0.5}, {0.5, 1}};
    for (int i = 0; i < 3; ++i) {
        const CycleTrendOutput o = pair.next(i + 1.0);
        EXPECT_EQ(double(o.cycle), want[i][0]);
        EXPECT_EQ(double(o.trend), want[i][1]);
    }
}

TEST(CycleTrendAnalytics, ShortBandFailsOnRead) {
    // A band of one length has only index 0. next succeeds, and the panic comes only when trend,
    // at index 1, is read.
    CycleTrendPair one(7, 7);
    for (int i = 0; i < 3; ++i) {
        const CycleTrendOutput o = one.next(1.0);
        EXPECT_EQ(double(o.cycle), 0.0);
        EXPECT_EQ(read_failure(o.trend), "index out of bounds: the len is 1 but the index is 1");
    }
    CycleTrendPair none(7, 6);
    // An empty band fails even on the cycle read.
    EXPECT_EQ(read_failure(none.next(1.0).cycle), "index out of bounds: the len is 0 but the index is 0");
}

TEST(CycleTrendAnalytics, BatchOfShortBandFailsOnFirstBar) {
    const std::vector<double> series{1.0, 2.0};
    auto failure = [&](std::uint64_t min_length, std::uint64_t max_length, std::size_t n) {
        std::vector<CycleTrendValues> out(2);
        try {
            CycleTrendPair(min_length, max_length)
                .batch(PlainOutputs<CycleTrendValues>(out.data()), PlainSeries(std::span(series).first(n)));
        } catch (const lumenfold::Panic& p) {
            return p.message();
        }
        return std::string();
    };
    // The batch form fails on its first bar with the same message as a step read.
    EXPECT_EQ(failure(7, 7, 2), "index out of bounds: the len is 1 but the index is 1");
    EXPECT_EQ(failure(7, 6, 2), "index out of bounds: the len is 0 but the index is 0");
    // An empty series produces no bar and so no failure.
    EXPECT_EQ(failure(7, 6, 0), "");
}

// ---- continuation index ----

TEST(ContinuationIndex, WarmupAndSaturation) {
    for (double v : run(ContinuationIndex(0.8, 4, 20), std::vector<double>(30, 0.0))) EXPECT_EQ(v, 0.0);
    const auto xs = jagged(300);
    const auto one = run(ContinuationIndex(0.8, 1, 20), xs);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(one[i], 0.0);
    // A second parameter of 0 behaves like 1.
    EXPECT_EQ(run(ContinuationIndex(0.8, 0, 20), xs), one);
    // With the third parameter at 20, a value of 25 gives exactly the outputs of 10.
    EXPECT_EQ(run(ContinuationIndex(0.8, 25, 20), xs), run(ContinuationIndex(0.8, 10, 20), xs));

    const auto out = run(ContinuationIndex(0.8, 3, 20), xs);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.999329299739067);  // mean = |diff|/2: tanh(4)
    // A falling first step gives the negated value of a rising one.
    const auto down = run(ContinuationIndex(0.8, 3, 20), {5.0, 4.0});
    EXPECT_EQ(down[1], -0.999329299739067);
    // Every output stays within [-1, 1], the range of tanh.
    for (double v : out) {
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST(ContinuationIndex, DegenerateLengthsAndNaN) {
    // A third parameter of 0 gives NaN from bar 1.
    for (double v : run(ContinuationIndex(0.8, 3, 0), jagged(10))) EXPECT_TRUE(std::isnan(v));
    // A third parameter of 1 keeps the first three bars finite and gives NaN after them.
    const auto one = run(ContinuationIndex(0.8, 3, 1), jagged(10));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(one[i]));
    for (std::size_t i = 3; i < one.size(); ++i) EXPECT_TRUE(std::isnan(one[i]));
    auto xs = jagged(30);
    xs[10] = kNaN;
    const auto out = run(ContinuationIndex(0.8, 3, 20), xs);
    // The bar before the NaN input is finite; from the NaN bar on, every output is NaN.
    EXPECT_FALSE(std::isnan(out[9]));
    for (std::size_t i = 10; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i]));
}
