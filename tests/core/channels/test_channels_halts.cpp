// Halted markets through the batch forms of the channels family: a history,
// then a long halt (open = high = low = close), placed so that flat windows
// begin, fill and carry on across the batch forms' chunk boundaries. Each
// batch form equals stepping bit for bit and reads what a flat market gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/channels/alligator.hpp"
#include "lumenfold/core/channels/alma.hpp"
#include "lumenfold/core/channels/heikin_ashi.hpp"
#include "lumenfold/core/channels/hma.hpp"
#include "lumenfold/core/channels/keltner.hpp"
#include "lumenfold/core/channels/pivot_points.hpp"
#include "lumenfold/core/channels/stc.hpp"
#include "lumenfold/core/channels/ttm_squeeze.hpp"
#include "lumenfold/core/channels/ultimate_channel.hpp"
#include "lumenfold/core/channels/vortex.hpp"
#include "lumenfold/core/channels/wavetrend.hpp"
#include "channels_support.hpp"

using namespace lumenfold::core;
using namespace channels_support;

namespace {

struct Halted {
    std::vector<double> open, high, low, close;
    double price;
};

// `history` bars of a walk around `level`, then `halt` bars at its last close
// (or, with `repeat`, copies of its last bar, high and low apart).
Halted halted(std::size_t history, std::size_t halt, double level, unsigned seed, bool repeat = false) {
    Halted s;
    for (const Bar& b : random_bars(history, seed)) {
        s.open.push_back(b.close * level * 0.01);
        s.high.push_back(b.high * level * 0.01);
        s.low.push_back(b.low * level * 0.01);
        s.close.push_back(b.close * level * 0.01);
    }
    s.price = s.close.back();
    for (auto* v : {&s.open, &s.high, &s.low, &s.close}) v->insert(v->end(), halt, repeat ? v->back() : s.price);
    return s;
}

template <class T>
std::vector<double> fields(const T& o) {
    if constexpr (std::is_same_v<T, double>) {
        return {o};
    } else if constexpr (std::is_same_v<T, SuperTrendOutput>) {
        return {o.value, static_cast<double>(o.direction)};
    } else {
        static_assert(sizeof(T) % sizeof(double) == 0);
        std::vector<double> v(sizeof(T) / sizeof(double));
        std::memcpy(v.data(), &o, sizeof(T));
        return v;
    }
}

// The batch form against stepping, bar by bar and field by field.
template <class T, class Step>
void expect_batch_is_step(const std::vector<T>& batch, Step step, std::size_t n, const char* what) {
    ASSERT_EQ(batch.size(), n) << what;
    for (std::size_t t = 0; t < n; ++t) {
        const std::vector<double> a = fields(step(t)), b = fields(batch[t]);
        for (std::size_t f = 0; f < a.size(); ++f) {
            ASSERT_TRUE(same(a[f], b[f])) << what << " bar " << t << " field " << f;
        }
    }
}

// History lengths that put the first flat bars just before, at and after a chunk boundary.
constexpr std::size_t kHistories[] = {2000, 2030, 2041, 2047, 2048, 2049, 2060};
constexpr double kLevels[] = {100.0, 0.1, 1e-4};

}  // namespace

TEST(ChannelHalts, WindowsOfOnePriceAcrossChunks) {
    for (const std::size_t history : kHistories) {
        for (const double level : kLevels) {
            const Halted s = halted(history, 3000, level, static_cast<unsigned>(history));
            const std::size_t n = s.close.size();
            const double c = s.price;

            TTMSqueeze squeeze(20, 2.0, 1.5);
            const auto sq = batch(TTMSqueeze(20, 2.0, 1.5), s.high, s.low, s.close);
            expect_batch_is_step(sq, [&](std::size_t t) { return squeeze.next(s.high[t], s.low[t], s.close[t]); }, n,
                                 "ttm squeeze");
            // The momentum of the deltas' flat windows, and the squeeze off
            // once the ATR no longer widens the Keltner band at the price.
            for (std::size_t t = history + 40; t < n; ++t) ASSERT_EQ(sq[t].value, 0.0) << history << " bar " << t;
            EXPECT_EQ(sq.back().direction, 0);

            HMA hull(16);
            const auto hma = batch(HMA(16), s.close);
            expect_batch_is_step(hma, [&](std::size_t t) { return hull.next(s.close[t]); }, n, "hma");
            for (std::size_t t = history + 20; t < n; ++t) ASSERT_EQ(hma[t], c) << history << " bar " << t;

            ALMA legoux(20, 0.85, 6.0);
            const auto alma = batch(ALMA(20, 0.85, 6.0), s.close);
            expect_batch_is_step(alma, [&](std::size_t t) { return legoux.next(s.close[t]); }, n, "alma");
            for (std::size_t t = history + 20; t < n; ++t) ASSERT_EQ(alma[t], c) << history << " bar " << t;

            // Repeated bars with a range: equal deltas, which need not be 0.
            const Halted r = halted(history, 100, level, static_cast<unsigned>(history), true);
            TTMSqueeze repeated(20, 2.0, 1.5);
            const auto rs = batch(TTMSqueeze(20, 2.0, 1.5), r.high, r.low, r.close);
            expect_batch_is_step(rs, [&](std::size_t t) { return repeated.next(r.high[t], r.low[t], r.close[t]); },
                                 r.close.size(), "ttm squeeze, repeated bars");

            // Windows of zero true ranges read (1, 1), whatever the running
            // sums kept of the history. Periods short and long against the
            // chunks, and one that no window of the series fills.
            for (const std::uint64_t period : {std::uint64_t{14}, std::uint64_t{2100}, std::uint64_t{n + 1}}) {
                VortexIndicator vortex(period);
                const auto vi = batch(VortexIndicator(period), s.high, s.low, s.close);
                expect_batch_is_step(vi, [&](std::size_t t) { return vortex.next(s.high[t], s.low[t], s.close[t]); },
                                     n, "vortex");
                if (period < n - history) {
                    for (std::size_t t = history + period; t < n; ++t) {
                        ASSERT_EQ(fields(vi[t]), std::vector<double>(2, 1.0)) << period << " bar " << t;
                    }
                }
            }
            const auto rv = batch(VortexIndicator(14), r.high, r.low, r.close);
            VortexIndicator repeated_vortex(14);
            expect_batch_is_step(rv, [&](std::size_t t) { return repeated_vortex.next(r.high[t], r.low[t], r.close[t]); },
                                 r.close.size(), "vortex, repeated bars");

            PivotPoints pivots;
            const auto pp = batch(PivotPoints(), s.high, s.low, s.close);
            expect_batch_is_step(pp, [&](std::size_t t) { return pivots.next(s.high[t], s.low[t], s.close[t]); }, n,
                                 "pivot points");
            for (std::size_t t = history + 1; t < n; ++t) ASSERT_EQ(fields(pp[t]), std::vector<double>(5, c)) << t;
        }
    }
}

TEST(ChannelHalts, RecursionsReachThePriceAcrossChunks) {
    for (const std::size_t history : kHistories) {
        for (const double level : kLevels) {
            const Halted s = halted(history, 3000, level, static_cast<unsigned>(history) + 1);
            const std::size_t n = s.close.size();
            const double c = s.price;

            HeikinAshi ha;
            const auto bars = batch(HeikinAshi(), s.open, s.high, s.low, s.close);
            const auto step = [&](std::size_t t) { return ha.next(s.open[t], s.high[t], s.low[t], s.close[t]); };
            expect_batch_is_step(bars, step, n, "heikin-ashi");
            EXPECT_EQ(fields(bars.back()), std::vector<double>(4, c)) << history;

            KeltnerChannels keltner(20, 10, 2.0);
            const auto kc = batch(KeltnerChannels(20, 10, 2.0), s.high, s.low, s.close);
            expect_batch_is_step(kc, [&](std::size_t t) { return keltner.next(s.high[t], s.low[t], s.close[t]); }, n,
                                 "keltner");
            EXPECT_EQ(kc.back().middle, c) << history;

            UltimateChannel uc(20, 20, 1.0);
            const auto channel = batch(UltimateChannel(20, 20, 1.0), s.high, s.low, s.close);
            expect_batch_is_step(channel, [&](std::size_t t) { return uc.next(s.high[t], s.low[t], s.close[t]); }, n,
                                 "ultimate channel");
            EXPECT_EQ(fields(channel.back()), std::vector<double>(3, c)) << history;

            SchaffTrendCycle schaff(10, 23, 50);
            const auto stc = batch(SchaffTrendCycle(10, 23, 50), s.close);
            expect_batch_is_step(stc, [&](std::size_t t) { return schaff.next(s.close[t]); }, n, "stc");
            EXPECT_EQ(stc.back(), 0.0) << history;

            Alligator gator;
            const auto lines = batch(Alligator(), s.close);
            expect_batch_is_step(lines, [&](std::size_t t) { return gator.next(s.close[t]); }, n, "alligator");
            EXPECT_EQ(fields(lines.back()), std::vector<double>(3, c)) << history;

            // The index's average fed zeros decays to 0 within the halt with
            // a short period, and with the usual one over a longer halt, where
            // it reaches the smallest subnormal and stays there unless it
            // settles.
            WaveTrend quick(10, 2, 4), usual(10, 21, 4);
            const auto wq = batch(WaveTrend(10, 2, 4), s.high, s.low, s.close);
            expect_batch_is_step(wq, [&](std::size_t t) { return quick.next(s.high[t], s.low[t], s.close[t]); }, n,
                                 "wavetrend(10, 2, 4)");
            EXPECT_EQ(fields(wq.back()), std::vector<double>(2, 0.0)) << history;
            const Halted long_halt = halted(history, 9000, level, static_cast<unsigned>(history) + 2);
            const auto wu = batch(WaveTrend(10, 21, 4), long_halt.high, long_halt.low, long_halt.close);
            expect_batch_is_step(
                wu, [&](std::size_t t) { return usual.next(long_halt.high[t], long_halt.low[t], long_halt.close[t]); },
                long_halt.close.size(), "wavetrend(10, 21, 4)");
            EXPECT_EQ(fields(wu.back()), std::vector<double>(2, 0.0)) << history;
        }
    }
}

TEST(ChannelHalts, HeikinAshiBodyCloses) {
    // Adjacent open and close: their midpoint rounds back to the open, so a
    // repeated close takes its place; a body of a few ulps halves to nothing.
    HeikinAshi ha;
    ha.next(1.313, 1.313, 1.3, 1.3);
    HeikinAshiOutput o{};
    for (int i = 0; i < 60; ++i) o = ha.next(1.3, 1.3, 1.3, 1.3);
    EXPECT_EQ(o.open, 1.3);
    EXPECT_EQ(o.close, 1.3);
    // Elsewhere the open stays the midpoint of the bar before.
    HeikinAshi moving;
    moving.next(10, 12, 9, 11);
    EXPECT_EQ(moving.next(11, 13, 10, 12).open, 10.5);
    EXPECT_EQ(moving.next(11, 13, 10, 12).open, (10.5 + 11.5) * 0.5);
}
