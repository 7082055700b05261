// The loop shapes every lane kernel file shares, compiled once per instruction
// set: include it after <hwy/highway.h> in a kernel file (it is included once
// per target, hence the toggling guard). Like the maps' templates
// (<family>/maps-inl.h) it is not installed: only the files that dispatch
// kernels include it.
#if defined(LUMENFOLD_LANE_OPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMENFOLD_LANE_OPS_INL_H_
#undef LUMENFOLD_LANE_OPS_INL_H_
#else
#define LUMENFOLD_LANE_OPS_INL_H_
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <hwy/highway.h>

#include "lumenfold/core/framework/lanes.hpp"

HWY_BEFORE_NAMESPACE();
namespace lumenfold::core::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Kernels whose bars are independent run on the widest vectors.
using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
// The lane work beside a sequential chain runs on vectors of at most 256 bits
// (but where narrow_chain_lanes() says otherwise): on Intel's AVX-512
// processors, 512-bit divisions beside a scalar chain slow it as much as
// scalar ones would, where 256-bit ones hide behind it.
using DChain = hn::CappedTag<double, 4>;

// work(d, args...) with d the tag of the lane work beside a chain, `narrow`
// being narrow_chain_lanes(): one call site for each width.
template <class Work, class... Args>
HWY_INLINE void beside_chain(bool narrow, Work& work, Args... args) {
    if constexpr (hn::MaxLanes(D()) > hn::MaxLanes(DChain())) {
        if (!narrow) return work(D(), args...);
    }
    work(DChain(), args...);
}

// vec(i) for each whole vector of d's lanes from index 0 on, then one(i) for
// each index left below n.
template <class DD, class Vec, class One>
inline void lane_groups(DD d, std::size_t n, Vec vec, One one) {
    const std::size_t L = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + L <= n; i += L) vec(i);
    for (; i < n; ++i) one(i);
}

template <class Vec, class One>
inline void lane_groups(std::size_t n, Vec vec, One one) {
    lane_groups(D(), n, vec, one);
}

// vec(i) for each vector of lanes from index 0 on, the last one partly past
// n: for padded arrays, whose room past n the lanes may read and write.
template <class Vec>
inline void padded_groups(std::size_t n, Vec vec) {
    const std::size_t L = hn::Lanes(D());
    for (std::size_t i = 0; i < n; i += L) vec(i);
}

// The groups q < ceil(count / group) of a sequential computation: ahead(d,
// q) prepares group q one group before chain(q) runs over it, and behind(d,
// q) completes it one group after, so that the work in lanes, which the chain
// does not wait for, runs while the chain does, and every load finds its
// values stored. The lane work takes its vectors from d (see beside_chain).
// Inlined with all three, so that a chain's state stays in registers.
template <class Ahead, class Chain, class Behind>
HWY_INLINE void pipelined_groups(std::size_t count, std::size_t group, Ahead ahead, Chain chain, Behind behind) {
    const bool narrow = narrow_chain_lanes();
    const std::size_t groups = (count + group - 1) / group;
    for (std::size_t q = 0; q < groups + 2; ++q) {
        if (q < groups) beside_chain(narrow, ahead, q);
        if (q >= 1 && q <= groups) chain(q - 1);
        if (q >= 2) beside_chain(narrow, behind, q - 2);
    }
}

// Per-bar terms computed in lanes one group ahead of the serial recursion
// that takes them in order: term(d, i) gives the vector of d's lanes of the
// terms of bars i, i + 1, ..., term1(i) bar i's alone, and step(i, t) takes
// bar i's term.
template <class Term, class Term1, class Step>
HWY_INLINE void terms_ahead(std::size_t count, Term term, Term1 term1, Step step) {
    constexpr std::size_t kGroup = 64;
    alignas(64) double terms[2][kGroup];
    auto size = [&](std::size_t q) { return count - q * kGroup < kGroup ? count - q * kGroup : kGroup; };
    pipelined_groups(
        count, kGroup,
        [&](auto d, std::size_t q) {
            double* t = terms[q % 2];
            const std::size_t at = q * kGroup;
            lane_groups(
                d, size(q), [&](std::size_t j) { hn::StoreU(term(d, at + j), d, t + j); },
                [&](std::size_t j) { t[j] = term1(at + j); });
        },
        [&](std::size_t q) {
            const double* t = terms[q % 2];
            for (std::size_t j = 0, at = q * kGroup, m = size(q); j < m; ++j) step(at + j, t[j]);
        },
        [](auto, std::size_t) {});
}

// IfThenElse(a > b, a, b) and IfThenElse(a < b, a, b): b for a NaN on
// either side and for equal values. On x86 the vector maximum and minimum
// are exactly that, one instruction where the compare and blend are two.
template <class VV>
HWY_INLINE VV GreaterOr(VV a, VV b) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    return hn::Max(a, b);
#else
    return hn::IfThenElse(hn::Gt(a, b), a, b);
#endif
}

template <class VV>
HWY_INLINE VV LessOr(VV a, VV b) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    return hn::Min(a, b);
#else
    return hn::IfThenElse(hn::Lt(a, b), a, b);
#endif
}

// max_num and min_num (framework/num.hpp) for vectors of any width: a NaN
// operand ignored (b when both are), and of two equal values the one whose
// bits are the AND (maximum: +0 over -0) or the OR (minimum: -0 over +0) of
// both.
template <class VV>
inline VV MaxNum(VV a, VV b) {
    VV r = hn::IfThenElse(hn::Gt(a, b), a, b);
    r = hn::IfThenElse(hn::Eq(a, b), hn::And(a, b), r);
    r = hn::IfThenElse(hn::IsNaN(b), a, r);
    return hn::IfThenElse(hn::IsNaN(a), b, r);
}

template <class VV>
inline VV MinNum(VV a, VV b) {
    VV r = hn::IfThenElse(hn::Lt(a, b), a, b);
    r = hn::IfThenElse(hn::Eq(a, b), hn::Or(a, b), r);
    r = hn::IfThenElse(hn::IsNaN(b), a, r);
    return hn::IfThenElse(hn::IsNaN(a), b, r);
}

// ---- flat windows ----
// Windows of equal values are found from the values themselves (see
// framework/flat.hpp): lanes look for a value equal to the one before it,
// which most series never repeat, and only where one does are the bars
// visited one by one.

// Whether x.Get(i) == x.Get(i + 1) for some i in [from, from + n - 1), read
// in vectors of d's lanes.
template <class DD, class In>
inline bool AnyRepeat(DD d, In x, std::size_t from, std::size_t n) {
    if (n < 2) return false;
    const std::size_t L = hn::Lanes(d);
    const std::size_t last = from + n - 1;
    std::size_t i = from;
    // Four vectors of pairs to a test: most series never repeat.
    for (; i + 4 * L <= last; i += 4 * L) {
        const auto a = hn::Or(hn::Eq(x.Load(d, i), x.Load(d, i + 1)), hn::Eq(x.Load(d, i + L), x.Load(d, i + L + 1)));
        const auto b = hn::Or(hn::Eq(x.Load(d, i + 2 * L), x.Load(d, i + 2 * L + 1)),
                              hn::Eq(x.Load(d, i + 3 * L), x.Load(d, i + 3 * L + 1)));
        if (!hn::AllFalse(d, hn::Or(a, b))) return true;
    }
    for (; i + L <= last; i += L) {
        if (!hn::AllFalse(d, hn::Eq(x.Load(d, i), x.Load(d, i + 1)))) return true;
    }
    for (; i < last; ++i) {
        if (x.Get(i) == x.Get(i + 1)) return true;
    }
    return false;
}

template <class In>
inline bool AnyRepeat(In x, std::size_t from, std::size_t n) {
    return AnyRepeat(D(), x, from, n);
}

// The length of the run of equal values (0 for a NaN) that ends at
// x.Get(end), counted back no further than x.Get(floor).
template <class In>
inline std::size_t RunEndingAt(In x, std::size_t end, std::size_t floor) {
    const double v = x.Get(end);
    if (v != v) return 0;
    std::size_t i = end;
    while (i > floor && x.Get(i - 1) == v) --i;
    return end - i + 1;
}

// flat(k, v) for each k < count whose bar ends a run of `length` equal
// values, from `run`, the run ending at x.Get(end - 1), which becomes the one
// ending at the last bar.
template <class In, class Flat>
inline void VisitRuns(In x, std::size_t end, std::size_t count, std::size_t length, std::size_t& run, Flat& flat) {
    double prev = run != 0 ? x.Get(end - 1) : 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double v = x.Get(end + k);
        run = (run & (std::size_t{0} - (v == prev))) + (v == v);
        prev = v;
        if (run >= length) flat(k, v);
    }
}

// FlatWindows' visit of every bar, for a run of bars where a value repeats:
// the run before them counted back within the window of the first. Out of
// line, so that a chain beside which it runs keeps its registers.
template <class In, class Flat>
HWY_NOINLINE void FlatWindowsVisited(In x, std::size_t end, std::size_t count, std::size_t length, Flat flat) {
    if (length == 0) return;
    std::size_t run = length >= 2 ? RunEndingAt(x, end - 1, end + 1 - length) : 0;
    VisitRuns(x, end, count, length, run, flat);
}

// flat(k, value) in bar order for each k < count whose window, the `length`
// values ending at x.Get(end + k), holds equal values (no NaN). `run` is the
// length of the run of equal values ending at x.Get(end - 1) (RunEndingAt)
// and becomes the one ending at the last bar's value, for the next call.
template <class In, class Flat>
inline void FlatWindows(In x, std::size_t end, std::size_t count, std::size_t length, std::size_t& run, Flat flat) {
    if (count == 0 || length == 0) return;
    if (length >= 2 && !AnyRepeat(x, end - 1, count + 1)) {
        const double last = x.Get(end + count - 1);
        run = last == last ? 1 : 0;
        return;
    }
    VisitRuns(x, end, count, length, run, flat);
}

// The bars j in [from, from + n) whose window x[j .. j + p - 1] (p >= 2)
// holds equal values (no NaN) given that value; a bar whose window's two ends
// differ is passed at the first test. Out of line: the groups of bars that
// call it are rare, and the loop around them keeps its registers.
template <class Out>
HWY_NOINLINE void FlatWindowsOver(const double* x, std::size_t from, std::size_t n, std::size_t p, Out out) {
    for (std::size_t j = from; j < from + n; ++j) {
        const double v = x[j + p - 1];
        if (!(x[j] == v)) continue;
        std::size_t i = 1;
        while (i + 1 < p && x[j + i] == v) ++i;
        if (i + 1 == p) out.Set(j, v);
    }
}

// FlatWindowsOver for the bars [0, count), eight vectors of bars to a test
// of their windows' ends, which most series never find equal.
template <class Out>
inline void FlatWindowsByEnds(const double* x, std::size_t count, std::size_t p, Out out) {
    const D d;
    const std::size_t L = hn::Lanes(d);
    std::size_t k = 0;
    for (; k + 8 * L <= count; k += 8 * L) {
        auto m = hn::Eq(hn::LoadU(d, x + k), hn::LoadU(d, x + k + p - 1));
        for (std::size_t j = 1; j < 8; ++j)
            m = hn::Or(m, hn::Eq(hn::LoadU(d, x + k + j * L), hn::LoadU(d, x + k + j * L + p - 1)));
        if (!hn::AllFalse(d, m)) [[unlikely]]
            FlatWindowsOver(x, k, 8 * L, p, out);
    }
    FlatWindowsOver(x, k, count - k, p, out);
}

// ---- maps ----
// A map (see map_bars in framework/chunks.hpp) is written once, as a
// template over how it reads its inputs and writes its outputs: an input In
// gives In.Load(i), the vector of lanes from element i on (In.Load(d, i),
// the vector of d's lanes), and In.Get(i), one element; an output Out takes
// Out.Store(v, k) (a vector of any width) and Out.Set(k, x) for doubles, or
// Out.Store(fields, k) and Out.Set(k, values) for records of N doubles
// (fields[f] holding field f of the records k, k + 1, ...). The kernels
// instantiate a map over plain arrays; other storage brings its own In and
// Out.

struct PlainIn {
    const double* p;
    template <class DD>
    hn::Vec<DD> Load(DD d, std::size_t i) const { return hn::LoadU(d, p + i); }
    V Load(std::size_t i) const { return Load(D(), i); }
    double Get(std::size_t i) const { return p[i]; }
};

struct PlainOut {
    double* p;
    template <class VV>
    void Store(VV v, std::size_t k) const { hn::StoreU(v, hn::DFromV<VV>(), p + k); }
    void Set(std::size_t k, double x) const { p[k] = x; }
    // The output from bar k on.
    PlainOut From(std::size_t k) const { return PlainOut{p + k}; }
};

// dst[j] = x.Get(from + j) for j < n, read a vector of d's lanes at a time.
template <class DD, class In>
inline void LoadInto(DD d, In x, std::size_t from, std::size_t n, double* dst) {
    lane_groups(
        d, n, [&](std::size_t j) { hn::StoreU(x.Load(d, from + j), d, dst + j); },
        [&](std::size_t j) { dst[j] = x.Get(from + j); });
}

// out.Set(at + j, src[j]) for j < n, written a vector of lanes at a time.
template <class Out>
inline void StoreFrom(const double* src, std::size_t n, Out out, std::size_t at) {
    lane_groups(
        n, [&](std::size_t j) { out.Store(hn::LoadU(D(), src + j), at + j); },
        [&](std::size_t j) { out.Set(at + j, src[j]); });
}

// The records of one group of lanes, record j holding lane j of each field,
// as n consecutive doubles per record.
template <class VV, std::size_t N>
inline void interleave(const VV (&fields)[N], double* records) {
    const hn::DFromV<VV> d;
    HWY_ALIGN double block[N][hn::MaxLanes(d)];
    for (std::size_t f = 0; f < N; ++f) hn::Store(fields[f], d, block[f]);
    for (std::size_t j = 0, lanes = hn::Lanes(d); j < lanes; ++j)
        for (std::size_t f = 0; f < N; ++f) records[j * N + f] = block[f][j];
}

// Records of N doubles in an array of them.
template <std::size_t N>
struct PlainRecords {
    double* p;
    template <class VV>
    void Store(const VV (&fields)[N], std::size_t k) const { interleave(fields, p + k * N); }
    void Set(std::size_t k, const double (&values)[N]) const {
        for (std::size_t f = 0; f < N; ++f) p[k * N + f] = values[f];
    }
};

}  // namespace lumenfold::core::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // LUMENFOLD_LANE_OPS_INL_H_
