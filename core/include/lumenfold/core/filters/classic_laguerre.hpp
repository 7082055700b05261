// Classic four-stage Laguerre smoother: an exponential stage on the price and
// three all-pass stages sharing the damping factor gamma; output
// (L0 + 2·L1 + 2·L2 + L3)/6. The first input sets every stage and is returned.
// Fed a constant, every stage keeps or reaches it exactly, and equal stages
// give their value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

// The four stages with damping gamma. The first input seeds every stage;
// each later one advances them in order, each from the previous bar's values.
class LaguerreStages {
public:
    explicit LaguerreStages(double gamma) noexcept : gamma_(gamma) {}

    // True on the first input (the stages were only seeded).
    bool next(double x) noexcept { return advance<false>(x); }

    // The same, but a stage fed a repeated value that equals it, or that no
    // longer moves it, takes that value: fed a constant, every stage reaches
    // it exactly. `repeated` is set to whether x equals the input before.
    bool next_settled(double x, bool& repeated) noexcept {
        repeated = x == input_;
        input_ = x;
        return repeated ? advance<true>(x) : advance<false>(x);
    }

    double gamma() const noexcept { return gamma_; }

    // Whether no input has been taken yet.
    bool fresh() const noexcept { return count_ == 0; }

    // next(x[k]) for k in [from, to) after the first input, each(k) after
    // each step; returns whether any of those inputs equals the input before
    // it, where next_settled may have stepped otherwise (the caller then
    // steps them again from a copy of the stages as they were). The test is
    // off the stages' chain and branches nowhere.
    template <Series S, class Each>
    bool run_plain(const S& x, std::size_t from, std::size_t to, Each each) noexcept {
        const double g = gamma_;
        double s0 = l0, s1 = l1, s2 = l2, s3 = l3;
        double before = input_;
        bool repeat = false;
        for (std::size_t k = from; k < to; ++k) {
            const double xk = x[k];
            repeat = repeat | (xk == before);
            before = xk;
            const double n0 = s0 * g + xk * (1.0 - g);
            const double n1 = s1 * g + (s0 - g * n0);
            const double n2 = s2 * g + (s1 - g * n1);
            const double n3 = s3 * g + (s2 - g * n2);
            s0 = n0;
            s1 = n1;
            s2 = n2;
            s3 = n3;
            each(k, s0, s1, s2, s3);
        }
        l0 = s0;
        l1 = s1;
        l2 = s2;
        l3 = s3;
        input_ = before;
        count_ += to - from;
        return repeat;
    }

    double l0 = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
    double l3 = 0.0;

private:
    template <bool kRepeated>
    bool advance(double x) noexcept {
        const double g = gamma_;
        if (count_++ == 0) {
            l0 = l1 = l2 = l3 = x;
            return true;
        }
        double n0 = l0 * g + x * (1.0 - g);
        double n1, n2, n3;
        if constexpr (kRepeated) {
            n0 = settles(n0, l0, x) ? x : n0;
            // An all-pass stage's input is the stage before it, old and new:
            // it is repeated where the stage before did not move.
            n1 = l1 * g + (l0 - g * n0);
            n1 = l0 == n0 && settles(n1, l1, n0) ? n0 : n1;
            n2 = l2 * g + (l1 - g * n1);
            n2 = l1 == n1 && settles(n2, l2, n1) ? n1 : n2;
            n3 = l3 * g + (l2 - g * n2);
            n3 = l2 == n2 && settles(n3, l3, n2) ? n2 : n3;
        } else {
            n1 = l1 * g + (l0 - g * n0);
            n2 = l2 * g + (l1 - g * n1);
            n3 = l3 * g + (l2 - g * n2);
        }
        l0 = n0;
        l1 = n1;
        l2 = n2;
        l3 = n3;
        return false;
    }

    double gamma_;
    double input_ = kNaN;  // the previous input (next_settled)
    std::uint64_t count_ = 0;
};

class ClassicLaguerre {
public:
    explicit ClassicLaguerre(double gamma) noexcept : stages_(gamma) {}

    double next(double x) noexcept {
        bool repeated = false;
        if (stages_.next_settled(x, repeated)) return x;
        const LaguerreStages& s = stages_;
        // The weighted mean of equal stages is their value.
        if (repeated && s.l0 == s.l1 && s.l0 == s.l2 && s.l0 == s.l3) [[unlikely]]
            return s.l0;
        return mean(s.l0, s.l1, s.l2, s.l3);
    }

    bool batch_ready() const noexcept { return stages_.fresh(); }

    // Batch form: the first bar stepped, then groups of bars with the plain
    // step and the stages in registers; a group where an input repeats the
    // one before it (rare but on a halt) is stepped again bar by bar.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        if (n == 0) return;
        out.put(0, next(x[0]));
        for (std::size_t from = 1; from < n; from += kGroup) {
            const std::size_t to = std::min(n, from + kGroup);
            const LaguerreStages before = stages_;
            const bool repeat = stages_.run_plain(x, from, to, [&](std::size_t k, double l0, double l1, double l2, double l3) {
                out.put(k, mean(l0, l1, l2, l3));
            });
            if (repeat) [[unlikely]] {
                stages_ = before;
                for (std::size_t k = from; k < to; ++k) out.put(k, next(x[k]));
            }
        }
    }

private:
    static constexpr std::size_t kGroup = 64;

    static double mean(double l0, double l1, double l2, double l3) noexcept {
        return (((l0 + (l1 + l1)) + (l2 + l2)) + l3) / 6.0;
    }

    LaguerreStages stages_;
};

}  // namespace lumenfold::core
