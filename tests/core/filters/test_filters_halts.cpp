// Filters fed a constant after a history: each recursion reaches the
// constant exactly, over the whole range of periods, from histories of every
// scale and from deviations of a few ulps; and the Parts' NaN outcomes hold
// on constant input too.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/filters/butterworth.hpp"
#include "lumenfold/core/filters/classic_laguerre.hpp"
#include "lumenfold/core/filters/dsma.hpp"
#include "lumenfold/core/filters/gaussian.hpp"
#include "lumenfold/core/filters/kalman.hpp"
#include "lumenfold/core/filters/laguerre_filter.hpp"
#include "lumenfold/core/filters/one_euro_filter.hpp"
#include "lumenfold/core/filters/recursive_median.hpp"
#include "lumenfold/core/filters/super_smoother.hpp"
#include "lumenfold/core/filters/swiss_army_knife.hpp"
#include "lumenfold/core/filters/ultimate_smoother.hpp"
#include "lumenfold/core/framework/num.hpp"

using namespace lumenfold::core;

namespace {

// A 1% random walk around `level`; kind 1 has one bar of 1e9, kind 2 ends
// with forty values a few ulps around its last one.
std::vector<double> history(int kind, double level, std::uint64_t seed) {
    std::mt19937_64 g(seed * 7 + static_cast<std::uint64_t>(kind));
    std::normal_distribution<double> step(0.0, 0.01);
    std::vector<double> h;
    double p = level;
    for (int i = 0; i < 300; ++i) h.push_back(p *= 1.0 + step(g));
    if (kind == 1) h[150] = 1e9;
    if (kind == 2) {
        std::uniform_int_distribution<int> ulps(-20, 20);
        const double x = h.back();
        for (int i = 0; i < 40; ++i) {
            double v = x;
            const int k = ulps(g);
            for (int j = 0; j < std::abs(k); ++j) v = std::nextafter(v, k > 0 ? INFINITY : -INFINITY);
            h.push_back(v);
        }
        h.push_back(x);
    }
    return h;
}

// Every filter `make(period)` makes, fed each history then its last value
// for `bars(period)` bars, ends on that value exactly.
template <class Make, class Bars>
void expect_reaches(const std::string& name, Make make, Bars bars) {
    std::vector<std::uint64_t> periods;
    for (std::uint64_t p = 2; p <= 40; ++p) periods.push_back(p);
    for (std::uint64_t p = 47; p <= 500; p += 31) periods.push_back(p);
    for (const std::uint64_t p : periods) {
        for (const double level : {100.37, 0.1, 1e-4, 5e4, 1.0}) {
            for (int kind = 0; kind < 3; ++kind) {
                auto f = make(p);
                const std::vector<double> h = history(kind, level, p);
                for (const double v : h) f.next(v);
                const double c = h.back();
                double y = 0.0;
                for (std::uint64_t t = 0; t < bars(p); ++t) y = f.next(c);
                EXPECT_EQ(y, c) << name << " period " << p << " level " << level << " kind " << kind;
            }
        }
    }
}

// A walk of n bars around 100 that halts (repeats its last value) for
// `length` bars from `lead` bars before every multiple of 1024, and for 1500
// bars from `lead` bars before bar 4096: runs of equal inputs that begin, end
// and carry on across the batch forms' groups of bars (powers of two from 64
// to 512, after a first bar or a period stepped) and their chunks of 2048,
// between groups without a repeat.
std::vector<double> halted_walk(std::size_t n, std::size_t length, std::size_t lead, std::uint64_t seed) {
    std::mt19937_64 g(seed);
    std::normal_distribution<double> step(0.0, 0.01);
    std::vector<double> x;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool halted = (i + lead) % 1024 < length || (i + lead >= 4096 && i + lead < 5596);
        if (!halted || x.empty()) p *= 1.0 + step(g);
        x.push_back(p);
    }
    return x;
}

// The batch form of what make() makes, over x, against stepping, bit for bit.
template <class Make>
void expect_batch_is_step(const std::string& name, Make make, const std::vector<double>& x) {
    auto stepping = make();
    const std::vector<double> b = lumenfold::core::batch(make(), x);
    ASSERT_EQ(b.size(), x.size()) << name;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double s = stepping.next(x[i]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(s), std::bit_cast<std::uint64_t>(b[i])) << name << " bar " << i;
    }
}

}  // namespace

// Batch forms that take a plain step on groups of bars without a repeated
// input: halts of every length that start and end at every offset from the
// groups' first bars give the step's outputs, and a long halt reaches the
// price through the batch form too.
TEST(FiltersOnHalts, BatchFormsEqualTheStepAcrossGroupsAndChunks) {
    for (const std::size_t length : {1, 2, 3, 4, 11, 12, 13, 70, 600}) {
        // Halts that start a few bars into a group, and at the first and last
        // bars of a group after the first 1, 2, 3, 10 or 20 bars stepped.
        std::vector<std::size_t> leads = {0, 1, 2, 7, 40};
        for (const std::size_t stepped : {1, 2, 3, 10, 20}) {
            for (const std::size_t back : {stepped - 1, stepped, stepped + 1}) leads.push_back((1024 - back) % 1024);
        }
        for (const std::size_t lead : leads) {
            const std::vector<double> x = halted_walk(7000, length, lead, length * 131 + lead);
            const std::string at = " halts of " + std::to_string(length) + " from " + std::to_string(lead);
            for (int m = 1; m <= 9; ++m) {
                const auto mode = static_cast<SwissMode>(m);
                for (const std::uint64_t p : {2, 10, 20}) {
                    expect_batch_is_step("SwissArmyKnife " + std::to_string(m) + " period " + std::to_string(p) + at,
                                         [=] { return SwissArmyKnife(mode, p, 0.1); }, x);
                }
            }
            expect_batch_is_step("LaguerreFilter(5, 0.5)" + at, [] { return LaguerreFilter(5, 0.5); }, x);
            expect_batch_is_step("LaguerreFilter(20, 0.8)" + at, [] { return LaguerreFilter(20, 0.8); }, x);
            expect_batch_is_step("OneEuroFilter(10, 0.5)" + at, [] { return OneEuroFilter(10, 0.5); }, x);
            expect_batch_is_step("OneEuroFilter(5, 2)" + at, [] { return OneEuroFilter(5, 2.0); }, x);
            expect_batch_is_step("ClassicLaguerre" + at, [] { return ClassicLaguerre(0.5); }, x);
            expect_batch_is_step("RecursiveMedian" + at, [] { return RecursiveMedian(5); }, x);
            // The SMA mode keeps its output once its window is flat; the others reach the price.
            const std::size_t start = 4096 - lead, end = 5595 - lead;
            const std::vector<double> sma = lumenfold::core::batch(SwissArmyKnife(SwissMode::SMA, 10, 0.1), x);
            EXPECT_EQ(sma[end], sma[start + 11]) << at;
            EXPECT_EQ(lumenfold::core::batch(LaguerreFilter(5, 0.5), x)[end], x[end]) << at;
            EXPECT_EQ(lumenfold::core::batch(OneEuroFilter(10, 0.5), x)[end], x[end]) << at;
        }
    }
}

TEST(FiltersOnHalts, TwoPoleAndButterworthReachTheConstant) {
    const auto bars = [](std::uint64_t p) { return 15 * p + 100; };
    expect_reaches("SuperSmoother", [](std::uint64_t p) { return SuperSmoother(p); }, bars);
    expect_reaches("UltimateSmoother", [](std::uint64_t p) { return UltimateSmoother(p); }, bars);
    expect_reaches("Butterworth2", [](std::uint64_t p) { return Butterworth2(p); }, bars);
    // Its plain step cycles for thousands of bars at long periods.
    expect_reaches("Butterworth3", [](std::uint64_t p) { return Butterworth3(p); },
                   [](std::uint64_t p) { return 20 * p + 200; });
}

TEST(FiltersOnHalts, GaussianOfEveryOrderReachesTheConstant) {
    for (std::uint64_t poles = 1; poles <= 4; ++poles) {
        expect_reaches("Gaussian " + std::to_string(poles), [poles](std::uint64_t p) { return GaussianFilter(p, poles); },
                       [](std::uint64_t p) { return 10 * p + 200; });
    }
}

TEST(FiltersOnHalts, SwissArmyKnifeLowPassModesReachTheConstant) {
    // Periods from 5: below that the one-pole factor leaves (0, 1).
    for (const SwissMode m : {SwissMode::EMA, SwissMode::Gauss, SwissMode::Butterworth, SwissMode::Smooth,
                              SwissMode::BandStop}) {
        expect_reaches("SwissArmyKnife " + std::to_string(static_cast<int>(m)),
                       [m](std::uint64_t p) { return SwissArmyKnife(m, p + 3, 0.2); },
                       [](std::uint64_t p) { return 40 * p + 2000; });
    }
}

TEST(FiltersOnHalts, LaguerreStagesAndMedianReachTheConstant) {
    for (const double gamma : {0.2, 0.5, 0.8}) {
        expect_reaches("LaguerreFilter", [gamma](std::uint64_t p) { return LaguerreFilter(p, gamma); },
                       [](std::uint64_t p) { return 15 * p + 600; });
        expect_reaches("ClassicLaguerre", [gamma](std::uint64_t) { return ClassicLaguerre(gamma); },
                       [](std::uint64_t) { return std::uint64_t{600}; });
    }
    expect_reaches("RecursiveMedian", [](std::uint64_t p) { return RecursiveMedian(p + 2); },
                   [](std::uint64_t p) { return 10 * p + 200; });
}

TEST(FiltersOnHalts, DsmaTakesThePriceOnceItsMomentumWindowIsFlat) {
    for (const std::uint64_t p : {1, 2, 14, 40}) {
        DSMA f(p);
        const std::vector<double> h = history(0, 100.37, p);
        for (const double v : h) f.next(v);
        const double c = h.back();
        // The last input of the history is the first of the flat window; a
        // long period still creeps toward the price until the window is flat.
        for (std::uint64_t t = 1; t + 1 < p + 2; ++t) {
            const double y = f.next(c);
            if (p >= 14) {
                EXPECT_NE(y, c) << p << " bar " << t;
            }
        }
        for (int t = 0; t < 50; ++t) EXPECT_EQ(f.next(c), c) << p;
    }
}

// The batch form, which runs its plain steps over chunks where no input
// repeats the one before and settles elsewhere, equals stepping bit for bit:
// long halts that begin just before, at and after a chunk boundary (the
// chunks of 2048 bars start at bar 1), and short halts and single repeats
// scattered over the walk after them, some across the next boundaries.
TEST(FiltersOnHalts, DsmaBatchIsTheStepThroughHaltsAcrossChunks) {
    std::mt19937_64 g(5);
    std::normal_distribution<double> step(0.0, 0.01);
    std::uniform_int_distribution<int> pick(0, 99);
    for (const std::size_t walk : {2000, 2040, 2047, 2048, 2049, 2050}) {
        std::vector<double> xs;
        double v = 100.37;
        for (std::size_t i = 0; i < walk; ++i) xs.push_back(v *= 1.0 + step(g));
        xs.insert(xs.end(), 300, v);
        while (xs.size() < 6200) {
            xs.push_back(v *= 1.0 + step(g));
            const int roll = pick(g);
            if (roll < 3) xs.insert(xs.end(), static_cast<std::size_t>(20 + pick(g)), v);
            if (roll == 3) xs.push_back(v);
        }
        for (const std::uint64_t p : {1, 2, 14, 40, 3000}) {
            DSMA stepped(p);
            const std::vector<double> batch = lumenfold::core::batch(DSMA(p), xs);
            ASSERT_EQ(batch.size(), xs.size());
            for (std::size_t t = 0; t < xs.size(); ++t) {
                const double y = stepped.next(xs[t]);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(batch[t]))
                    << "period " << p << ", walk " << walk << ", bar " << t;
            }
            // The long halt ends at its price once the momentum window is flat.
            if (p < 300) {
                EXPECT_EQ(batch[walk + 299], xs[walk]) << p << " " << walk;
            }
        }
    }
}

// Fed a constant, a filter whose factor is NaN, or which has taken in a NaN,
// stays NaN as its Part says.
TEST(FiltersOnHalts, NaNStaysNaNOnConstantInput) {
    const std::vector<double> c(30, 2.5);
    KalmanFilter k(0.0, 0.0);
    std::vector<double> out;
    for (const double v : c) out.push_back(k.next(v));
    EXPECT_EQ(out[0], 2.5);
    EXPECT_EQ(out[1], 2.5);
    for (std::size_t i = 2; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << i;

    RecursiveMedian rm(0);
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(std::isnan(rm.next(c[i])), i >= 4) << i;
    ClassicLaguerre cl(kNaN);
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(std::isnan(cl.next(c[i])), i >= 1) << i;

    DSMA d(10);
    d.next(1.0);
    d.next(kNaN);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(std::isnan(d.next(2.5))) << i;
    GaussianFilter g(0, 3);
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(std::isnan(g.next(c[i])), i >= 3) << i;
    Butterworth3 b(0);
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(std::isnan(b.next(c[i])), i >= 3) << i;
    SwissArmyKnife s(SwissMode::SMA, 0, 0.0);
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_TRUE(std::isnan(s.next(c[i]))) << i;
}
