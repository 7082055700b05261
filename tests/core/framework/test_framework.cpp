// Ring buffer, NaN-ignoring max/min, the shared averages and statistics, and
// the weighted means of windows.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/framework/lanes.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/smoothing.hpp"
#include "lumenfold/core/framework/statistics.hpp"
#include "lumenfold/core/framework/talib.hpp"
#include "support.hpp"

using namespace lumenfold::core;
using lumenfold::test::run;

TEST(RingBuffer, StorageSizeIsNextPowerOfTwoAbove) {
    EXPECT_EQ(RingBuffer(0).storage_size(), 16u);
    EXPECT_EQ(RingBuffer(1).storage_size(), 2u);
    EXPECT_EQ(RingBuffer(3).storage_size(), 4u);
    EXPECT_EQ(RingBuffer(4).storage_size(), 8u);
    EXPECT_EQ(RingBuffer(15).storage_size(), 16u);
    EXPECT_EQ(RingBuffer(16).storage_size(), 32u);
}

TEST(RingBuffer, HugeCapacityPanicsInsteadOfAborting) {
    try {
        RingBuffer rb(std::uint64_t{1} << 59);
        FAIL();
    } catch (const lumenfold::Panic& p) {
        EXPECT_EQ(p.message(), "capacity overflow");
    }
    // Representable but not obtainable from the heap: the library's allocation failure.
    lumenfold::test::expect_panic([] { RingBuffer((std::uint64_t{1} << 59) - 1); }, "memory allocation failed");
}

TEST(RingBuffer, FromStartsFull) {
    auto rb = RingBuffer::from({7, 0, 0, 0});
    EXPECT_EQ(rb.storage_size(), 8u);
    EXPECT_EQ(rb.len(), 4u);
    EXPECT_EQ(rb.get(0), 7.0);
    EXPECT_FALSE(rb.get(4).has_value());
    EXPECT_EQ(RingBuffer::from({}).storage_size(), 16u);
}

TEST(RingBuffer, WrapsAroundWithCounters) {
    RingBuffer rb(3);  // 4 slots
    double pushed = 0;
    int pops = 0;
    for (int i = 0; i < 20; ++i) {
        rb.push(++pushed);
        if (rb.len() > 3) {
            rb.pop();
            ++pops;
        }
    }
    EXPECT_EQ(pops, 17);
    EXPECT_EQ(rb.get(0), 18.0);
    EXPECT_EQ(rb.back(), 20.0);
}

TEST(RingBuffer, FrontOperations) {
    RingBuffer rb(4);
    rb.push_front(1.0);
    rb.push_front(2.0);
    EXPECT_EQ(rb.get(0), 2.0);
    EXPECT_EQ(rb.back(), 1.0);
    EXPECT_EQ(rb.pop_back(), 1.0);
    EXPECT_EQ(rb.len(), 1u);
    // A copy is deep.
    RingBuffer copy = rb;
    copy.push(9.0);
    EXPECT_EQ(rb.len(), 1u);
    EXPECT_EQ(copy.len(), 2u);
}

TEST(Num, MaxMinIgnoreNaNAndOrderSignedZeros) {
    EXPECT_EQ(max_num(kNaN, 1.0), 1.0);
    EXPECT_EQ(max_num(1.0, kNaN), 1.0);
    EXPECT_TRUE(std::isnan(max_num(kNaN, kNaN)));
    EXPECT_FALSE(std::signbit(max_num(-0.0, 0.0)));
    EXPECT_FALSE(std::signbit(max_num(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(min_num(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(min_num(0.0, -0.0)));
    EXPECT_EQ(min_num(kNaN, -2.0), -2.0);
}

// The branch-free forms against the plain ones, to the bit: which operand a
// NaN, a tie or a pair of zeros leaves, and which of two NaNs wins.
TEST(Num, BranchFreeChoicesKeepThePlainFormsBits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double xs[] = {0.0, -0.0, 1.0, -1.0, 2.5, 5e-324, inf, -inf, kNaN, -kNaN,
                         std::bit_cast<double>(std::uint64_t{0x7ff80000000000a5})};
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (double a : xs) {
        for (double b : xs) {
            EXPECT_EQ(bits(max_num_masked(a, b)), bits(max_num(a, b))) << a << " " << b;
            EXPECT_EQ(bits(min_num_masked(a, b)), bits(min_num(a, b))) << a << " " << b;
            // For a b that is never -0, the cheaper maximum is max_num.
            if (bits(b) != bits(-0.0)) {
                EXPECT_EQ(bits(max_num_abs(a, b)), bits(max_num(a, b))) << a << " " << b;
            }
            EXPECT_EQ(bits(positive_excess(a, b)), bits((a > b && a > 0.0) ? a : 0.0)) << a << " " << b;
        }
    }
}

TEST(Averages, WorkedValues) {
    EXPECT_EQ(run(SMA(3), {1, 2, 3, 4}), (std::vector<double>{1, 1.5, 2, 3}));
    EXPECT_EQ(run(WMA(3), {1, 2, 3, 4}), (std::vector<double>{1, 5.0 / 3.0, 14.0 / 6.0, 20.0 / 6.0}));
    EXPECT_EQ(run(EMA(10), {5, 16}), (std::vector<double>{5, 16 * (2.0 / 11.0) + 5 * (1.0 - 2.0 / 11.0)}));
    EXPECT_DOUBLE_EQ(run(EMA(10), {5, 16})[1], 7.0);
    auto ta = run(TalibSma(3), {1, 2, 3, 4});
    EXPECT_TRUE(std::isnan(ta[0]) && std::isnan(ta[1]));
    EXPECT_EQ(ta[2], 2.0);
    EXPECT_EQ(ta[3], 3.0);
    auto te = run(TalibEma(3), {1, 2, 3, 4});
    EXPECT_TRUE(std::isnan(te[0]) && std::isnan(te[1]));
    EXPECT_EQ(te[2], 2.0);
    EXPECT_EQ(te[3], 3.0);
}

TEST(Averages, PeriodZero) {
    for (double v : run(SMA(0), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(run(WMA(0), {1, 2, 3}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(run(EMA(0), {1, 2}), (std::vector<double>{1, 3}));  // alpha 2: 2*2 - 1
    for (double v : run(TalibEma(0), {1, 2})) EXPECT_TRUE(std::isnan(v));
    for (double v : run(TalibSma(0), {1, 2})) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(run(StandardDeviation(0), {1, 2}), (std::vector<double>{0, 0}));
    EXPECT_EQ(run(LinearRegression(0), {1, 2}), (std::vector<double>{1, 2}));
}

TEST(Averages, PeriodOne) {
    EXPECT_EQ(run(SMA(1), {4, 5}), (std::vector<double>{4, 5}));
    EXPECT_EQ(run(WMA(1), {4, 5}), (std::vector<double>{4, 5}));
    EXPECT_EQ(run(TalibSma(1), {4, 5}), (std::vector<double>{4, 5}));
    EXPECT_EQ(run(TalibEma(1), {4, 5, 7}), (std::vector<double>{4, 5, 7}));
    EXPECT_EQ(run(StandardDeviation(1), {4})[0], 0.0);
}

TEST(Averages, NaNBehaviour) {
    auto s = run(SMA(2), {1, kNaN, 2, 3, 4});
    for (size_t i = 1; i < s.size(); ++i) EXPECT_TRUE(std::isnan(s[i]));
    auto sd = run(StandardDeviation(2), {1, kNaN, 2, 3});
    EXPECT_EQ(sd[1], 0.0);
    EXPECT_EQ(sd[3], 0.0);
    auto e = run(EMA(3), {kNaN, 1, 2});
    for (double v : e) EXPECT_TRUE(std::isnan(v));
    // TalibEma skips a NaN entirely: same as if it had never been fed.
    auto te = run(TalibEma(2), {1, kNaN, 3, 5});
    EXPECT_TRUE(std::isnan(te[1]));
    EXPECT_EQ(te[2], 2.0);
    EXPECT_EQ(te[3], std::fma(2.0 / 3.0, 5.0 - 2.0, 2.0));
}

// The batch form's running sum takes a window's leaving values from the
// entering values of its own group of bars and the one before while the
// window fits in a group, and reads them from the series otherwise: windows
// on either side of the group length, on a walk with halts that straddle
// group boundaries, signed zeros and a late NaN, keep the bits of the step.
TEST(Averages, BatchMatchesTheStepAroundTheGroupLength) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 199);
    std::vector<double> x;
    double level = 50.0;
    while (x.size() < 1500) {
        const int c = pick(rng);
        if (c < 6 && !x.empty()) {
            // A halt of 2 to 129 bars at the last value.
            const double v = x.back();
            for (int k = 0, n = 2 + c * 25; k < n; ++k) x.push_back(v);
        } else if (c < 8) {
            x.push_back(c == 6 ? 0.0 : -0.0);
        } else {
            level += step(rng);
            x.push_back(level);
        }
    }
    // A NaN stays in the running sum; only windows of equal values give a
    // number after it.
    x[1300] = std::nan("");
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const std::uint64_t p : {2, 5, 63, 64, 65, 128, 200}) {
            for (const std::size_t n : {std::size_t{70}, std::size_t{200}, x.size()}) {
                const std::vector<double> in(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
                SMA stepped(p);
                const auto batch = lumenfold::core::batch(SMA(p), in);
                ASSERT_EQ(batch.size(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    const double want = stepped.next(in[i]);
                    if (std::isnan(want)) {
                        ASSERT_TRUE(std::isnan(batch[i])) << hwy::TargetName(target) << ", period " << p << ", bar " << i;
                    } else {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(batch[i]), std::bit_cast<std::uint64_t>(want))
                            << hwy::TargetName(target) << ", period " << p << ", bar " << i << " of " << n;
                    }
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(Statistics, StandardDeviationIsPopulation) {
    auto sd = run(StandardDeviation(4), {2, 4, 4, 4, 5, 5, 7, 9});
    EXPECT_DOUBLE_EQ(sd[3], std::sqrt(0.75));
    // Last window 4, 5, 5, 7 ... stays non-negative even when rounding dips below 0.
    auto flat = run(StandardDeviation(3), {0.1, 0.1, 0.1, 0.1});
    for (double v : flat) EXPECT_GE(v, 0.0);
    EXPECT_FALSE(std::signbit(flat[3]));
}

TEST(Statistics, LinearRegression) {
    auto lr = run(LinearRegression(3), {5, 7, 9, 10, 20});
    EXPECT_EQ(lr[0], 5.0);   // one point: denominator 0 gives the input
    EXPECT_EQ(lr[1], 7.0);   // two points: the line passes through both
    EXPECT_DOUBLE_EQ(lr[2], 9.0);
    EXPECT_DOUBLE_EQ(lr[4], (10.0 + 9.0 + 20.0) / 3.0 + 5.5);  // slope 5.5 over 9, 10, 20
}

// The one-pass weighted means with flat windows give the bits of the plain
// means followed by the flat-window pass, NaNs included (of two NaN terms the
// sum keeps the earlier one's sign), on every instruction set: over runs of
// equal values, signed zeros, infinities and NaNs of both signs, windows read
// either way, around the lane widths, divided or (den 1) not.
TEST(WeightedMeans, FlatPassKeepsThePlainBitsOnEveryInstructionSet) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 99);
    const double special[] = {std::nan(""), -std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 0.0, -0.0};
    std::vector<double> x(700);
    double level = 10.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const int c = pick(rng);
        if (c < 30 && i > 0) {
            x[i] = x[i - 1];
        } else {
            level += step(rng);
            x[i] = c < 42 ? special[c % 6] : level;
        }
    }
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const std::size_t p : {2, 3, 5, 9, 20}) {
            std::vector<double> weights(p);
            for (std::size_t i = 0; i < p; ++i) weights[i] = static_cast<double>(i + 1);
            for (const bool newest_first : {false, true}) {
                for (const double den : {7.0, 1.0}) {
                    for (const std::size_t count : {0, 1, 7, 63, 64, 65, 200, 600}) {
                        std::vector<double> plain(count + 16), one_pass(count + 16);
                        lanes::weighted_means(x.data(), count, p, weights.data(), newest_first, den, plain.data());
                        lanes::flat_windows_to(plain.data(), x.data(), count, p);
                        lanes::weighted_means_flat(x.data(), count, p, weights.data(), newest_first, den,
                                                   one_pass.data());
                        for (std::size_t k = 0; k < count; ++k) {
                            ASSERT_EQ(std::bit_cast<std::uint64_t>(one_pass[k]), std::bit_cast<std::uint64_t>(plain[k]))
                                << hwy::TargetName(target) << ", period " << p << ", den " << den << ", bar " << k
                                << " of " << count << (newest_first ? ", newest first" : "");
                        }
                    }
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}
