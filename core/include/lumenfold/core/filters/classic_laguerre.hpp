// Classic four-stage Laguerre smoother: an exponential stage on the price and
// three all-pass stages sharing the damping factor gamma; output
// (L0 + 2·L1 + 2·L2 + L3)/6. The first input sets every stage and is returned.
// Fed a constant, every stage keeps or reaches it exactly, and equal stages
// give their value.
#pragma once

#include <cstdint>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/framework/num.hpp"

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
        return (((s.l0 + (s.l1 + s.l1)) + (s.l2 + s.l2)) + s.l3) / 6.0;
    }

private:
    LaguerreStages stages_;
};

}  // namespace lumenfold::core
