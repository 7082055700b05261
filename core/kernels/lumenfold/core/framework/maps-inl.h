// Per-bar maps of the framework, written over their outputs (see
// lane_ops-inl.h), compiled once per instruction set by each file that
// includes it.
#if defined(LUMENFOLD_FRAMEWORK_MAPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMENFOLD_FRAMEWORK_MAPS_INL_H_
#undef LUMENFOLD_FRAMEWORK_MAPS_INL_H_
#else
#define LUMENFOLD_FRAMEWORK_MAPS_INL_H_
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <hwy/highway.h>

#include "lumenfold/core/framework/lane_ops-inl.h"

HWY_BEFORE_NAMESPACE();
namespace lumenfold::core::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// A weight times a value, and a sum plus a term, with the weight and the sum
// the instruction's first source, whose NaN the processor keeps of two. A
// compiler may swap the operands of an addition or a product, and does so
// differently from one build's options to another's; the weighted means'
// loops all take these, so their sums keep one order, and with it one NaN.
// Without AVX-512 an instruction names only the first 16 vector registers
// ("x").
#if HWY_TARGET <= HWY_AVX3 && HWY_MAX_BYTES == 64
#define LUMENFOLD_WEIGHTED_MEANS_KEEP_ENDS 1
#define LUMENFOLD_VECTOR_REGISTER "v"
#else
#define LUMENFOLD_WEIGHTED_MEANS_KEEP_ENDS 0
#define LUMENFOLD_VECTOR_REGISTER "x"
#endif
HWY_INLINE V WeightTimes(V weight, V value) {
    decltype(weight.raw) r;
    __asm__("vmulpd %2, %1, %0"
            : "=" LUMENFOLD_VECTOR_REGISTER(r)
            : LUMENFOLD_VECTOR_REGISTER(weight.raw), LUMENFOLD_VECTOR_REGISTER "m"(value.raw));
    return V{r};
}
HWY_INLINE V SumPlus(V sum, V term) {
    decltype(sum.raw) r;
    __asm__("vaddpd %2, %1, %0"
            : "=" LUMENFOLD_VECTOR_REGISTER(r)
            : LUMENFOLD_VECTOR_REGISTER(sum.raw), LUMENFOLD_VECTOR_REGISTER(term.raw));
    return V{r};
}
#undef LUMENFOLD_VECTOR_REGISTER
#else
#define LUMENFOLD_WEIGHTED_MEANS_KEEP_ENDS 0
HWY_INLINE V WeightTimes(V weight, V value) { return hn::Mul(value, weight); }
HWY_INLINE V SumPlus(V sum, V term) { return hn::Add(sum, term); }
#endif

// One term of eight vectors of weighted sums: a_j += x[w + j * L] * wt.
HWY_INLINE void AddTerms(D d, const double* w, V wt, V& a0, V& a1, V& a2, V& a3, V& a4, V& a5, V& a6, V& a7) {
    const std::size_t L = hn::Lanes(d);
    a0 = SumPlus(a0, WeightTimes(wt, hn::LoadU(d, w)));
    a1 = SumPlus(a1, WeightTimes(wt, hn::LoadU(d, w + L)));
    a2 = SumPlus(a2, WeightTimes(wt, hn::LoadU(d, w + 2 * L)));
    a3 = SumPlus(a3, WeightTimes(wt, hn::LoadU(d, w + 3 * L)));
    a4 = SumPlus(a4, WeightTimes(wt, hn::LoadU(d, w + 4 * L)));
    a5 = SumPlus(a5, WeightTimes(wt, hn::LoadU(d, w + 5 * L)));
    a6 = SumPlus(a6, WeightTimes(wt, hn::LoadU(d, w + 6 * L)));
    a7 = SumPlus(a7, WeightTimes(wt, hn::LoadU(d, w + 7 * L)));
}

// Eight vectors of bars at a time keep eight independent chains of additions
// in flight (enough to hide the latency of the additions even on narrow
// vectors); the remainder goes one vector, then one bar, at a time.
// Weighted means of full windows (framework/lanes.hpp, weighted_means), written
// to an output Out.
template <class Out>
void WeightedMeanLanes(const double* x, std::size_t count, std::size_t p, const double* weights, bool newest_first,
                       double den, Out out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    const V vden = hn::Set(d, den);
    auto at = [&](std::size_t i) { return newest_first ? p - 1 - i : i; };
    std::size_t k = 0;
    for (; k + 8 * L <= count; k += 8 * L) {
        V a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        for (std::size_t i = 0; i < p; ++i) {
            const double* w = x + k + at(i);
            const V wt = hn::Set(d, weights[i]);
            AddTerms(d, w, wt, a0, a1, a2, a3, a4, a5, a6, a7);
        }
        out.Store(hn::Div(a0, vden), k);
        out.Store(hn::Div(a1, vden), k + L);
        out.Store(hn::Div(a2, vden), k + 2 * L);
        out.Store(hn::Div(a3, vden), k + 3 * L);
        out.Store(hn::Div(a4, vden), k + 4 * L);
        out.Store(hn::Div(a5, vden), k + 5 * L);
        out.Store(hn::Div(a6, vden), k + 6 * L);
        out.Store(hn::Div(a7, vden), k + 7 * L);
    }
    lane_groups(
        count - k,
        [&](std::size_t j) {
            V a = hn::Zero(d);
            for (std::size_t i = 0; i < p; ++i)
                a = SumPlus(a, WeightTimes(hn::Set(d, weights[i]), hn::LoadU(d, x + k + j + at(i))));
            out.Store(hn::Div(a, vden), k + j);
        },
        [&](std::size_t j) {
            double a = 0.0;
            for (std::size_t i = 0; i < p; ++i) a = a + x[k + j + at(i)] * weights[i];
            out.Set(k + j, a / den);
        });
}


// WeightedMeanLanes, each window of p >= 2 equal values (no NaN) then given
// that value (framework/lanes.hpp, weighted_means_flat), in the same pass.
// Each group of bars tests whether any of its windows has equal ends, which a
// series that does not repeat itself over p bars never has (a held, stepped
// series included): only the groups holding one visit their bars. The ends
// are the first and last terms of the sums: with 32 vector registers (AVX3)
// the vectors of both are kept for the test, which then loads nothing more;
// with 16 (AVX2) the first ones would spill, and only they are loaded again.
// Below AVX2, where the compiler orders the operands of the sums unlike
// WeightedMeanLanes's own loop (a NaN's sign would differ), the means are
// that function's and the ends are tested after it; so are the bars past the
// last group of eight vectors everywhere.
template <bool kDivide, class Out>
void WeightedMeanFlatLanesOf(const double* x, std::size_t count, std::size_t p, const double* weights,
                             bool newest_first, double den, Out out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    std::size_t k = 0;
#if !(HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2)
    WeightedMeanLanes(x, count, p, weights, newest_first, den, out);
    for (; k + 8 * L <= count; k += 8 * L) {
        const double* e = x + k;
        auto m = hn::Eq(hn::LoadU(d, e), hn::LoadU(d, e + p - 1));
        for (std::size_t j = 1; j < 8; ++j)
            m = hn::Or(m, hn::Eq(hn::LoadU(d, e + j * L), hn::LoadU(d, e + j * L + p - 1)));
        if (!hn::AllFalse(d, m)) [[unlikely]]
            FlatWindowsOver(x, k, 8 * L, p, out);
    }
    FlatWindowsOver(x, k, count - k, p, out);
#else
    const V vden = hn::Set(d, den);
    // A sum over 1 is the sum itself, bit for bit: no sum is a signaling NaN.
    auto mean = [&](V sum) { return kDivide ? hn::Div(sum, vden) : sum; };
    auto at = [&](std::size_t i) { return newest_first ? p - 1 - i : i; };
    for (; k + 8 * L <= count; k += 8 * L) {
#if LUMENFOLD_WEIGHTED_MEANS_KEEP_ENDS
        const double* w = x + k + at(0);
        V wt = hn::Set(d, weights[0]);
        const V f0 = hn::LoadU(d, w), f1 = hn::LoadU(d, w + L), f2 = hn::LoadU(d, w + 2 * L),
                f3 = hn::LoadU(d, w + 3 * L), f4 = hn::LoadU(d, w + 4 * L), f5 = hn::LoadU(d, w + 5 * L),
                f6 = hn::LoadU(d, w + 6 * L), f7 = hn::LoadU(d, w + 7 * L);
        const V z = hn::Zero(d);
        V a0 = hn::Add(z, WeightTimes(wt, f0)), a1 = hn::Add(z, WeightTimes(wt, f1)),
          a2 = hn::Add(z, WeightTimes(wt, f2)), a3 = hn::Add(z, WeightTimes(wt, f3)),
          a4 = hn::Add(z, WeightTimes(wt, f4)), a5 = hn::Add(z, WeightTimes(wt, f5)),
          a6 = hn::Add(z, WeightTimes(wt, f6)), a7 = hn::Add(z, WeightTimes(wt, f7));
        for (std::size_t i = 1; i + 1 < p; ++i) {
            w = x + k + at(i);
            wt = hn::Set(d, weights[i]);
            AddTerms(d, w, wt, a0, a1, a2, a3, a4, a5, a6, a7);
        }
        w = x + k + at(p - 1);
        wt = hn::Set(d, weights[p - 1]);
        const V l0 = hn::LoadU(d, w), l1 = hn::LoadU(d, w + L), l2 = hn::LoadU(d, w + 2 * L),
                l3 = hn::LoadU(d, w + 3 * L), l4 = hn::LoadU(d, w + 4 * L), l5 = hn::LoadU(d, w + 5 * L),
                l6 = hn::LoadU(d, w + 6 * L), l7 = hn::LoadU(d, w + 7 * L);
        out.Store(mean(SumPlus(a0, WeightTimes(wt, l0))), k);
        out.Store(mean(SumPlus(a1, WeightTimes(wt, l1))), k + L);
        out.Store(mean(SumPlus(a2, WeightTimes(wt, l2))), k + 2 * L);
        out.Store(mean(SumPlus(a3, WeightTimes(wt, l3))), k + 3 * L);
        out.Store(mean(SumPlus(a4, WeightTimes(wt, l4))), k + 4 * L);
        out.Store(mean(SumPlus(a5, WeightTimes(wt, l5))), k + 5 * L);
        out.Store(mean(SumPlus(a6, WeightTimes(wt, l6))), k + 6 * L);
        out.Store(mean(SumPlus(a7, WeightTimes(wt, l7))), k + 7 * L);
        const bool ends = !hn::AllFalse(
            d, hn::Or(hn::Or(hn::Or(hn::Eq(f0, l0), hn::Eq(f1, l1)), hn::Or(hn::Eq(f2, l2), hn::Eq(f3, l3))),
                      hn::Or(hn::Or(hn::Eq(f4, l4), hn::Eq(f5, l5)), hn::Or(hn::Eq(f6, l6), hn::Eq(f7, l7)))));
#else
        V a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        for (std::size_t i = 0; i + 1 < p; ++i) {
            const double* w = x + k + at(i);
            const V wt = hn::Set(d, weights[i]);
            AddTerms(d, w, wt, a0, a1, a2, a3, a4, a5, a6, a7);
        }
        // The last term's vectors kept for the test, the first ones loaded again.
        const double* w = x + k + at(p - 1);
        const double* f = x + k + at(0);
        const V wt = hn::Set(d, weights[p - 1]);
        auto m = hn::FirstN(d, 0);
        auto last = [&](V a, std::size_t j) {
            const V l = hn::LoadU(d, w + j * L);
            m = hn::Or(m, hn::Eq(l, hn::LoadU(d, f + j * L)));
            out.Store(mean(SumPlus(a, WeightTimes(wt, l))), k + j * L);
        };
        last(a0, 0);
        last(a1, 1);
        last(a2, 2);
        last(a3, 3);
        last(a4, 4);
        last(a5, 5);
        last(a6, 6);
        last(a7, 7);
        const bool ends = !hn::AllFalse(d, m);
#endif
        if (ends) [[unlikely]]
            FlatWindowsOver(x, k, 8 * L, p, out);
    }
    // The rest by WeightedMeanLanes itself, then its flat windows.
    if (k < count) {
        WeightedMeanLanes(x + k, count - k, p, weights, newest_first, den, out.From(k));
        FlatWindowsOver(x, k, count - k, p, out);
    }
#endif
}

// Weights that sum to 1 (den 1) leave the divisions out.
template <class Out>
void WeightedMeanFlatLanes(const double* x, std::size_t count, std::size_t p, const double* weights,
                           bool newest_first, double den, Out out) {
    if (den == 1.0) {
        WeightedMeanFlatLanesOf<false>(x, count, p, weights, newest_first, den, out);
    } else {
        WeightedMeanFlatLanesOf<true>(x, count, p, weights, newest_first, den, out);
    }
}
#undef LUMENFOLD_WEIGHTED_MEANS_KEEP_ENDS

// Whether any of the n values of In x is a NaN (framework/lanes.hpp, any_nan).
template <class In>
bool AnyNanLanes(In x, std::size_t n) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        if (!hn::AllFalse(d, hn::IsNaN(x.Load(i)))) return true;
    }
    for (; i < n; ++i) {
        if (std::isnan(x.Get(i))) return true;
    }
    return false;
}

// Means over a running sum (framework/lanes.hpp, running_means): each group's
// entering values loaded in lanes one group ahead of the sum, which then
// waits on no load from the series, and its leaving values beside them; the
// sum bar by bar, the divisions of each group in lanes one group behind, and
// a window of equal values given that value.
template <class In, class Out>
double RunningMeanLanes(In x, std::size_t count, std::size_t lag, double den, double sum, Out out) {
    constexpr std::size_t kGroup = 64;
    // Group q's entering values x[lag + 64q + j] at entering[q % 2][kGroup +
    // j]. Its leaving values x[64q + j] are entering ones of its own group or
    // of the one before for a window of at most kGroup values: the last lag
    // of the group before are copied in front of its own, so that they are
    // all at entering[q % 2][kGroup - lag + j]; a longer window's are loaded
    // into `leaving`.
    alignas(64) double entering[2][2 * kGroup], leaving[2][kGroup], sums[2][kGroup];
    auto size = [&](std::size_t q) { return std::min(kGroup, count - q * kGroup); };
    const bool within = lag <= kGroup;
    // The window of bar k is x[k + 1 .. k + lag]: a group holds a flat one
    // only where an entering value repeats the one before it (every bar, for
    // windows of one value). Each entering value is compared with the one
    // before it in lanes as it is loaded, and the first and last groups where
    // one repeats are noted; the groups from one to the other are visited
    // after the loop, which so calls nothing.
    std::size_t first = count, last = 0;
    if (within && count > 0) LoadInto(D(), x, 0, lag, entering[0] + kGroup - lag);
    pipelined_groups(
        count, kGroup,
        // Loads, copies and compares alone, which take the widest vectors
        // beside the chain as well as narrow ones (only divisions do not).
        [&](auto, std::size_t q) {
            const D d;
            const std::size_t from = lag + q * kGroup, m = size(q);
            double* in = entering[q % 2] + kGroup;
            bool repeat = true;
            if (lag >= 2) [[likely]] {
                auto equal = hn::FirstN(d, 0);
                repeat = false;
                lane_groups(
                    d, m,
                    [&](std::size_t j) {
                        const auto v = x.Load(d, from + j);
                        hn::StoreU(v, d, in + j);
                        equal = hn::Or(equal, hn::Eq(v, x.Load(d, from + j - 1)));
                    },
                    [&](std::size_t j) {
                        const double v = x.Get(from + j);
                        in[j] = v;
                        repeat = repeat || v == x.Get(from + j - 1);
                    });
                repeat = repeat || !hn::AllFalse(d, equal);
            } else {
                LoadInto(d, x, from, m, in);
            }
            if (repeat) [[unlikely]] {
                first = std::min(first, q);
                last = q;
            }
            if (!within) {
                LoadInto(d, x, q * kGroup, m, leaving[q % 2]);
            } else if (q > 0) {
                // The group before was whole: its last lag values, from a
                // whole vector's boundary (the front holds kGroup values).
                const std::size_t L = hn::Lanes(d), back = (lag + L - 1) / L * L;
                const double* src = entering[(q - 1) % 2] + 2 * kGroup - back;
                double* dst = entering[q % 2] + kGroup - back;
                for (std::size_t j = 0; j < back; j += L) hn::StoreU(hn::LoadU(d, src + j), d, dst + j);
            }
        },
        [&](std::size_t q) {
            const double* in = entering[q % 2] + kGroup;
            const double* old = within ? in - lag : leaving[q % 2];
            double* s = sums[q % 2];
            const std::size_t m = size(q);
            std::size_t j = 0;
            // Four bars a step: the loop's count and branch are a good share
            // of a step this short.
            for (; j + 4 <= m; j += 4) {
                sum = (in[j] + sum) - old[j];
                s[j] = sum;
                sum = (in[j + 1] + sum) - old[j + 1];
                s[j + 1] = sum;
                sum = (in[j + 2] + sum) - old[j + 2];
                s[j + 2] = sum;
                sum = (in[j + 3] + sum) - old[j + 3];
                s[j + 3] = sum;
            }
            for (; j < m; ++j) {
                sum = (in[j] + sum) - old[j];
                s[j] = sum;
            }
        },
        [&](auto d, std::size_t q) {
            const double* s = sums[q % 2];
            const std::size_t at = q * kGroup;
            const auto vden = hn::Set(d, den);
            lane_groups(
                d, size(q), [&](std::size_t j) { out.Store(hn::Div(hn::LoadU(d, s + j), vden), at + j); },
                [&](std::size_t j) { out.Set(at + j, s[j] / den); });
        });
    for (std::size_t q = first; q <= last && q * kGroup < count; ++q) {
        const std::size_t at = q * kGroup;
        FlatWindowsVisited(x, lag + at, size(q), lag, [&](std::size_t j, double v) { out.Set(at + j, v); });
    }
    return sum;
}

}  // namespace lumenfold::core::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // LUMENFOLD_FRAMEWORK_MAPS_INL_H_
