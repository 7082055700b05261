// The lane kernels of the filters family, compiled once per instruction set
// and dispatched at run time. Plain multiplies and adds only (the build never
// contracts them).
#include "lumenfold/core/filters/dsma.hpp"
#include "lumenfold/core/filters/ehlers_filter.hpp"
#include "lumenfold/core/filters/frama.hpp"
#include "lumenfold/core/filters/noise_elimination.hpp"
#include "lumenfold/core/filters/projected_moving_average.hpp"
#include "lumenfold/core/filters/recursive_median.hpp"
#include "lumenfold/core/filters/truncated_bandpass.hpp"
#include "lumenfold/core/filters/window_fir.hpp"
#include "lumenfold/core/framework/num.hpp"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here again once per enabled instruction set,
// so everything between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is compiled once per target;
// the path must reach this same file through the include path.
#define HWY_TARGET_INCLUDE "filters/lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "framework/dispatch.hpp"
#include "lumenfold/core/framework/lane_ops-inl.h"

// Opens the per-target region; HWY_NAMESPACE below names a different namespace in each compiled
// pass, which is how one source yields one kernel per instruction set.
HWY_BEFORE_NAMESPACE();
namespace lumenfold::core::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// True when some x[i] equals x[i + lag] for i below n - lag; n <= lag leaves no pair and gives
// false. Vectors compare L such pairs per load and the scalar loop does the rest; NaN never counts
// as equal. Example: x = {1, 2, 1} with lag 2 compares x[0] with x[2] and returns true.
bool AnyEqualAtLag(const double* x, std::size_t n, std::size_t lag) {
    if (n <= lag) return false;
    const D d;
    const std::size_t L = hn::Lanes(d);
    const std::size_t last = n - lag;
    std::size_t i = 0;
    for (; i + L <= last; i += L) {
        if (!hn::AllFalse(d, hn::Eq(hn::LoadU(d, x + i), hn::LoadU(d, x + i + lag)))) return true;
    }
    for (; i < last; ++i) {
        if (x[i] == x[i + lag]) return true;
    }
    return false;
}

// Each bar k reads the window x[k .. k + 2p - 2]. Each of its p newest values w[top - c] is
// weighed by coef, the sum of its squared differences from the p - 1 values before it, and the
// output is the weighted mean of those values. Example p = 2, window 1, 2, 4: coefs 4 and 1, so
// (4·4 + 2·1) / 5 = 3.6. The vector body fills L bars from k and the scalar body one, with the
// same order of additions so both round alike.
void EhlersFilterOutputs(const double* x, std::size_t count, std::size_t p, double* out) {
    const D d;
    const std::size_t top = 2 * p - 2;
    lane_groups(
        count,
        [&](std::size_t k) {
            const double* w = x + k;
            V num = hn::Zero(d), den = hn::Zero(d);
            for (std::size_t c = 0; c < p; ++c) {
                const V wc = hn::LoadU(d, w + top - c);
                V coef = hn::Zero(d);
                for (std::size_t j = 1; j < p; ++j) {
                    const V diff = hn::Sub(wc, hn::LoadU(d, w + top - c - j));
                    coef = hn::Add(coef, hn::Mul(diff, diff));
                }
                num = hn::Add(num, hn::Mul(wc, coef));
                den = hn::Add(den, coef);
            }
            const V newest = hn::LoadU(d, w + top);
            // den is 0 when every coef is 0, as in a flat window; the newest value is output
            // there, and the lanes that divided 0 by 0 are discarded by the select.
            hn::StoreU(hn::IfThenElse(den == hn::Zero(d), newest, hn::Div(num, den)), d, out + k);
        },
        [&](std::size_t k) {
            const double* w = x + k;
            double num = 0.0, den = 0.0;
            for (std::size_t c = 0; c < p; ++c) {
                const double wc = w[top - c];
                double coef = 0.0;
                for (std::size_t j = 1; j < p; ++j) {
                    const double diff = wc - w[top - c - j];
                    coef = coef + diff * diff;
                }
                num = num + wc * coef;
                den = den + coef;
            }
            out[k] = den == 0.0 ? w[top] : num / den;
        });
}

// One vector of bars: the recursion t = a·t1 + b·diff - s1·t2 from a zero state over p steps. diff
// is the two-bar change w[p + 1 - c] - w[p - 1 - c], taken from the oldest (c = p - 1: w[2] -
// w[0]) to the newest (c = 0: w[p + 1] - w[p - 1]), so each bar reads w[0 .. p + 1]. Example p =
// 2: first t = b·(w[2] - w[0]), then a·t + b·(w[3] - w[1]).
inline V truncated_bandpass_one(const double* w, std::size_t p, V a, V b, V s1) {
    const D d;
    V t1 = hn::Zero(d), t2 = hn::Zero(d);
    // c runs from p - 1 down to 0; p = 0 runs no step and returns 0.
    for (std::size_t c = p; c-- > 0;) {
        const V diff = hn::Sub(hn::LoadU(d, w + p + 1 - c), hn::LoadU(d, w + p - 1 - c));
        const V t = hn::Sub(hn::Add(hn::Mul(a, t1), hn::Mul(b, diff)), hn::Mul(s1, t2));
        t2 = t1;
        t1 = t;
    }
    return t1;
}

// Each bar's recursion runs over its own window from a zero state; four
// vectors of bars keep four recursions in flight.
void TruncatedBandpassOutputs(const double* x, std::size_t count, std::size_t p, double a, double b, double s1,
                              double* out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    const V va = hn::Set(d, a), vb = hn::Set(d, b), vs1 = hn::Set(d, s1);
    std::size_t k = 0;
    // Full blocks of 4L bars: the c loop outside and the g loop inside interleave four independent
    // recursions, each with its own t1/t2 pair.
    for (; k + 4 * L <= count; k += 4 * L) {
        V t1[4], t2[4];
        for (auto& t : t1) t = hn::Zero(d);
        for (auto& t : t2) t = hn::Zero(d);
        for (std::size_t c = p; c-- > 0;) {
            for (std::size_t g = 0; g < 4; ++g) {
                const double* w = x + k + g * L;
                const V diff = hn::Sub(hn::LoadU(d, w + p + 1 - c), hn::LoadU(d, w + p - 1 - c));
                const V t = hn::Sub(hn::Add(hn::Mul(va, t1[g]), hn::Mul(vb, diff)), hn::Mul(vs1, t2[g]));
                t2[g] = t1[g];
                t1[g] = t;
            }
        }
        for (std::size_t g = 0; g < 4; ++g) hn::StoreU(t1[g], d, out + k + g * L);
    }
    // The fewer than 4L bars left, offset by k, go through the single-vector and scalar forms,
    // which apply the block's operations in the same order so every bar rounds alike.
    lane_groups(
        count - k,
        [&](std::size_t j) { hn::StoreU(truncated_bandpass_one(x + k + j, p, va, vb, vs1), d, out + k + j); },
        [&](std::size_t j) {
            const double* w = x + k + j;
            double t1 = 0.0, t2 = 0.0;
            for (std::size_t c = p; c-- > 0;) {
                const double t = ((a * t1) + (b * (w[p + 1 - c] - w[p - 1 - c]))) - (s1 * t2);
                t2 = t1;
                t1 = t;
            }
            out[k + j] = t1;
        });
}

// A least-squares fit over each bar's p values x[k .. k + p - 1], with abscissa 1 at the newest
// and p at the oldest; sum_x and denom come from the caller for that abscissa. The slope is
// negated because the abscissa runs back in time, and pma is the mean plus half of slope·p.
// Example p = 2, window 10, 12, sum_x = 3, denom = 1: sum_y 22, sum_xy 12·1 + 10·2 = 32, slope
// -(64 - 66) = 2, pma 11 + 2 = 13.
void ProjectedMeans(const double* x, std::size_t count, std::size_t p, double sum_x, double denom, double* pma,
                    double* slope) {
    const D d;
    const double nf = static_cast<double>(p);
    const V vnf = hn::Set(d, nf), vsum_x = hn::Set(d, sum_x), vdenom = hn::Set(d, denom), half = hn::Set(d, 0.5);
    const V one = hn::Set(d, 1.0);
    lane_groups(
        count,
        [&](std::size_t k) {
            V sum_y = hn::Zero(d), sum_xy = hn::Zero(d);
            // The abscissa j + 1 counted up by 1 (exact), not converted and
            // broadcast anew for each value.
            V abscissa = one;
            for (std::size_t j = 0; j < p; ++j) {
                const V w = hn::LoadU(d, x + k + p - 1 - j);
                sum_y = hn::Add(sum_y, w);
                sum_xy = hn::Add(sum_xy, hn::Mul(w, abscissa));
                abscissa = hn::Add(abscissa, one);
            }
            // denom is one scalar for the whole call, so a zero denom gives every bar slope 0 and
            // pma the plain mean, with no division.
            const V s = denom == 0.0 ? hn::Zero(d)
                                     : hn::Div(hn::Neg(hn::Sub(hn::Mul(sum_xy, vnf), hn::Mul(sum_y, vsum_x))), vdenom);
            hn::StoreU(hn::Add(hn::Div(sum_y, vnf), hn::Mul(hn::Mul(s, vnf), half)), d, pma + k);
            hn::StoreU(s, d, slope + k);
        },
        [&](std::size_t k) {
            double sum_y = 0.0, sum_xy = 0.0;
            for (std::size_t j = 0; j < p; ++j) {
                const double w = x[k + p - 1 - j];
                sum_y = sum_y + w;
                sum_xy = sum_xy + w * static_cast<double>(j + 1);
            }
            const double s = denom == 0.0 ? 0.0 : -((sum_xy * nf) - (sum_y * sum_x)) / denom;
            pma[k] = (sum_y / nf) + ((s * nf) * 0.5);
            slope[k] = s;
        });
}

// Four vectors of bars keep four chains of additions in flight.
void SumsOfSquares(const double* x, std::size_t count, std::size_t p, double* out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    std::size_t k = 0;
    for (; k + 4 * L <= count; k += 4 * L) {
        V a[4];
        for (auto& v : a) v = hn::Zero(d);
        for (std::size_t i = p; i-- > 0;) {
            for (std::size_t g = 0; g < 4; ++g) {
                const V v = hn::LoadU(d, x + k + g * L + i);
                a[g] = hn::Add(a[g], hn::Mul(v, v));
            }
        }
        for (std::size_t g = 0; g < 4; ++g) hn::StoreU(a[g], d, out + k + g * L);
    }
    lane_groups(
        count - k,
        [&](std::size_t j) {
            V a = hn::Zero(d);
            for (std::size_t i = p; i-- > 0;) {
                const V v = hn::LoadU(d, x + k + j + i);
                a = hn::Add(a, hn::Mul(v, v));
            }
            hn::StoreU(a, d, out + k + j);
        },
        [&](std::size_t j) {
            double a = 0.0;
            for (std::size_t i = p; i-- > 0;) a = a + x[k + j + i] * x[k + j + i];
            out[k + j] = a;
        });
}

// The deviation-scaled average's factors: DSMA::factor and the cap of 1 in
// lanes, whose every operation (a square root and three divisions) rounds
// as the step's does.
void DsmaFactors(const double* ss, const double* sums, std::size_t count, double p, double* out) {
    const D d;
    const V vp = hn::Set(d, p), five = hn::Set(d, 5.0), one = hn::Set(d, 1.0), zero = hn::Zero(d);
    lane_groups(
        count,
        [&](std::size_t k) {
            const V ms = hn::Div(hn::LoadU(d, sums + k), vp);
            const V a = hn::Div(hn::Mul(hn::Abs(hn::Div(hn::LoadU(d, ss + k), hn::Sqrt(ms))), five), vp);
            const V f = hn::IfThenElse(hn::Eq(ms, zero), zero, a);
            hn::StoreU(hn::IfThenElse(hn::Gt(f, one), one, f), d, out + k);
        },
        [&](std::size_t k) {
            const double f = DSMA::factor(ss[k], sums[k], p);
            out[k] = f > 1.0 ? 1.0 : f;
        });
}

// Each bar reads x[k .. k + p]: the newest x[k + p] enters, the oldest x[k] leaves, and each of
// the p - 1 values between is scored. vote(newer, older) is +1 when older < newer, -1 when older >
// newer, 0 when equal or NaN; acc adds vote(newest, v) and subtracts vote(v, oldest) for each
// middle value. Example p = 2, x = 1, 3, 2: v = 3, vote(2, 3) = -1, vote(3, 1) = +1, acc = -2.
void RankChanges(const double* x, std::size_t count, std::size_t p, double* out) {
    const D d;
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
    const auto vote = [&](V newer, V older) {
        const V diff = hn::Sub(older, newer);
        return hn::Sub(hn::IfThenElseZero(diff < zero, one), hn::IfThenElseZero(diff > zero, one));
    };
    const auto vote1 = [](double newer, double older) {
        const double diff = older - newer;
        return static_cast<double>(diff < 0.0) - static_cast<double>(diff > 0.0);
    };
    lane_groups(
        count,
        [&](std::size_t k) {
            const V newest = hn::LoadU(d, x + k + p), oldest = hn::LoadU(d, x + k);
            V acc = zero;
            for (std::size_t i = 1; i < p; ++i) {
                const V v = hn::LoadU(d, x + k + p - i);
                acc = hn::Sub(hn::Add(acc, vote(newest, v)), vote(v, oldest));
            }
            hn::StoreU(acc, d, out + k);
        },
        [&](std::size_t k) {
            double acc = 0.0;
            for (std::size_t i = 1; i < p; ++i) acc = (acc + vote1(x[k + p], x[k + p - i])) - vote1(x[k + p - i], x[k]);
            out[k] = acc;
        });
}

// Over each bar's window of width values ending at index k + width - 1, i counts back from the
// newest (i = 0) and only positions from .. to - 1 back are scanned; to must not exceed width so
// reads stay at or after index k. Example width 5, from 1, to 3: indices k + 3 and k + 2. An empty
// range gives -max and +max.
void WindowPartExtremes(const double* high, const double* low, std::size_t count, std::size_t width, std::size_t from,
                    std::size_t to, double* highest, double* lowest) {
    const D d;
    const double most = std::numeric_limits<double>::max();
    lane_groups(
        count,
        [&](std::size_t k) {
            V hi = hn::Set(d, -most), lo = hn::Set(d, most);
            for (std::size_t i = from; i < to; ++i) {
                const V h = hn::LoadU(d, high + k + width - 1 - i), l = hn::LoadU(d, low + k + width - 1 - i);
                // Strict comparisons: a NaN is never taken and a tie keeps the value already held,
                // so an all-NaN range also ends at the ±max start.
                hi = hn::IfThenElse(h > hi, h, hi);
                lo = hn::IfThenElse(l < lo, l, lo);
            }
            hn::StoreU(hi, d, highest + k);
            hn::StoreU(lo, d, lowest + k);
        },
        [&](std::size_t k) {
            double hi = -most, lo = most;
            for (std::size_t i = from; i < to; ++i) {
                const double h = high[k + width - 1 - i], l = low[k + width - 1 - i];
                hi = h > hi ? h : hi;
                lo = l < lo ? l : lo;
            }
            highest[k] = hi;
            lowest[k] = lo;
        });
}

// The median of five by ranks, free of branches: for each pair of values the
// one comparison that tells which goes first, each value's rank counting the
// values before it, then the value of rank 2 selected. x_j (j newer) counts
// before x_i when it orders strictly first, after it otherwise (ties keep the
// newer first); NaN orders after every number.
void MediansOfFive(const double* x, std::size_t count, double* out) {
    const D d;
    const V one = hn::Set(d, 1.0), two = hn::Set(d, 2.0);
    lane_groups(
        count,
        [&](std::size_t k) {
            V w[5], rank[5];
            hn::Mask<D> nan[5];
            for (std::size_t i = 0; i < 5; ++i) {
                // w[0] is the newest value x[k + 4], w[4] the oldest x[k].
                w[i] = hn::LoadU(d, x + k + 4 - i);
                nan[i] = hn::IsNaN(w[i]);
                rank[i] = hn::Zero(d);
            }
            for (std::size_t i = 0; i < 5; ++i)
                for (std::size_t j = i + 1; j < 5; ++j) {
                    // Each pair adds 1 to exactly one of the two ranks: to rank[i] when w[j]
                    // orders first (smaller, or a number against a NaN), else to rank[j], so equal
                    // values and two NaNs keep index order. The five ranks are then 0 to 4 with
                    // none repeated, and exactly one is 2.
                    const auto first = hn::Or(w[j] < w[i], hn::AndNot(nan[j], nan[i]));
                    rank[i] = hn::Add(rank[i], hn::IfThenElseZero(first, one));
                    rank[j] = hn::Add(rank[j], hn::IfThenZeroElse(first, one));
                }
            // w[0] stays the median when no later value has rank 2. Example, newest first 5, 1, 4,
            // 2, 3: ranks 4, 0, 3, 1, 2, so 3 is output.
            V median = w[0];
            for (std::size_t i = 1; i < 5; ++i) median = hn::IfThenElse(rank[i] == two, w[i], median);
            hn::StoreU(median, d, out + k);
        },
        [&](std::size_t k) {
            double w[5];
            int rank[5] = {0, 0, 0, 0, 0};
            for (std::size_t i = 0; i < 5; ++i) w[i] = x[k + 4 - i];
            for (std::size_t i = 0; i < 5; ++i)
                for (std::size_t j = i + 1; j < 5; ++j) {
                    // Bitwise | and & on bools evaluate both sides with no branch, as the masks
                    // do.
                    const bool first = (w[j] < w[i]) | (!std::isnan(w[j]) & std::isnan(w[i]));
                    rank[i] += first;
                    rank[j] += !first;
                }
            double median = w[0];
            for (std::size_t i = 1; i < 5; ++i) median = select(rank[i] == 2, w[i], median);
            out[k] = median;
        });
}

}  // namespace lumenfold::core::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumenfold::core::lanes {

LF_DISPATCH(any_equal_at_lag, AnyEqualAtLag)
LF_DISPATCH(ehlers_filter_outputs, EhlersFilterOutputs)
LF_DISPATCH(truncated_bandpass_outputs, TruncatedBandpassOutputs)
LF_DISPATCH(projected_means, ProjectedMeans)
LF_DISPATCH(sums_of_squares, SumsOfSquares)
LF_DISPATCH(dsma_factors, DsmaFactors)
LF_DISPATCH(rank_changes, RankChanges)
LF_DISPATCH(window_part_extremes, WindowPartExtremes)
LF_DISPATCH(medians_of_five, MediansOfFive)

}  // namespace lumenfold::core::lanes
#endif
