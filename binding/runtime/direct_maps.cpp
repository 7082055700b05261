// The maps of direct_maps.hpp, compiled once per instruction set from the
// core's map templates (core/kernels) with big-endian inputs and outputs.
#include "direct_maps.hpp"

#include <cstring>

#undef HWY_TARGET_INCLUDE
// HWY_TARGET_INCLUDE names this file so that foreach_target.h includes it again once per enabled
// target, compiling everything between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE into one
// namespace per instruction set; the path has to resolve to this same file through the include
// paths.
#define HWY_TARGET_INCLUDE "runtime/direct_maps.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "lumenfold/core/channels/maps-inl.h"
#include "lumenfold/core/classic/maps-inl.h"
#include "lumenfold/core/framework/lane_ops-inl.h"
#include "lumenfold/core/framework/maps-inl.h"

// Opens the per-target region; it must stay paired with the HWY_AFTER_NAMESPACE below so the
// target attributes apply only to the kernels and the wire adapters.
HWY_BEFORE_NAMESPACE();
namespace lumenfold::ffi::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using core::lanes::HWY_NAMESPACE::D;
using core::lanes::HWY_NAMESPACE::V;

// The vector of lanes v, each 8 bytes reversed.
template <class VV>
inline VV swapped(VV v) {
    // The descriptor is derived from v rather than fixed, so the same swap serves every vector
    // type the templated Load and Store are instantiated with.
    const hn::DFromV<VV> d;
#if HWY_TARGET == HWY_SCALAR
    // A scalar-target vector holds one double, so its bit pattern is reinterpreted as an integer,
    // its eight bytes reversed by __builtin_bswap64, and reinterpreted back; bit_cast keeps the
    // bits exactly, NaN payloads included.
    return hn::Set(d, std::bit_cast<double>(__builtin_bswap64(std::bit_cast<std::uint64_t>(hn::GetLane(v)))));
#else
    // A byte view of the same vector, so the shuffle below can move single bytes.
    const hn::Repartition<std::uint8_t, decltype(d)> d8;
    // TableLookupBytes shuffles within each 16-byte block, so one pattern covering two 8-byte
    // lanes is enough for any vector width.
    alignas(16) static constexpr std::uint8_t kSwap[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
    // LoadDup128 repeats the 16-byte pattern into every block of wider vectors, and the two
    // BitCasts only change the lane type, not the bits.
    return hn::BitCast(d, hn::TableLookupBytes(hn::BitCast(d8, v), hn::LoadDup128(d8, kSwap)));
#endif
}

// Big-endian doubles as the maps read them.
struct WireIn {
    // First byte of element 0; element i starts at p + i·8, with no alignment assumed.
    const std::uint8_t* p;
    template <class DD>
    hn::Vec<DD> Load(DD, std::size_t i) const {
        // memcpy rather than a vector load, because p may be unaligned and the bytes must be
        // swapped before the lanes hold usable doubles.
        hn::Vec<DD> v;
        // Copies sizeof(v) bytes, that is one vector's worth of consecutive elements starting at
        // element i.
        std::memcpy(&v, p + i * 8, sizeof(v));
        // The swap comes after the copy: until then each lane holds a double's bytes in big-endian
        // order.
        return swapped(v);
    }
    // The overload the lane templates call without a descriptor; it forwards with D().
    V Load(std::size_t i) const { return Load(D(), i); }
    // Single elements go through read_f64 from wire.hpp, one 8-byte slot at a time.
    double Get(std::size_t i) const { return read_f64(p + i * 8); }
};

// Big-endian doubles as the maps write them.
struct WireOut {
    // First byte of output 0; output k starts at p + k·8.
    std::uint8_t* p;
    template <class VV>
    void Store(VV v, std::size_t k) const {
        // Swapped before the copy, since memcpy writes the lanes' bytes exactly as they sit in the
        // register.
        const VV s = swapped(v);
        std::memcpy(p + k * 8, &s, sizeof(s));
    }
    // Single outputs go through write_f64, at the same 8-byte stride as Store.
    void Set(std::size_t k, double x) const { write_f64(p + k * 8, x); }
    // The output from bar k on.
    WireOut From(std::size_t k) const { return WireOut{p + k * 8}; }
};

// Records of N big-endian doubles.
template <std::size_t N>
struct WireRecords {
    // First byte of record 0; record k takes N·8 bytes starting at p + k·N·8.
    std::uint8_t* p;
    // Lane j of fields[f] is field f of record k + j, so one call writes as many whole records as
    // a vector has lanes.
    void Store(const V (&fields)[N], std::size_t k) const {
        const D d;
        const std::size_t lanes = hn::Lanes(d);
        // Sized with MaxLanes so it holds N vectors at any runtime vector length, and aligned so
        // hn::Load can read it.
        HWY_ALIGN double records[N * hn::MaxLanes(D())];
        // The loop below copies records in order to consecutive doubles from record k on, so
        // interleave has to leave them field after field, record after record.
        core::lanes::HWY_NAMESPACE::interleave(fields, records);
        // The base is record k's first byte and Store's index counts doubles from there; with N =
        // 5 and 4 lanes, i takes 0, 4, 8, 12, 16, giving five stores that fill records k to k + 3.
        for (std::size_t i = 0; i < N * lanes; i += lanes) WireOut{p + k * N * 8}.Store(hn::Load(d, records + i), i);
    }
    // Field f of record k goes to byte (k·N + f)·8; for N = 5, record 2, field 1, that is byte 88.
    void Set(std::size_t k, const double (&values)[N]) const {
        for (std::size_t f = 0; f < N; ++f) write_f64(p + (k * N + f) * 8, values[f]);
    }
};

// The mid prices (close + open) * 0.5 of two serialized series.
struct WireMids {
    // Both series are read at the same index, so they have to be aligned bar for bar.
    WireIn close, open;
    // Both inputs are swapped to native doubles before the add; the operations run in the same
    // order as Get, so vector and scalar bars follow one formula.
    V Load(std::size_t i) const { return hn::Mul(hn::Add(close.Load(i), open.Load(i)), hn::Set(D(), 0.5)); }
    double Get(std::size_t i) const { return (close.Get(i) + open.Get(i)) * 0.5; }
};

// Runs the core's AnyNanLanes directly over the n big-endian doubles at x.
bool DirectAnyNan(const std::uint8_t* x, std::size_t n) { return core::lanes::HWY_NAMESPACE::AnyNanLanes(WireIn{x}, n); }

// LagChangeLanes takes rate as a template argument, so the branch picks one of two instantiations
// once per call rather than testing it per bar.
void DirectLagChanges(const std::uint8_t* x, std::size_t count, std::size_t lag, bool rate, std::uint8_t* out) {
    if (rate) {
        core::lanes::HWY_NAMESPACE::LagChangeLanes<true>(WireIn{x}, count, lag, WireOut{out});
    } else {
        core::lanes::HWY_NAMESPACE::LagChangeLanes<false>(WireIn{x}, count, lag, WireOut{out});
    }
}

void DirectPivotLevels(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close,
                       std::size_t count, std::uint8_t* out) {
    // WireRecords<5> makes each result bar five doubles, so out has to hold count·40 bytes.
    core::lanes::HWY_NAMESPACE::PivotLevelLanes(WireIn{high}, WireIn{low}, WireIn{close}, count, WireRecords<5>{out});
}

// A record of two flags serializes as its two bytes, as in memory.
void DirectFractalFlags(const std::uint8_t* high, const std::uint8_t* low, std::size_t count, std::uint8_t* out) {
    // FlagPairs writes straight into out at two bytes per bar, so out needs count·2 bytes.
    core::lanes::HWY_NAMESPACE::FractalFlagLanes(WireIn{high}, WireIn{low}, count,
                                                 core::lanes::HWY_NAMESPACE::FlagPairs{out});
}

// sum comes in as the carried running sum, and the value returned is the sum to carry into the
// next call.
double DirectRunningMeans(const std::uint8_t* x, std::size_t count, std::size_t lag, double den, double sum,
                          std::uint8_t* out) {
    return core::lanes::HWY_NAMESPACE::RunningMeanLanes(WireIn{x}, count, lag, den, sum, WireOut{out});
}

// averages is passed as a mutable pointer to RsiLanes and carries the recursion's averages, so the
// caller keeps it between calls.
void DirectRsi(const std::uint8_t* x, std::size_t count, double period, double period_less1, double* averages,
               std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::RsiLanes(WireIn{x}, count, period, period_less1, averages, WireOut{out});
}

// The same RsiLanes recursion as DirectRsi; only the input differs, with each bar's mid taken from
// close and open as it is loaded instead of in a separate pass.
void DirectMidRsi(const std::uint8_t* close, const std::uint8_t* open, std::size_t count, double period,
                  double period_less1, double* averages, std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::RsiLanes(WireMids{WireIn{close}, WireIn{open}}, count, period, period_less1, averages,
                                         WireOut{out});
}

// Unlike the functions above, x is plain native doubles and only the output is big-endian.
void DirectWeightedMeans(const double* x, std::size_t count, std::size_t period, const double* weights,
                         bool newest_first, double den, std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::WeightedMeanLanes(x, count, period, weights, newest_first, den, WireOut{out});
}

// Same arguments as DirectWeightedMeans; this lane kernel is the one the header reaches for
// flat_means with period 2 or more.
void DirectWeightedMeansFlat(const double* x, std::size_t count, std::size_t period, const double* weights,
                             bool newest_first, double den, std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::WeightedMeanFlatLanes(x, count, period, weights, newest_first, den, WireOut{out});
}

// The three inputs are native doubles; only the results are written big-endian.
void DirectWillr(const double* high, const double* low, const double* close, std::size_t count, std::size_t period,
                 std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::WillrLanes(high, low, close, count, period, WireOut{out});
}

// state is dereferenced unconditionally, so it must point to a live AtrState, which carries the
// recursion across calls.
void DirectAtr(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close, std::size_t count,
               double alpha, double one_minus_alpha, core::lanes::AtrState* state, std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::AtrLanes(WireIn{high}, WireIn{low}, WireIn{close}, count, alpha, one_minus_alpha,
                                         *state, WireOut{out});
}

// total comes in as the carried running total and the returned value is the total after the last
// bar.
double DirectObv(const std::uint8_t* price, const std::uint8_t* volume, std::size_t count, double total,
                 std::uint8_t* out) {
    return core::lanes::HWY_NAMESPACE::ObvLanes(WireIn{price}, WireIn{volume}, count, total, WireOut{out});
}

// state must point to a live CciState; work is scratch memory handed straight to CciLanes.
void DirectCci(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close, std::size_t count,
               std::size_t period, core::lanes::CciState* state, double* work, std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::CciLanes(WireIn{high}, WireIn{low}, WireIn{close}, count, period, *state, work,
                                         WireOut{out});
}

// value is the carried average going in, and the returned value is the average after the last bar.
double DirectKama(const std::uint8_t* x, std::size_t count, std::size_t period, double slow, double spread,
                  double value, double* work, std::uint8_t* out) {
    return core::lanes::HWY_NAMESPACE::KamaLanes(WireIn{x}, count, period, slow, spread, value, work, WireOut{out});
}

// state must point to a live SarState, which holds the recursion between calls.
void DirectSar(const std::uint8_t* high, const std::uint8_t* low, std::size_t count, double acceleration,
               double maximum, core::lanes::SarState* state, std::uint8_t* out) {
    core::lanes::HWY_NAMESPACE::SarLanes(WireIn{high}, WireIn{low}, count, acceleration, maximum, *state,
                                         WireOut{out});
}

}  // namespace lumenfold::ffi::HWY_NAMESPACE
// Closes the per-target region opened by HWY_BEFORE_NAMESPACE.
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumenfold::ffi {

// Each HWY_EXPORT builds the table of per-target versions of one function; every function
// dispatched below needs its export here, and this block is compiled only once because of
// HWY_ONCE.
HWY_EXPORT(DirectAnyNan);
HWY_EXPORT(DirectLagChanges);
HWY_EXPORT(DirectPivotLevels);
HWY_EXPORT(DirectFractalFlags);
HWY_EXPORT(DirectWeightedMeans);
HWY_EXPORT(DirectWeightedMeansFlat);
HWY_EXPORT(DirectRunningMeans);
HWY_EXPORT(DirectRsi);
HWY_EXPORT(DirectMidRsi);
HWY_EXPORT(DirectWillr);
HWY_EXPORT(DirectAtr);
HWY_EXPORT(DirectObv);
HWY_EXPORT(DirectCci);
HWY_EXPORT(DirectKama);
HWY_EXPORT(DirectSar);

// HWY_DYNAMIC_DISPATCH picks the version for the best target the running CPU supports; the
// wrappers below only forward their arguments unchanged.
bool direct_any_nan(const std::uint8_t* x, std::size_t n) noexcept { return HWY_DYNAMIC_DISPATCH(DirectAnyNan)(x, n); }
void direct_lag_changes(const std::uint8_t* x, std::size_t count, std::size_t lag, bool rate,
                        std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectLagChanges)(x, count, lag, rate, out);
}
void direct_pivot_levels(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close,
                         std::size_t count, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectPivotLevels)(high, low, close, count, out);
}
void direct_fractal_flags(const std::uint8_t* high, const std::uint8_t* low, std::size_t count,
                          std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectFractalFlags)(high, low, count, out);
}

double direct_running_means(const std::uint8_t* x, std::size_t count, std::size_t lag, double den, double sum,
                            std::uint8_t* out) noexcept {
    return HWY_DYNAMIC_DISPATCH(DirectRunningMeans)(x, count, lag, den, sum, out);
}
void direct_rsi(const std::uint8_t* x, std::size_t count, double period, double period_less1, double* averages,
                std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectRsi)(x, count, period, period_less1, averages, out);
}
void direct_mid_rsi(const std::uint8_t* close, const std::uint8_t* open, std::size_t count, double period,
                    double period_less1, double* averages, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectMidRsi)(close, open, count, period, period_less1, averages, out);
}
void direct_weighted_means(const double* x, std::size_t count, std::size_t period, const double* weights,
                           bool newest_first, double den, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectWeightedMeans)(x, count, period, weights, newest_first, den, out);
}
void direct_weighted_means_flat(const double* x, std::size_t count, std::size_t period, const double* weights,
                                bool newest_first, double den, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectWeightedMeansFlat)(x, count, period, weights, newest_first, den, out);
}

void direct_willr(const double* high, const double* low, const double* close, std::size_t count,
                  std::size_t period, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectWillr)(high, low, close, count, period, out);
}

void direct_atr(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close, std::size_t count,
                double alpha, double one_minus_alpha, core::lanes::AtrState* state, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectAtr)(high, low, close, count, alpha, one_minus_alpha, state, out);
}
double direct_obv(const std::uint8_t* price, const std::uint8_t* volume, std::size_t count, double total,
                  std::uint8_t* out) noexcept {
    return HWY_DYNAMIC_DISPATCH(DirectObv)(price, volume, count, total, out);
}
void direct_cci(const std::uint8_t* high, const std::uint8_t* low, const std::uint8_t* close, std::size_t count,
                std::size_t period, core::lanes::CciState* state, double* work, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectCci)(high, low, close, count, period, state, work, out);
}
double direct_kama(const std::uint8_t* x, std::size_t count, std::size_t period, double slow, double spread,
                   double value, double* work, std::uint8_t* out) noexcept {
    return HWY_DYNAMIC_DISPATCH(DirectKama)(x, count, period, slow, spread, value, work, out);
}
void direct_sar(const std::uint8_t* high, const std::uint8_t* low, std::size_t count, double acceleration,
                double maximum, core::lanes::SarState* state, std::uint8_t* out) noexcept {
    HWY_DYNAMIC_DISPATCH(DirectSar)(high, low, count, acceleration, maximum, state, out);
}

}  // namespace lumenfold::ffi
#endif
