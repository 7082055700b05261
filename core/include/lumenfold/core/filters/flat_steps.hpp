// The filters' own steps fed a constant (framework/flat.hpp). Only a repeated
// input is taken for a constant, so a bar whose input merely happens to equal
// the state (the seeded stages of bar 2, a median that is the previous input)
// keeps its bits, and a step that a parameter or an undefined gain makes NaN
// stays NaN.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/framework/flat.hpp"

namespace lumenfold::core {

// Whether a first-order recursion whose step gives y from its previous value
// `prev` and a repeated input x takes x: where x equals the state, or no
// longer moves it (a NaN step stays NaN).
inline bool settles(double y, double prev, double x) noexcept { return (x == prev || y == prev) && y == y; }

// A first-order recursion's new value y from its previous value `prev` and
// its input x (`repeated`: x equals the input before): a repeated input that
// equals the state, or that no longer moves it, becomes the state.
inline double settle_step(double y, double prev, double x, bool repeated) noexcept {
    if (repeated && settles(y, prev, x)) [[unlikely]]
        return x;
    return y;
}

// A deviation d from the constant x as the output x + d rounded toward x
// holds it (toward): one stage of a cascade of first-order stages fed the
// constant, each of which then dies out exactly.
inline double deviation_toward(double x, double d) noexcept { return toward(x, d) - x; }

// When a recursion of order K fed a repeated input steps its deviation with
// `toward`: once its plain step has converged as far as its rounding lets it,
// and on until the input changes. Before that the plain step runs, so a run of
// equal inputs too short to converge on keeps its bits. Convergence shows as
// the state (the last K outputs) repeating, at a fixed point or around a cycle
// (found by comparing it with one saved at doubling distances, Brent's cycle
// search); a higher-order step's rounding can cycle for thousands of bars, so
// at the latest it is taken to have converged after `limit` flat bars, as many
// as its slowest pole needs to bring a full-scale deviation below the last
// bit.
template <std::size_t K>
class CycleWatch {
public:
    explicit CycleWatch(std::uint64_t limit) noexcept : limit_(limit) {}

    // The limit for a slowest pole of radius r and multiplicity m: r^n·n^(m-1)
    // below 2^-53; no limit for a radius that is NaN or not below 1.
    static std::uint64_t limit_for(double r, std::uint64_t m) noexcept {
        const double decay = -std::log(r);
        if (!(decay > 0.0)) return ~std::uint64_t{0};
        const double n = std::ceil((37.0 + 12.0 * static_cast<double>(m - 1)) / decay);
        return n < 1e15 ? static_cast<std::uint64_t>(n) : ~std::uint64_t{0};
    }

    // Whether the next step, fed a flat input window, takes the deviation form.
    bool on() const noexcept { return on_; }

    // The limit for a second-order feedback y = a1·y1 + a2·y2: its poles'
    // radius, taken as a double pole.
    static std::uint64_t limit_for_feedback(double a1, double a2) noexcept {
        const double disc = a1 * a1 + 4.0 * a2;
        const double r = disc >= 0.0 ? (std::fabs(a1) + std::sqrt(disc)) * 0.5 : std::sqrt(-a2);
        return limit_for(r, 2);
    }

    // Notes the state after a step; `flat`: the step's input window was flat.
    void stored(bool flat, const double* state) noexcept {
        if (!flat) {
            if (armed_) [[unlikely]] {
                on_ = false;
                armed_ = false;
                run_ = 0;
            }
            return;
        }
        if (on_) return;
        if ((armed_ && same(state)) || ++run_ >= limit_) {
            on_ = true;
            armed_ = true;
            return;
        }
        if (!armed_ || steps_ == power_) {
            for (std::size_t i = 0; i < K; ++i) saved_[i] = state[i];
            power_ = armed_ ? power_ * 2 : 1;
            steps_ = 0;
            armed_ = true;
        }
        ++steps_;
    }

private:
    bool same(const double* state) const noexcept {
        for (std::size_t i = 0; i < K; ++i) {
            if (!(state[i] == saved_[i])) return false;
        }
        return true;
    }

    double saved_[K] = {};
    std::uint64_t limit_;
    std::uint64_t run_ = 0;
    std::uint64_t power_ = 1;
    std::uint64_t steps_ = 0;
    bool armed_ = false;
    bool on_ = false;
};

}  // namespace lumenfold::core
