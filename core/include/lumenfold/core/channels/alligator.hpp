// Bill Williams' Alligator: three smoothed moving averages of the price, each
// shown a fixed number of bars late: jaw (13, 8), teeth (8, 5), lips (5, 3).
// Each line is NaN until period + shift bars have been seen (bars 21, 13 and
// 8). A smoothed average is seeded with its period-th input itself, not with
// the mean of the first inputs; fed a repeated input, it keeps it or reaches
// it exactly, so on a flat market each line reads the price.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

// A smoothed moving average, (x + average·(period − 1))/period, read `shift`
// bars late through a newest-first delay line of shift + 1 averages.
class SmmaOffset {
public:
    SmmaOffset(std::uint64_t period, std::uint64_t shift) : delay_(shift + 1), period_(period), shift_(shift) {}

    double next(double x) noexcept {
        const bool repeated = x == input_;
        input_ = x;
        return next(x, repeated);
    }

    // The step for x, `repeated` telling whether x equals the input before.
    double next(double x, bool repeated) noexcept {
        ++count_;
        double v = 0.0;  // period 0 only: nothing ever seeds the average
        if (seeded_) {
            v = smooth(average_, x, to_f64(period_));
            // A repeated input equal to the average keeps it, and one that no
            // longer moves it becomes it.
            if (repeated) [[unlikely]]
                v = settle(v, average_, x, true);
            average_ = v;
        } else if (count_ < period_) {
            return kNaN;
        } else if (count_ == period_) {
            v = x;
            average_ = v;
            seeded_ = true;
        }
        delay_.push_front(v);
        if (delay_.len() > shift_ + 1) delay_.pop_back();
        return delay_.len() <= shift_ ? kNaN : delay_.back();
    }

    // The average after `average` with the input x, for a period of `period`
    // bars (seeded).
    static double smooth(double average, double x, double period) noexcept {
        return (x + average * (period - 1.0)) / period;
    }

    // Whether no input has been taken yet.
    bool fresh() const noexcept { return count_ == 0; }

private:
    bool seeded_ = false;  // the average exists from the period-th input on
    double average_ = 0.0;
    double input_ = kNaN;  // the previous input, for next(x)
    RingBuffer delay_;  // newest at the front
    std::uint64_t period_;
    std::uint64_t shift_;
    std::uint64_t count_ = 0;
};

struct AlligatorOutput {
    double jaw;
    double teeth;
    double lips;
};

class Alligator {
public:
    Alligator() : jaw_(13, 8), teeth_(8, 5), lips_(5, 3) {}

    AlligatorOutput next(double x) noexcept {
        const bool repeated = x == input_;
        input_ = x;
        const double jaw = jaw_.next(x, repeated);
        const double teeth = teeth_.next(x, repeated);
        const double lips = lips_.next(x, repeated);
        return {jaw, teeth, lips};
    }

    // The batch form starts from a fresh object.
    bool batch_ready() const noexcept { return jaw_.fresh(); }

    // Batch form: the three averages stepped side by side in registers, each
    // written to a small ring of its latest averages (NaN where none exists
    // yet) from which it is read `shift` bars later. One loop over the bars:
    // the averages' chains of division set its pace, and the loads, stores
    // and the test for a repeated input run beside them, where a pass of
    // their own over a group of bars (a search for repeats ahead of a plain
    // step, a store of the group's outputs) would add to it.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        constexpr std::size_t kWarm = 13;  // bars until the jaw, the last, is seeded
        const std::size_t n = x.size();
        const S in = x;
        const O sink = out;
        double jaw[16], teeth[8], lips[4];
        std::fill_n(jaw, 16, kNaN);
        std::fill_n(teeth, 8, kNaN);
        std::fill_n(lips, 4, kNaN);
        double aj = kNaN, at = kNaN, al = kNaN;  // the averages
        double before = kNaN;  // the input before
        const auto put = [&](std::size_t i) {
            jaw[i & 15] = aj;
            teeth[i & 7] = at;
            lips[i & 3] = al;
            sink.put(i, AlligatorOutput{jaw[(i - 8) & 15], teeth[(i - 5) & 7], lips[(i - 3) & 3]});
        };
        std::size_t i = 0;
        for (; i < n && i < kWarm; ++i) {
            const double v = in[i];
            const bool repeated = v == before;
            before = v;
            warm(aj, 13, i, v, repeated);
            warm(at, 8, i, v, repeated);
            warm(al, 5, i, v, repeated);
            put(i);
        }
        for (; i < n; ++i) {
            const double v = in[i];
            const bool repeated = v == before;
            before = v;
            aj = settle(SmmaOffset::smooth(aj, v, 13.0), aj, v, repeated);
            at = settle(SmmaOffset::smooth(at, v, 8.0), at, v, repeated);
            al = settle(SmmaOffset::smooth(al, v, 5.0), al, v, repeated);
            put(i);
        }
    }

private:
    // Bar i of a line of `period` bars, before or as all lines are seeded: no
    // average (NaN) until bar period - 1, which seeds it with its input.
    static void warm(double& average, std::uint64_t period, std::size_t i, double x, bool repeated) noexcept {
        if (i + 1 < period) return;
        if (i + 1 == period) {
            average = x;
            return;
        }
        average = settle(SmmaOffset::smooth(average, x, to_f64(period)), average, x, repeated);
    }

    SmmaOffset jaw_;
    SmmaOffset teeth_;
    SmmaOffset lips_;
    double input_ = kNaN;  // the previous input
};

}  // namespace lumenfold::core
