// T3 moving average: six chained mean-seeded exponential averages combined with
// weights from the volume factor a (v_factor). NaN until 6(period - 1) accepted
// inputs have been seen; a NaN input yields NaN and changes nothing (the chain
// stops at the first stage that answers NaN). Period 0 yields NaN. The
// weights sum to 1, and stages that agree give their common value exactly
// (the weighted sum would round off it); equal prices seed with their value,
// and where the price repeats each average takes an input that no longer
// moves it, so a constant series gives that constant and a long enough halt
// ends at the halt price.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/classic/talib_step.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/talib.hpp"

namespace lumenfold::core {

class T3 {
public:
    T3(std::uint64_t period, double v_factor)
        : stages_{TalibEma(period), TalibEma(period), TalibEma(period),
                  TalibEma(period), TalibEma(period), TalibEma(period)},
          v_factor_(v_factor) {
        k_ = 2.0 / (to_f64(period) + 1.0);
        // The weights depend on the factor alone; computed once, in the same
        // operation order as a per-bar computation would use.
        const double a = v_factor;
        a3_ = a * (a * a);
        const double t = a * 3.0;
        const double s = a * t;
        const double u = a3_ * 3.0;
        c2_ = s + u;
        c3_ = ((a * (a * -6.0)) - t) - u;
        c4_ = s + (a3_ + (t + 1.0));
    }

    double next(double x) noexcept {
        return seeded_step(x, seeded_, [this](double v) { return warm(v); }, values_, input_,
                           [this](std::array<double, 6>& v, double xi, bool repeated) { return run(v, xi, repeated); });
    }

    // The batch form runs the same steps from any state.
    bool batch_ready() const noexcept { return true; }

    // Batch form: the bars stepped until all six averages are seeded, then
    // the six steps in one loop, their state held in registers.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        seeded_batch(out, x, seeded_, [this](double xi) { return next(xi); }, values_, input_,
                     [this](std::array<double, 6>& v, double xi, bool repeated) { return run(v, xi, repeated); });
    }

    std::uint64_t period() const noexcept { return stages_[0].period(); }
    double v_factor() const noexcept { return v_factor_; }

private:
    // The six steps once seeded: NaN as soon as one average answers NaN, the
    // later ones left as they are.
    double run(std::array<double, 6>& v, double x, bool repeated) const noexcept {
        const double k = k_;
        double e = x;
        for (std::size_t s = 0; s < 6; ++s) {
            e = talib_ema_step(k, v[s], e, repeated);
            if (std::isnan(e)) return kNaN;
        }
        return combine(v);
    }

    // Until all six are seeded, the averages step as TalibEma (NaN inputs
    // skipped, the chain stopped at the first NaN); from then on the state
    // is held here.
    double warm(double x) noexcept {
        std::array<double, 6> e;
        double v = x;
        for (std::size_t i = 0; i < 6; ++i) {
            v = stages_[i].next(v);
            if (std::isnan(v)) return kNaN;
            e[i] = v;
        }
        seeded_ = true;
        values_ = e;
        input_ = x;
        return combine(e);
    }

    double combine(const std::array<double, 6>& e) const noexcept {
        if (e[2] == e[3] && e[3] == e[4] && e[4] == e[5]) [[unlikely]]
            return e[2];
        return e[2] * c4_ + ((e[4] * c2_ - e[5] * a3_) + e[3] * c3_);
    }

    std::array<TalibEma, 6> stages_;
    double k_ = 0.0;
    bool seeded_ = false;
    std::array<double, 6> values_{};
    double input_ = 0.0;  // the last price taken
    double v_factor_;
    double a3_ = 0.0;
    double c2_ = 0.0;
    double c3_ = 0.0;
    double c4_ = 0.0;
};

}  // namespace lumenfold::core
