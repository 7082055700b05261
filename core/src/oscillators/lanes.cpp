// The lane kernels of the oscillators family, compiled once per instruction set
// and dispatched at run time. Plain multiplies and adds only (the build never
// contracts them).
#include "lumenfold/core/oscillators/cg.hpp"
#include "lumenfold/core/oscillators/correlation_trend.hpp"
#include "lumenfold/core/oscillators/cybernetic_oscillator.hpp"
#include "lumenfold/core/oscillators/ehlers_ultimate_oscillator.hpp"
#include "lumenfold/core/oscillators/dmh.hpp"
#include "lumenfold/core/oscillators/madh.hpp"
#include "lumenfold/core/oscillators/reflex.hpp"
#include "lumenfold/core/oscillators/reversion_index.hpp"
#include "lumenfold/core/oscillators/rocket_rsi.hpp"
#include "lumenfold/core/oscillators/rsih.hpp"
#include "lumenfold/core/oscillators/usi.hpp"
#include "lumenfold/core/framework/num.hpp"
#include <cmath>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
// foreach_target.h recompiles this file once per instruction set through this path.
#define HWY_TARGET_INCLUDE "oscillators/lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "framework/dispatch.hpp"
#include "lumenfold/core/framework/lane_ops-inl.h"

HWY_BEFORE_NAMESPACE();
namespace lumenfold::core::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The sums of the rises and of the falls among the c changes that end at
// x[k + c], the i-th newest weighed by weights[i - 1] (unweighed without
// weights), added newest first: for the bars from k on in lanes, and for bar
// k alone.
inline void RiseFallSums(const double* x, std::size_t k, std::size_t c, const double* weights, V& up, V& down) {
    const D d;
    const V zero = hn::Zero(d);
    up = zero;
    down = zero;
    for (std::size_t i = 1; i <= c; ++i) {
        const V ch = hn::Sub(hn::LoadU(d, x + k + c - i + 1), hn::LoadU(d, x + k + c - i));
        const V size = weights ? hn::Mul(hn::Abs(ch), hn::Set(d, weights[i - 1])) : hn::Abs(ch);
        up = hn::Add(up, hn::IfThenElseZero(ch > zero, size));
        down = hn::Add(down, hn::IfThenElseZero(ch < zero, size));
    }
}

// Scalar form, with the same order of additions so single bars round as the lanes do.
inline void RiseFallSums(const double* x, std::size_t k, std::size_t c, const double* weights, double& up,
                         double& down) {
    up = 0.0;
    down = 0.0;
    for (std::size_t i = 1; i <= c; ++i) {
        const double ch = x[k + c - i + 1] - x[k + c - i];
        const double size = weights ? std::fabs(ch) * weights[i - 1] : std::fabs(ch);
        up = up + (ch > 0.0 ? size : 0.0);
        down = down + (ch < 0.0 ? size : 0.0);
    }
}

// (up - down) / (up + down), 0 where |up + down| is not above 1e-10; the lanes divide everywhere
// and then zero the masked ones. With the sums of the example above, (2 - 1) / 3 = 1/3.
void WeightedRsiOutputs(const double* x, std::size_t count, std::size_t c, const double* weights, double* out) {
    const D d;
    const V limit = hn::Set(d, 1e-10);
    lane_groups(
        count,
        [&](std::size_t k) {
            V up, down;
            RiseFallSums(x, k, c, weights, up, down);
            const V sum = hn::Add(down, up);
            hn::StoreU(hn::IfThenElseZero(hn::Abs(sum) > limit, hn::Div(hn::Sub(up, down), sum)), d, out + k);
        },
        [&](std::size_t k) {
            double up, down;
            RiseFallSums(x, k, c, weights, up, down);
            const double sum = down + up;
            out[k] = std::fabs(sum) > 1e-10 ? (up - down) / sum : 0.0;
        });
}

// The unweighted ratio v = (up - down) / (up + down), 0 when the sum is 0, is clamped to [-0.999,
// 0.999] and turned into (1 + v) / (1 - v), which for a finite v keeps the output between about
// 0.0005 and 1999, and at 1 for v = 0. Example up 2, down 1: v = 1/3, output (4/3) / (2/3) = 2.
void MyRsiFisherRatios(const double* x, std::size_t count, std::size_t c, double* out) {
    const D d;
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0), low = hn::Set(d, -0.999), high = hn::Set(d, 0.999);
    lane_groups(
        count,
        [&](std::size_t k) {
            V up, down;
            RiseFallSums(x, k, c, nullptr, up, down);
            const V sum = hn::Add(down, up);
            V v = hn::IfThenZeroElse(sum == zero, hn::Div(hn::Sub(up, down), sum));
            v = hn::IfThenElse(v < low, low, v);
            v = hn::IfThenElse(v > high, high, v);
            hn::StoreU(hn::Div(hn::Add(v, one), hn::Sub(one, v)), d, out + k);
        },
        [&](std::size_t k) {
            double up, down;
            RiseFallSums(x, k, c, nullptr, up, down);
            const double sum = down + up;
            double v = sum == 0.0 ? 0.0 : (up - down) / sum;
            v = v < -0.999 ? -0.999 : v;
            v = v > 0.999 ? 0.999 : v;
            out[k] = (v + 1.0) / (1.0 - v);
        });
}

// A correlation of each window x[k .. k + p - 1] with the abscissa -i, where i = 0 is the newest,
// so sxy subtracts xi·i. sum_y and vary come from the caller for that abscissa; varx = n·sxx -
// sx², and r = (n·sxy - sx·sum_y) / sqrt(varx·vary).
void CorrelationTrendOutputs(const double* x, std::size_t count, std::size_t p, double sum_y, double vary,
                             double* out) {
    const D d;
    const V zero = hn::Zero(d), vn = hn::Set(d, static_cast<double>(p)), vsy = hn::Set(d, sum_y),
            vvy = hn::Set(d, vary);
    const double n = static_cast<double>(p);
    lane_groups(
        count,
        [&](std::size_t k) {
            V sx = zero, sxx = zero, sxy = zero;
            for (std::size_t i = 0; i < p; ++i) {
                const V xi = hn::LoadU(d, x + k + p - 1 - i);
                sx = hn::Add(sx, xi);
                sxx = hn::Add(sxx, hn::Mul(xi, xi));
                sxy = hn::Sub(sxy, hn::Mul(xi, hn::Set(d, static_cast<double>(i))));
            }
            const V varx = hn::Sub(hn::Mul(sxx, vn), hn::Mul(sx, sx));
            const V r = hn::Div(hn::Sub(hn::Mul(sxy, vn), hn::Mul(sx, vsy)), hn::Sqrt(hn::Mul(varx, vvy)));
            // varx > 0 fails for a flat window (varx 0) and for NaN, so those bars give 0 and the
            // division by sqrt(0) is dropped.
            hn::StoreU(hn::IfThenElseZero(varx > zero, r), d, out + k);
        },
        [&](std::size_t k) {
            double sx = 0.0, sxx = 0.0, sxy = 0.0;
            for (std::size_t i = 0; i < p; ++i) {
                const double xi = x[k + p - 1 - i];
                sx = sx + xi;
                sxx = sxx + xi * xi;
                sxy = sxy - xi * static_cast<double>(i);
            }
            const double varx = sxx * n - sx * sx;
            out[k] = varx > 0.0 ? (sxy * n - sx * sum_y) / std::sqrt(varx * vary) : 0.0;
        });
}

// For bar k, up = high[k + 1] - high[k] and down = low[k] - low[k + 1]; only the larger one is
// kept, and only when positive, as plus for up and minus for down, so equal moves give 0. Reads n
// + 1 values of each series. Example high 10 → 12, low 8 → 7: up 2, down 1, output 2.
void DirectionalDifferences(const double* high, const double* low, std::size_t n, double* out) {
    const D d;
    const V zero = hn::Zero(d);
    lane_groups(
        n,
        [&](std::size_t k) {
            const V up = hn::Sub(hn::LoadU(d, high + k + 1), hn::LoadU(d, high + k));
            const V down = hn::Sub(hn::LoadU(d, low + k), hn::LoadU(d, low + k + 1));
            const V plus = hn::IfThenElseZero(hn::And(up > down, up > zero), up);
            const V minus = hn::IfThenElseZero(hn::And(down > up, down > zero), down);
            hn::StoreU(hn::Sub(plus, minus), d, out + k);
        },
        [&](std::size_t k) {
            const double up = high[k + 1] - high[k];
            const double down = low[k] - low[k + 1];
            const double plus = up > down && up > 0.0 ? up : 0.0;
            const double minus = down > up && down > 0.0 ? down : 0.0;
            out[k] = plus - minus;
        });
}

// The centres of gravity of the windows x[0 ..], x[1 ..], ... of L bars;
// `repeat` becomes true where one of their newest prices equals the price
// before it (p >= 2).
inline V center_of_gravity(const double* x, std::size_t p, bool& repeat) {
    const D d;
    V num = hn::Zero(d), den = hn::Zero(d);
    // num weighs the newest by 1 up to the oldest by p; the result is -num / den, 0 where den is
    // 0. Example p = 2, older 1, newest 3: num 3 + 2 = 5, den 4, output -1.25.
    for (std::size_t i = 0; i < p; ++i) {
        const V xi = hn::LoadU(d, x + p - 1 - i);
        num = hn::Add(num, hn::Mul(xi, hn::Set(d, static_cast<double>(i + 1))));
        den = hn::Add(den, xi);
    }
    // Compares the newest value of each of the L windows with the one before it, lane by lane.
    if (p >= 2) repeat |= !hn::AllFalse(d, hn::Eq(hn::LoadU(d, x + p - 1), hn::LoadU(d, x + p - 2)));
    return hn::IfThenZeroElse(den == hn::Zero(d), hn::Div(hn::Neg(num), den));
}

// Blocks of two vectors, then single vectors, then single bars, all with the same operation order.
// The return is true when any bar's newest price equals the one before it (NaN never does),
// checked only for p >= 2.
bool CenterOfGravityOutputs(const double* x, std::size_t count, std::size_t p, double* out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    bool repeat = false;
    std::size_t k = 0;
    for (; k + 2 * L <= count; k += 2 * L) {
        hn::StoreU(center_of_gravity(x + k, p, repeat), d, out + k);
        hn::StoreU(center_of_gravity(x + k + L, p, repeat), d, out + k + L);
    }
    for (; k + L <= count; k += L) hn::StoreU(center_of_gravity(x + k, p, repeat), d, out + k);
    for (; k < count; ++k) {
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < p; ++i) {
            const double xi = x[k + p - 1 - i];
            num = num + xi * static_cast<double>(i + 1);
            den = den + xi;
        }
        if (p >= 2) repeat |= x[k + p - 1] == x[k + p - 2];
        out[k] = den == 0.0 ? 0.0 : (-num) / den;
    }
    return repeat;
}

// Values over the root mean square of a window of their squares, from the
// window's sum of squares: m = max(sum, value²) (std::max: the sum unless it
// is below the square), then value / sqrt(m / len), 0 where m / len is 0.
void CyberneticOutputs(const double* values, const double* sums, std::size_t count, double len, double* out) {
    const D d;
    const V vlen = hn::Set(d, len), zero = hn::Zero(d);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V v = hn::LoadU(d, values + k);
            const V s = hn::LoadU(d, sums + k);
            const V sq = hn::Mul(v, v);
            // Example len 4, value 2, sum 3: 4 > 3, so m = 4, m / len = 1 and the output is 2.
            const V ms = hn::Div(hn::IfThenElse(hn::Lt(s, sq), sq, s), vlen);
            hn::StoreU(hn::IfThenElse(hn::Eq(ms, zero), zero, hn::Div(v, hn::Sqrt(ms))), d, out + k);
        },
        [&](std::size_t k) {
            const double v = values[k];
            const double sq = v * v;
            const double ms = (sums[k] < sq ? sq : sums[k]) / len;
            out[k] = ms == 0.0 ? 0.0 : v / std::sqrt(ms);
        });
}

// Overwrites long_means with 100·(short - long) / long, 0 where |long| is not above 1e-10. Each
// position is loaded before its own store and no other position is read, so the result replaces
// the input in place. Example short 102, long 100: output 2.
void MadhOutputs(const double* short_means, double* long_means, std::size_t count) {
    const D d;
    const V hundred = hn::Set(d, 100.0), floor = hn::Set(d, 1e-10);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V h2 = hn::LoadU(d, long_means + k);
            const V r = hn::Div(hn::Mul(hn::Sub(hn::LoadU(d, short_means + k), h2), hundred), h2);
            hn::StoreU(hn::IfThenElseZero(hn::Gt(hn::Abs(h2), floor), r), d, long_means + k);
        },
        [&](std::size_t k) {
            const double h2 = long_means[k];
            long_means[k] = std::fabs(h2) > 1e-10 ? ((short_means[k] - h2) * 100.0) / h2 : 0.0;
        });
}

// For each bar, a line from filt = f[length + k] that reaches f[k] after length steps (slope (f[k]
// - filt) / length); out is the mean over i = 1 .. length of the line at step i minus f[length + k
// - i]. Example length 2, f = 0, 3, 2: filt 2, slope -1; i = 1: 1 - 3 = -2; i = 2: 0 - 0 = 0; out
// -1.
void ReflexSums(const double* f, std::size_t count, std::size_t length, double* out) {
    const D d;
    const double n = static_cast<double>(length);
    const V vn = hn::Set(d, n);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V filt = hn::LoadU(d, f + length + k);
            const V slope = hn::Div(hn::Sub(hn::LoadU(d, f + k), filt), vn);
            V sum = hn::Zero(d);
            for (std::size_t i = 1; i <= length; ++i) {
                const V line = hn::Add(filt, hn::Mul(slope, hn::Set(d, static_cast<double>(i))));
                sum = hn::Add(sum, hn::Sub(line, hn::LoadU(d, f + length + k - i)));
            }
            hn::StoreU(hn::Div(sum, vn), d, out + k);
        },
        [&](std::size_t k) {
            const double filt = f[length + k];
            const double slope = (f[k] - filt) / n;
            double sum = 0.0;
            for (std::size_t i = 1; i <= length; ++i)
                sum = sum + ((filt + slope * static_cast<double>(i)) - f[length + k - i]);
            out[k] = sum / n;
        });
}

// s / sqrt(ms), 0 where ms is not above 0 (NaN included), which also drops the lanes' division by
// sqrt(0).
void FlexOutputs(const double* s, const double* ms, std::size_t count, double* out) {
    const D d;
    lane_groups(
        count,
        [&](std::size_t k) {
            const V m = hn::LoadU(d, ms + k);
            hn::StoreU(hn::IfThenElseZero(hn::Gt(m, hn::Zero(d)), hn::Div(hn::LoadU(d, s + k), hn::Sqrt(m))), d,
                       out + k);
        },
        [&](std::size_t k) { out[k] = ms[k] > 0.0 ? s[k] / std::sqrt(ms[k]) : 0.0; });
}

// ratio = (up - down) / (up + down) is written for every bar with no mask, even where the sum is
// 0; measured is 1.0 only when |up| and |down| both exceed 1e-12 and |up + down| exceeds 1e-10,
// else 0.0.
void UsiRatios(const double* up, const double* down, std::size_t count, double* ratio, double* measured) {
    const D d;
    const V tiny = hn::Set(d, 1e-12), small = hn::Set(d, 1e-10), zero = hn::Zero(d), one = hn::Set(d, 1.0);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V u = hn::LoadU(d, up + k), w = hn::LoadU(d, down + k);
            const V sum = hn::Add(u, w);
            const auto m = hn::And(hn::And(hn::Gt(hn::Abs(u), tiny), hn::Gt(hn::Abs(w), tiny)), hn::Gt(hn::Abs(sum), small));
            hn::StoreU(hn::Div(hn::Sub(u, w), sum), d, ratio + k);
            hn::StoreU(hn::IfThenElse(m, one, zero), d, measured + k);
        },
        [&](std::size_t k) {
            const double u = up[k], w = down[k], sum = u + w;
            ratio[k] = (u - w) / sum;
            // Bitwise & on the three bools evaluates all of them, as the lane mask does.
            measured[k] = (std::fabs(u) > 1e-12) & (std::fabs(w) > 1e-12) & (std::fabs(sum) > 1e-10) ? 1.0 : 0.0;
        });
}

// change_sums / abs_sums, 0 where abs_sums is 0, then values beyond ±1 are cut to ±1 with their
// sign. Example -3 / 2 = -1.5 gives -1.
void ReversionRatios(const double* change_sums, const double* abs_sums, std::size_t count, double* out) {
    const D d;
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V a = hn::LoadU(d, abs_sums + k);
            const V r = hn::IfThenElse(hn::Eq(a, zero), zero, hn::Div(hn::LoadU(d, change_sums + k), a));
            hn::StoreU(hn::IfThenElse(hn::Gt(hn::Abs(r), one), hn::CopySign(one, r), r), d, out + k);
        },
        [&](std::size_t k) {
            const double r = abs_sums[k] == 0.0 ? 0.0 : change_sums[k] / abs_sums[k];
            out[k] = std::fabs(r) > 1.0 ? std::copysign(1.0, r) : r;
        });
}

}  // namespace lumenfold::core::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumenfold::core::lanes {

LF_DISPATCH(weighted_rsi_outputs, WeightedRsiOutputs)
LF_DISPATCH(my_rsi_fisher_ratios, MyRsiFisherRatios)
LF_DISPATCH(correlation_trend_outputs, CorrelationTrendOutputs)
LF_DISPATCH(directional_differences, DirectionalDifferences)
LF_DISPATCH(center_of_gravity_outputs, CenterOfGravityOutputs)
LF_DISPATCH(cybernetic_outputs, CyberneticOutputs)
LF_DISPATCH(reversion_ratios, ReversionRatios)
LF_DISPATCH(usi_ratios, UsiRatios)
LF_DISPATCH(madh_outputs, MadhOutputs)
LF_DISPATCH(reflex_sums, ReflexSums)
LF_DISPATCH(flex_outputs, FlexOutputs)

}  // namespace lumenfold::core::lanes
#endif
