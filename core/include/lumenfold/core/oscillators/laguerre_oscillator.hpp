// Laguerre oscillator: an ultimate smoother (period `length`) of the input
// minus one Laguerre stage (factor gamma) driven by it, divided by the root
// mean square of that difference over the last rms_period bars.
//
// The smoother passes its first three inputs through. Bar 1 seeds the stage,
// puts a zero square into the window and returns 0; a zero RMS (rms_period 0)
// reads 0. The sum of squares is a running sum; rounding can leave it a hair
// below zero after a large square leaves the window, so it is clamped at 0
// before the root instead of turning every later output into NaN.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/filters/ultimate_smoother.hpp"
#include "lumenfold/core/framework/lanes.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/running_window_sum.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

class LaguerreOscillator {
public:
    LaguerreOscillator(std::uint64_t length, double gamma, std::uint64_t rms_period)
        : squares_(rms_period), us_(length), gamma_(gamma), rms_period_(rms_period) {}

    double next(double x) noexcept {
        const double us = us_.next(x);
        if (!seeded_) {
            seeded_ = true;
            lag_prev_ = us;
            us_prev_ = us;
            push_square(0.0);
            return 0.0;
        }
        const double g = gamma_;
        const double lag = (us_prev_ - us * g) + g * lag_prev_;
        const double d = us - lag;
        push_square(d * d);
        const std::uint64_t n = squares_.len();
        const double rms = n == 0 ? 0.0 : std::sqrt(squares_.sum() / to_f64(n));
        lag_prev_ = lag;
        us_prev_ = us;
        return rms == 0.0 ? 0.0 : d / rms;
    }

    bool batch_ready() const noexcept { return !seeded_; }

    // Batch form: the smoother's three pass-through bars stepped, then the
    // series group by group in two passes. The first runs the recursions and
    // keeps each bar's difference and its square; its plain smoother step
    // serves groups where no input repeats the one before (its flat test
    // needs a repeated input). The second runs the window of squares; where
    // no square in the group equals the one before, no window of two or more
    // can be flat and the run of equal squares is set once at the group's end.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t head = std::min<std::size_t>(kHead, n);
        for (std::size_t i = 0; i < head; ++i) out.put(i, next(x[i]));
        if (head == n) return;
        const O sink = out;
        const S in = x;
        const double g = gamma_;
        const bool plain_window = rms_period_ != 1;
        UltimateSmootherRecursion rec = us_.recursion();
        RunningWindowSum squares = squares_;
        double lag_prev = lag_prev_;
        double us_prev = us_prev_;
        double diffs[kGroup];
        double sq[kGroup + 1];  // the square before the group, then the group's
        // Chunks of the inputs with the one before each, as plain doubles.
        std::vector<double> chunk(std::min(n - head, lanes::kChunk) + 1 + lanes::kPad);
        for (std::size_t first = head; first < n; first += lanes::kChunk) {
            const std::size_t count = std::min(lanes::kChunk, n - first);
            in.load(first - 1, count + 1, chunk.data());
            // Bar first + k takes v[k + 1], the input after v[k].
            const double* v = chunk.data();
            for (std::size_t from = 0; from < count; from += kGroup) {
                const std::size_t m = std::min(count - from, kGroup);
                const double* w = v + from;
                const auto stage = [&](std::size_t k, double us) {
                    const double lag = sum_first(us_prev - us * g, g * lag_prev);
                    const double d = us - lag;
                    diffs[k] = d;
                    sq[k + 1] = d * d;
                    lag_prev = lag;
                    us_prev = us;
                };
                if (!lanes::any_repeat(w, m + 1)) {
                    for (std::size_t k = 0; k < m; ++k) {
                        const double us = rec.moving_value_in_order(w[k + 1]);
                        rec.store(w[k + 1], us);
                        stage(k, us);
                    }
                } else {
                    for (std::size_t k = 0; k < m; ++k) {
                        const double us = rec.value(w[k + 1]);
                        rec.store(w[k + 1], us);
                        stage(k, us);
                    }
                }
                sq[0] = squares.last();
                const auto scaled = [&](double d, double sum) {
                    const std::uint64_t held = squares.len();
                    const double rms = held == 0 ? 0.0 : std::sqrt(sum / to_f64(held));
                    return rms == 0.0 ? 0.0 : d / rms;
                };
                if (plain_window && !lanes::any_repeat(sq, m + 1)) {
                    for (std::size_t k = 0; k < m; ++k)
                        sink.put(first + from + k, scaled(diffs[k], squares.push_moving_clamped(sq[k + 1])));
                    squares.moved_to(sq[m]);
                } else {
                    for (std::size_t k = 0; k < m; ++k) {
                        squares.push(sq[k + 1]);
                        squares.clamp_at_zero();
                        sink.put(first + from + k, scaled(diffs[k], squares.sum()));
                    }
                }
            }
        }
    }

private:
    // Bars stepped before the batch form's loop: the smoother passes its
    // first three inputs through, and the first of them seeds the stage.
    static constexpr std::size_t kHead = 3;
    // Bars per pass of the batch form.
    static constexpr std::size_t kGroup = 128;

    void push_square(double q) noexcept {
        squares_.push(q);
        squares_.clamp_at_zero();
    }

    RunningWindowSum squares_;  // squared differences over the last rms_period bars
    UltimateSmoother us_;
    double gamma_;
    double lag_prev_ = 0.0;
    double us_prev_ = 0.0;
    std::uint64_t rms_period_;
    bool seeded_ = false;
};

}  // namespace lumenfold::core
