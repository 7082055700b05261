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

// When a recursion of order K fed a flat input window steps its deviation
// with `toward`: once its plain step has converged as far as its rounding lets
// it, and on until the input changes. Before that the plain step runs, so a
// run of equal inputs too short to converge on keeps its bits. Convergence
// shows as outputs at rest (the K before a step all equal, as a constant from
// the first bar leaves them), an output equal to one of the K before it, or
// the state (the last K outputs) repeating around a longer cycle, found by
// comparing it with one saved at doubling distances (Brent's cycle search);
// a higher-order step's rounding can cycle for thousands of bars, so at the
// latest it is taken to have converged after `limit` flat bars, as many as its
// slowest pole needs to bring a full-scale deviation below the last bit. The
// order may be set below K at construction.
template <std::size_t K>
class CycleWatch {
public:
    explicit CycleWatch(std::uint64_t limit, std::size_t order = K) noexcept
        : limit_(limit), order_(order < K ? order : K) {}

    // The limit for a slowest pole of radius r and multiplicity m: r^n·n^(m-1)
    // below 2^-53; no limit for a radius that is NaN or not below 1.
    static std::uint64_t limit_for(double r, std::uint64_t m) noexcept {
        const double decay = -std::log(r);
        if (!(decay > 0.0)) return ~std::uint64_t{0};
        const double n = std::ceil((37.0 + 12.0 * static_cast<double>(m - 1)) / decay);
        return n < 1e15 ? static_cast<std::uint64_t>(n) : ~std::uint64_t{0};
    }

    // The limit for a second-order feedback y = a1·y1 + a2·y2: its poles'
    // radius, taken as a double pole.
    static std::uint64_t limit_for_feedback(double a1, double a2) noexcept {
        const double disc = a1 * a1 + 4.0 * a2;
        const double r = disc >= 0.0 ? (std::fabs(a1) + std::sqrt(disc)) * 0.5 : std::sqrt(-a2);
        return limit_for(r, 2);
    }

    // Whether a step fed a flat input window, the K outputs before it being
    // `before` (newest first), takes the deviation form.
    bool on(const double* before) const noexcept {
        if (on_) return true;
        for (std::size_t i = 1; i < order_; ++i) {
            if (!(before[i] == before[0])) return false;
        }
        return true;
    }

    // Notes a step fed a flat input window: y, stored over `before`.
    void flat_step(double y, const double* before) noexcept {
        if (on_) return;
        bool repeat = false;
        for (std::size_t i = 0; i < order_; ++i) repeat = repeat || y == before[i];
        if (repeat || (armed_ && same(y, before)) || ++run_ >= limit_) {
            on_ = true;
            armed_ = true;
            return;
        }
        if (!armed_ || steps_ == power_) {
            saved_[0] = y;
            for (std::size_t i = 1; i < order_; ++i) saved_[i] = before[i - 1];
            power_ = armed_ ? power_ * 2 : 1;
            steps_ = 0;
            armed_ = true;
        }
        ++steps_;
    }

    // Notes any other step.
    void other_step() noexcept {
        if (armed_) [[unlikely]] {
            on_ = false;
            armed_ = false;
            run_ = 0;
        }
    }

private:
    // Whether the state after the step, y then before[0 .. K-2], is the one saved.
    bool same(double y, const double* before) const noexcept {
        if (!(y == saved_[0])) return false;
        for (std::size_t i = 1; i < order_; ++i) {
            if (!(before[i - 1] == saved_[i])) return false;
        }
        return true;
    }

    double saved_[K] = {};
    std::uint64_t limit_;
    std::size_t order_;
    std::uint64_t run_ = 0;
    std::uint64_t power_ = 1;
    std::uint64_t steps_ = 0;
    bool armed_ = false;
    bool on_ = false;
};

}  // namespace lumenfold::core
