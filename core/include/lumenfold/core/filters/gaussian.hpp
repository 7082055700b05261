// Gaussian low-pass filter of period P = `period`: N identical first-order
// stages (N = poles clamped to 1..4) combined into one recursion of order N,
// the binomial expansion of (1 - d·z^-1)^N with d = 1 - alpha and input weight
// alpha^N, alpha = sqrt(beta² + 2·beta) - beta for
// beta = (1 - cos(2pi/P))/(2^(1/(2N)) - 1). The first N inputs pass through and
// are stored as outputs; the recursion runs from bar N + 1 on. Fed a constant,
// it reaches it exactly and keeps it: on a repeated input one pole settles
// (framework/flat.hpp); with more poles, once the plain step has brought its
// outputs as near the input as its rounding lets it, the step runs on the
// outputs' deviations from the input, rounded toward it, as a cascade of N
// first-order stages, each of which dies out exactly.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"

namespace lumenfold::core {

// The stage factor of a Gaussian-style pole from its beta:
// alpha = sqrt(beta·beta + (beta + beta)) - beta.
inline double gaussian_alpha(double beta) noexcept { return std::sqrt(beta * beta + (beta + beta)) - beta; }

class GaussianFilter {
public:
    GaussianFilter(std::uint64_t period, std::uint64_t poles) noexcept
        : poles_(poles == 0 ? 1 : (poles >= 4 ? 4 : poles)) {
        const double p = to_f64(period);
        const double beta =
            (1.0 - std::cos(kTwoPi / p)) / (std::exp2(1.0 / to_f64(2 * poles_)) - 1.0);
        alpha_ = gaussian_alpha(beta);
        const double a2 = alpha_ * alpha_;
        switch (poles_) {
            case 1: alpha_pow_ = alpha_; break;
            case 2: alpha_pow_ = a2; break;
            case 3: alpha_pow_ = alpha_ * a2; break;
            default: alpha_pow_ = a2 * a2; break;
        }
        one_minus_alpha_ = 1.0 - alpha_;
    }

    double next(double x) noexcept {
        ++count_;
        const bool repeated = x == input_;
        input_ = x;
        double y = x;
        if (repeated) [[unlikely]] {
            y = repeated_step(x);
        } else {
            flat_ = false;
            if (count_ > poles_) y = plain(x);
        }
        for (std::uint64_t k = poles_ - 1; k > 0; --k) out_[k] = out_[k - 1];
        out_[0] = y;
        return y;
    }

    std::uint64_t poles() const noexcept { return poles_; }
    double alpha() const noexcept { return alpha_; }
    double alpha_pow() const noexcept { return alpha_pow_; }

private:
    double plain(double x) const noexcept {
        const double d = one_minus_alpha_;
        const double a = alpha_pow_;
        const double y1 = out_[0];
        const double y2 = out_[1];
        const double y3 = out_[2];
        const double y4 = out_[3];
        switch (poles_) {
            case 1: return x * alpha_ + d * y1;
            case 2: return (x * a + (2.0 * d) * y1) - (d * d) * y2;
            case 3: return ((x * a + (d * 3.0) * y1) - ((d * d) * 3.0) * y2) + (d * (d * d)) * y3;
            default:
                return (((x * a + (d * 4.0) * y1) - ((d * d) * 6.0) * y2) + ((d * (d * d)) * 4.0) * y3) -
                       ((d * d) * (d * d)) * y4;
        }
    }

    // The output of a repeated input x; the past outputs are not yet shifted.
    double repeated_step(double x) noexcept {
        const bool deviation = count_ > poles_ && poles_ > 1 && std::isfinite(x) && near(x);
        double y = x;
        if (deviation) {
            y = flat_step(x);
        } else if (count_ > poles_) {
            y = plain(x);
            if (poles_ == 1) y = settle_step(y, out_[0], x, true);
        }
        flat_ = deviation;
        return y;
    }

    // Whether the past N outputs are as near x as the plain step's rounding
    // leaves them.
    bool near(double x) const noexcept {
        for (std::uint64_t k = 0; k < poles_; ++k) {
            if (!near_input(out_[k], x)) return false;
        }
        return true;
    }

    // The output for the constant x, two or more poles. The input weight
    // alpha^N and the feedback weights sum to 1, so the outputs' deviations e
    // from x follow the feedback alone, (1 - d·z)^N e = 0: the cascade
    // s_k = d·s_k(previous bar) + s_(k+1) for k = N - 1 down to 0, s_N = 0 and
    // s_0 = e, whose stages s_k = (1 - d·z)^k e are taken from the last N
    // deviations on the first bar of the deviation form.
    double flat_step(double x) noexcept {
        const double d = one_minus_alpha_;
        const std::uint64_t n = poles_;
        if (!flat_) {
            // diff[j] holds stage k of the bar j back, k rising from 0.
            std::array<double, 4> diff{};
            for (std::uint64_t j = 0; j < n; ++j) diff[j] = out_[j] - x;
            for (std::uint64_t k = 1; k < n; ++k) {
                for (std::uint64_t j = 0; j + k < n; ++j) diff[j] = diff[j] - d * diff[j + 1];
                stages_[k] = diff[0];
            }
        }
        for (std::uint64_t k = n - 1; k > 0; --k) {
            const double above = k + 1 < n ? stages_[k + 1] : 0.0;
            stages_[k] = deviation_toward(x, d * stages_[k] + above);
        }
        return toward(x, d * (out_[0] - x) + stages_[1]);
    }

    std::array<double, 5> out_{};  // past outputs, newest first
    std::uint64_t poles_;
    double alpha_;
    double alpha_pow_;
    double one_minus_alpha_;
    double input_ = kNaN;  // the previous input
    bool flat_ = false;    // the last bar took flat_step
    std::array<double, 4> stages_{};  // the cascade's stages 1 .. N - 1 while flat
    std::uint64_t count_ = 0;
};

}  // namespace lumenfold::core
