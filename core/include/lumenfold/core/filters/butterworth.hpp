// Recursive Butterworth low-pass filters of period P (`period`, in bars).
// Warm-up inputs and outputs enter the history, so the first recursive step
// sees them. Fed a constant, they reach it exactly and keep it: once the plain
// step fed a flat input window has brought its outputs as near the input as
// its rounding lets it, the step runs on the outputs' deviations from the
// input, rounded toward it (the three-pole filter as its real pole feeding its
// two-pole section, each of which dies out exactly).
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
    }

    double next(double x) noexcept {
        ++count_;
        double y = count_ <= 2 ? x : (b_ * y1_ - c_ * y2_) + c1_ * (x2_ + (x + (x1_ + x1_)));
        if (x == x1_ && x == x2_ && count_ > 2 && near_input(y1_, x) && near_input(y2_, x)) [[unlikely]]
            y = toward(x, b_ * (y1_ - x) - c_ * (y2_ - x));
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
    }

    double next(double x) noexcept {
        ++count_;
        double y = x;
        if (x == x1_ && x == x2_ && x == x3_) [[unlikely]] {
            y = repeated(x);
        } else {
            flat_ = false;
            if (count_ > 3) y = plain(x);
        }
        x3_ = x2_;
        x2_ = x1_;
        x1_ = x;
        y3_ = y2_;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double plain(double x) const noexcept {
        const double f = (((b_ + c_) * y1_ - (c_ + bc_) * y2_) + cc_ * y3_);
        const double s = x3_ + ((x + 3.0 * x1_) + 3.0 * x2_);
        return f + c1_ * s;
    }

    // The output of a flat input window of x.
    double repeated(double x) noexcept {
        const bool deviation = count_ > 3 && std::isfinite(x) && near_input(y1_, x) && near_input(y2_, x) &&
                               near_input(y3_, x);
        const double y = deviation ? flat_step(x) : count_ > 3 ? plain(x) : x;
        flat_ = deviation;
        return y;
    }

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
