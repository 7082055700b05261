// Moving-average difference: the percentage by which the short simple mean
// stands above the long one, 100·(short - long)/long. Both means cover the
// partial window from bar 1, so there is no warm-up; a long mean of exactly 0
// reads 0, and long_period 0 (a NaN mean) gives NaN.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"
#include "lumenfold/core/framework/smoothing.hpp"

namespace lumenfold::core {

class MAD {
public:
    MAD(std::uint64_t short_period, std::uint64_t long_period) : short_sma_(short_period), long_sma_(long_period) {}

    double next(double x) noexcept {
        const double s = short_sma_.next(x);
        const double l = long_sma_.next(x);
        if (l == 0.0) return 0.0;
        return ((s - l) * 100.0) / l;
    }

    bool batch_ready() const noexcept { return short_sma_.batch_ready() && long_sma_.batch_ready(); }

    // Batch form: both windows are read from the series itself, their sums
    // run bar by bar as the means' own. A window of equal values means that
    // value; once both windows are full, a bar's windows can be flat only
    // where its value repeats the one before, which market values never do,
    // so the run of equal values is counted on such bars alone. A period of
    // 0 steps.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::uint64_t ps = short_sma_.period(), pl = long_sma_.period();
        if (ps == 0 || pl == 0) {
            for (std::size_t t = 0; t < n; ++t) out.put(t, next(x[t]));
            return;
        }
        const auto output = [](double s, double l) { return l == 0.0 ? 0.0 : ((s - l) * 100.0) / l; };
        // Until both windows are full (for a window of one value, which every
        // value but NaN makes flat, to the end): a run counted on every bar.
        const std::size_t warm =
            std::min(ps, pl) == 1 ? n : static_cast<std::size_t>(std::min<std::uint64_t>(n, std::max(ps, pl)));
        double sum_s = 0.0, sum_l = 0.0;
        EqualRun equal;
        for (std::size_t i = 0; i < warm; ++i) {
            const double v = x[i];
            sum_s = v + sum_s;
            if (i >= ps) sum_s = sum_s - x[i - ps];
            sum_l = v + sum_l;
            if (i >= pl) sum_l = sum_l - x[i - pl];
            equal.push(v);
            const std::uint64_t len_s = std::min<std::uint64_t>(i + 1, ps), len_l = std::min<std::uint64_t>(i + 1, pl);
            const double s = equal.covers(len_s) ? v : sum_s / to_f64(len_s);
            const double l = equal.covers(len_l) ? v : sum_l / to_f64(len_l);
            out.put(i, output(s, l));
        }
        if (warm == n) return;
        // Full windows of 2 values or more. After a bar that did not repeat
        // the one before, a repeated value makes a run of 2.
        const std::size_t lag_s = static_cast<std::size_t>(ps), lag_l = static_cast<std::size_t>(pl);
        const double div_s = to_f64(ps), div_l = to_f64(pl);
        // Local copies of the series and the sink, whose pointers then stay in
        // registers across the output stores.
        const S xs = x;
        const O o = out;
        double prev = equal.last();
        std::uint64_t run = equal.length();
        std::size_t repeated = run >= 2 ? warm - 1 : ~std::size_t{0};  // the last bar that repeated the one before
        for (std::size_t i = warm; i < n; ++i) {
            const double v = xs[i];
            sum_s = v + sum_s;
            sum_s = sum_s - xs[i - lag_s];
            sum_l = v + sum_l;
            sum_l = sum_l - xs[i - lag_l];
            double s = sum_s / div_s;
            double l = sum_l / div_l;
            if (v == prev) [[unlikely]] {
                run = repeated + 1 == i ? run + 1 : 2;
                repeated = i;
                if (run >= ps) s = v;
                if (run >= pl) l = v;
            }
            prev = v;
            o.put(i, output(s, l));
        }
    }

private:
    SMA short_sma_;
    SMA long_sma_;
};

}  // namespace lumenfold::core
