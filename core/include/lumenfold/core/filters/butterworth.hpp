// Recursive Butterworth low-pass filters of period P (`period`, in bars).
// Warm-up inputs and outputs enter the history, so the first recursive step
// sees them. Fed a constant, they reach it exactly and keep it: once the plain
// step fed a flat input window has converged as far as its rounding lets it
// (its outputs repeating, at a fixed point or around a cycle, or as many flat
// bars as its slowest pole needs to bring a full-scale deviation below the
// last bit), the step runs on the outputs' deviations from the input, rounded
// toward it (the three-pole filter as its real pole feeding its two-pole
// section, each of which dies out exactly).
#pragma once

#include <cmath>
#include <cstdint>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/filters/two_pole.hpp"

namespace lumenfold::core {

// Two-pole Butterworth low-pass: the poles of the two-pole family (b = its c2,
// c = a·a), binomial input weights 1, 2, 1; the first two inputs pass through
// unchanged.
class Butterworth2 {
public:
    explicit Butterworth2(std::uint64_t period) noexcept {
        const TwoPoleFeedback f = TwoPoleFeedback::from_period(to_f64(period));
        b_ = f.c2;
        c_ = -f.c3;  // a·a
        c1_ = (c_ + (1.0 - b_)) * 0.25;
        watch_ = CycleWatch<2>(CycleWatch<2>::limit_for_feedback(b_, -c_));
    }

    double next(double x) noexcept {
        ++count_;
        const bool flat = x == x1_ && x == x2_ && std::isfinite(x);
        const double before[2] = {y1_, y2_};
        double y = x;
        if (count_ > 2) {
            if (flat && watch_.on(before)) [[unlikely]]
                y = toward(x, b_ * (y1_ - x) - c_ * (y2_ - x));
            else
                y = (b_ * y1_ - c_ * y2_) + c1_ * (x2_ + (x + (x1_ + x1_)));
        }
        if (flat) [[unlikely]]
            watch_.flat_step(y, before);
        else
            watch_.other_step();
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double x1_ = 0.0;
    double x2_ = 0.0;
    double y1_ = 0.0;
    double y2_ = 0.0;
    double c1_;
    double b_;
    double c_;
    std::uint64_t count_ = 0;
    CycleWatch<2> watch_{0};
};

// Three-pole Butterworth low-pass: poles from a = exp(-pi/P) and the angle
// 1.738·pi/P, input weights 1, 3, 3, 1; the first three inputs pass through
// unchanged.
class Butterworth3 {
public:
    // 1.738·pi in double precision.
    static constexpr double kAngle = 5.46008803193906;

    explicit Butterworth3(std::uint64_t period) noexcept {
        const double p = to_f64(period);
        const double a = std::exp(-kPi / p);
        b_ = std::cos(kAngle / p) * (a + a);
        c_ = a * a;
        bc_ = c_ * b_;
        cc_ = c_ * c_;
        c1_ = ((1.0 - c_) * (c_ + (1.0 - b_))) * 0.125;
        // The slowest pole: the two-pole section's, of radius a.
        watch_ = CycleWatch<3>(CycleWatch<3>::limit_for(a, 1));
    }

    double next(double x) noexcept {
        ++count_;
        double y = x;
        const bool flat = x == x1_ && x == x2_ && x == x3_ && std::isfinite(x);
        const double before[3] = {y1_, y2_, y3_};
        const bool deviation = count_ > 3 && flat && watch_.on(before);
        if (deviation) [[unlikely]] {
            y = flat_step(x);
        } else if (count_ > 3) {
            const double f = (((b_ + c_) * y1_ - (c_ + bc_) * y2_) + cc_ * y3_);
            const double s = x3_ + ((x + 3.0 * x1_) + 3.0 * x2_);
            y = f + c1_ * s;
        }
        flat_ = deviation;
        x3_ = x2_;
        x2_ = x1_;
        x1_ = x;
        y3_ = y2_;
        y2_ = y1_;
        y1_ = y;
        if (flat) [[unlikely]]
            watch_.flat_step(y, before);
        else
            watch_.other_step();
        return y;
    }

private:
    // The output for the constant x. The feedback 1 - (b + c)z + (c + bc)z^2 -
    // cc·z^3 is (1 - c·z)(1 - b·z + c·z^2): the outputs' deviations e from x
    // are a two-pole section, e = b·e1 - c·e2 + w, fed by the real pole
    // w = c·w1, taken from the last three deviations on the first bar of the
    // deviation form.
    double flat_step(double x) noexcept {
        const double e1 = y1_ - x;
        const double e2 = y2_ - x;
        if (!flat_) pole_ = (e1 - b_ * e2) + c_ * (y3_ - x);
        pole_ = deviation_toward(x, c_ * pole_);
        return toward(x, (b_ * e1 - c_ * e2) + pole_);
    }

    double c1_;
    double b_;
    double c_;
    double bc_;
    double cc_;
    CycleWatch<3> watch_{0};
    bool flat_ = false;  // the last bar took flat_step
    double pole_ = 0.0;  // the real pole's deviation while flat
    double x1_ = 0.0;
    double x2_ = 0.0;
    double x3_ = 0.0;
    double y1_ = 0.0;
    double y2_ = 0.0;
    double y3_ = 0.0;
    std::uint64_t count_ = 0;
};

}  // namespace lumenfold::core
