// The batch forms of the core classes and the check that they agree with
// stepping, shared by the core tests and the fuzz target. Outputs compare as
// bits, NaN sign and payload included; `nan_alike` makes every NaN one for
// series whose NaNs differ in bits (see there).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <type_traits>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "lumenfold/core/batch.hpp"
#include "lumenfold/core/channels/alligator.hpp"
#include "lumenfold/core/channels/alma.hpp"
#include "lumenfold/core/channels/atr_ts.hpp"
#include "lumenfold/core/channels/choppiness_index.hpp"
#include "lumenfold/core/channels/donchian.hpp"
#include "lumenfold/core/channels/fractals.hpp"
#include "lumenfold/core/channels/heikin_ashi.hpp"
#include "lumenfold/core/channels/hma.hpp"
#include "lumenfold/core/channels/ichimoku.hpp"
#include "lumenfold/core/channels/keltner.hpp"
#include "lumenfold/core/channels/stc.hpp"
#include "lumenfold/core/channels/supertrend.hpp"
#include "lumenfold/core/channels/ttm_squeeze.hpp"
#include "lumenfold/core/channels/ultimate_channel.hpp"
#include "lumenfold/core/channels/pivot_points.hpp"
#include "lumenfold/core/channels/volume_profile.hpp"
#include "lumenfold/core/channels/vortex.hpp"
#include "lumenfold/core/channels/wavetrend.hpp"
#include "lumenfold/core/classic/adosc.hpp"
#include "lumenfold/core/classic/adx.hpp"
#include "lumenfold/core/classic/aroon.hpp"
#include "lumenfold/core/classic/atr.hpp"
#include "lumenfold/core/classic/cci.hpp"
#include "lumenfold/core/classic/dema.hpp"
#include "lumenfold/core/classic/hilbert_ta.hpp"
#include "lumenfold/core/classic/kama.hpp"
#include "lumenfold/core/classic/macd.hpp"
#include "lumenfold/core/classic/mom.hpp"
#include "lumenfold/core/classic/obv.hpp"
#include "lumenfold/core/classic/rsi.hpp"
#include "lumenfold/core/classic/sar.hpp"
#include "lumenfold/core/classic/stoch.hpp"
#include "lumenfold/core/classic/t3.hpp"
#include "lumenfold/core/classic/tema.hpp"
#include "lumenfold/core/classic/willr.hpp"
#include "lumenfold/core/cycles/amfm.hpp"
#include "lumenfold/core/cycles/autocorrelation.hpp"
#include "lumenfold/core/cycles/correlation_cycle.hpp"
#include "lumenfold/core/cycles/cycle_trend_analytics.hpp"
#include "lumenfold/core/cycles/fourier_dominant_cycle.hpp"
#include "lumenfold/core/cycles/griffiths_spectrum.hpp"
#include "lumenfold/core/cycles/hurst.hpp"
#include "lumenfold/core/cycles/phasor.hpp"
#include "lumenfold/core/filters/classic_laguerre.hpp"
#include "lumenfold/core/filters/dsma.hpp"
#include "lumenfold/core/filters/ehlers_filter.hpp"
#include "lumenfold/core/filters/frama.hpp"
#include "lumenfold/core/filters/hamming.hpp"
#include "lumenfold/core/filters/hann.hpp"
#include "lumenfold/core/filters/laguerre_filter.hpp"
#include "lumenfold/core/filters/noise_elimination.hpp"
#include "lumenfold/core/filters/one_euro_filter.hpp"
#include "lumenfold/core/filters/projected_moving_average.hpp"
#include "lumenfold/core/filters/recursive_median.hpp"
#include "lumenfold/core/filters/swiss_army_knife.hpp"
#include "lumenfold/core/filters/triangle.hpp"
#include "lumenfold/core/filters/truncated_bandpass.hpp"
#include "lumenfold/core/filters/undersampled_double_ma.hpp"
#include "lumenfold/core/framework/smoothing.hpp"
#include "lumenfold/core/framework/traits.hpp"
#include "lumenfold/core/features/frac_diff.hpp"
#include "lumenfold/core/features/hurst.hpp"
#include "lumenfold/core/oscillators/cg.hpp"
#include "lumenfold/core/oscillators/correlation_trend.hpp"
#include "lumenfold/core/oscillators/cybernetic_oscillator.hpp"
#include "lumenfold/core/oscillators/ehlers_ultimate_oscillator.hpp"
#include "lumenfold/core/oscillators/dmh.hpp"
#include "lumenfold/core/oscillators/laguerre_oscillator.hpp"
#include "lumenfold/core/oscillators/mad.hpp"
#include "lumenfold/core/oscillators/madh.hpp"
#include "lumenfold/core/oscillators/oc_price_rsi.hpp"
#include "lumenfold/core/oscillators/reflex.hpp"
#include "lumenfold/core/oscillators/reversion_index.hpp"
#include "lumenfold/core/oscillators/rocket_rsi.hpp"
#include "lumenfold/core/oscillators/rsih.hpp"
#include "lumenfold/core/oscillators/usi.hpp"

namespace lumenfold::test {

using namespace lumenfold::core;

using Bits = std::vector<std::uint64_t>;
using Columns = std::vector<std::vector<double>>;

// Maps a word that reads as any NaN, whatever its sign or payload, to one fixed word. Every other
// word passes unchanged, so 0.0 and -0.0 still differ, and so do the two infinities.
inline std::uint64_t canonical(std::uint64_t bits) {
    return std::isnan(std::bit_cast<double>(bits)) ? 0x7ff8000000000000u : bits;
}

// The words with every NaN made one. Where two NaNs of different bits meet in
// a sum or product (an input's and one that an infinity or a sign change
// made), which propagates is the compiler's choice of operand order, which
// may differ between the step and the batch form.
inline Bits nan_alike(Bits bits) {
    // The vector is taken by value, so the caller's words stay as they were; only the copy that is
    // returned is made canonical.
    for (auto& b : bits) b = canonical(b);
    return bits;
}

// Splits one output into the 8-byte words of its object representation, in machine byte order.
// Step and batch words therefore compare only with each other, never with a fixed expected
// constant.
template <class Out>
void append_bits(Bits& bits, const Out& v) {
    // Output types whose size is not a multiple of 8 fail to compile here; records with byte or
    // integer fields go through the Encoded overload of kernel instead.
    static_assert(sizeof(Out) % 8 == 0);
    std::array<std::uint64_t, sizeof(Out) / 8> words;
    // memcpy reads the object's bytes without an aliasing cast, which works for structs of several
    // doubles as well as for a lone double.
    std::memcpy(words.data(), &v, sizeof(Out));
    for (std::uint64_t w : words) bits.push_back(w);
}

// Takes the core by value, so the caller's object is not advanced. For each bar t it calls next
// with column I's value at t as argument I. The bar count comes from cols[0], so every other
// column must be at least that long.
template <class Core, std::size_t... I>
Bits stepped(Core core, const Columns& cols, std::index_sequence<I...>) {
    Bits bits;
    // The pack expands to one argument per column, in column order; a three-column core gets
    // next(cols[0][t], cols[1][t], cols[2][t]).
    for (std::size_t t = 0; t < cols[0].size(); ++t) append_bits(bits, core.next(cols[I][t]...));
    return bits;
}

// Outputs into an array of n, noting any write past it.
template <class T>
struct CheckedOutputs {
    T* out;
    std::size_t n;
    bool* overrun;
    // The flag is only ever set here, never cleared, so one stray write marks the whole run.
    void put(std::size_t i, const T& v) const {
        if (i < n) out[i] = v;
        else *overrun = true;
    }
    // Forwards a contiguous run through put, so each element is checked on its own: with n = 100,
    // from = 98 and count = 5, indices 98 and 99 are stored and 100 to 102 raise the flag.
    void store(std::size_t from, std::size_t count, const T* values) const {
        for (std::size_t k = 0; k < count; ++k) put(from + k, values[k]);
    }
};
// The sink for cores whose outputs are rows of doubles. Each row is copied into its own vector,
// with the same rule for writes past n.
struct CheckedRows {
    std::vector<double>* rows;
    std::size_t n;
    bool* overrun;
    void put(std::size_t i, std::span<const double> row) const {
        // assign replaces whatever the slot held, and the row's length comes from the span, so
        // rows of any length are kept whole.
        if (i < n) rows[i].assign(row.begin(), row.end());
        else *overrun = true;
    }
};

// Turns every index of the pack into double, so BatchOutput is named with one double input type
// per column.
template <class>
using AsDouble = double;

// The batch form's outputs as `next` would return them; `overrun` when it
// wrote past them. Through a sink of the test's own, or with `plain` (outputs
// of a fixed size) through plain arrays, as core::batch runs it, which a map
// reads and writes in place: there a guard past the outputs must stay as it
// was.
template <class Core, std::size_t... I>
auto batch_outputs(Core core, const Columns& cols, bool& overrun, bool plain, std::index_sequence<I...>) {
    using Out = BatchOutput<Core, AsDouble<decltype(I)>...>;
    // The number of bars comes from the first column, as in stepped.
    const std::size_t n = cols[0].size();
    // One slot per bar: a vector of doubles for row-producing cores, otherwise the core's batch
    // output type.
    std::vector<std::conditional_t<FixedRows<Core>, std::vector<double>, Out>> out(n);
    // Row-producing cores always go through the checked sink, whatever `plain` says, so for them
    // the batch and plain runs follow the same path.
    if constexpr (FixedRows<Core>) {
        core.batch(CheckedRows{out.data(), n, &overrun}, PlainSeries(cols[I])...);
    } else if (plain) {
        // Thirty-two extra output slots past the last bar serve as the guard, each filled with the
        // mark byte below.
        constexpr std::size_t kGuard = 32;
        constexpr unsigned char kMark = 0xa5;
        // Grows the buffer so that the guard lies right after the n real outputs, inside memory
        // the vector owns.
        out.resize(n + kGuard);
        // The guard starts at element n, the first slot the batch form has no right to write.
        auto* guard = reinterpret_cast<unsigned char*>(out.data() + n);
        // Every byte of the guard is set to the mark, so any write there that changes a byte can
        // be seen afterwards.
        std::memset(guard, kMark, kGuard * sizeof(Out));
        // PlainOutputs gets only a pointer and no count, so a write past n cannot be caught as it
        // happens. Only the check of the guard afterwards sees it, and only within those 32 slots.
        core.batch(PlainOutputs<Out>(out.data()), PlainSeries(cols[I])...);
        // OR-ing keeps a flag already raised by the earlier checked run, since both runs share the
        // same bool.
        overrun = overrun || std::any_of(guard, guard + kGuard * sizeof(Out), [](unsigned char b) { return b != kMark; });
        // Drops the guard, so the caller sees exactly n outputs.
        out.resize(n);
    } else {
        // The default path: every write is checked against n as it happens.
        core.batch(CheckedOutputs<Out>{out.data(), n, &overrun}, PlainSeries(cols[I])...);
    }
    return out;
}

// The batch form's outputs; `overrun` when it wrote past them.
template <class Core, std::size_t... I>
Bits batched(Core core, const Columns& cols, bool& overrun, bool plain, std::index_sequence<I...>) {
    Bits bits;
    // Each bar's output is flattened into words in bar order, matching the layout that stepped
    // produces.
    for (const auto& v : batch_outputs(core, cols, overrun, plain, std::index_sequence<I...>{})) append_bits(bits, v);
    return bits;
}

// The step's outputs, the batch form's through the test's sink and through
// plain arrays.
struct Outcome {
    // The stepped words; the other two fields must match them bit for bit.
    Bits step;
    // Words from the batch form through the checked sink.
    Bits batch;
    // Words from the batch form through plain arrays. resumed leaves this field empty.
    Bits plain;
    // Set by either batch run when it wrote past the outputs.
    bool overrun = false;
    // Needs all three word sequences equal, with no overrun.
    bool agrees() const { return step == batch && step == plain && !overrun; }
};

// The object stepped over the first `split` bars of cols, then over the rest
// two ways: `step` stepping on, `batch` through lumenfold::core::batch, which
// must run it from that state. `emit(bits, output)` appends an output's bits.
template <class Core, class Emit, std::size_t... I>
Outcome resumed(Core core, const Columns& cols, std::size_t split, const Emit& emit, std::index_sequence<I...>) {
    // Advances the core over the first split bars and discards those outputs, leaving it in a
    // mid-series state.
    for (std::size_t t = 0; t < split; ++t) (void)core.next(cols[I][t]...);
    // The columns from bar split on; split must not exceed a column's length.
    Columns rest(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) rest[c].assign(cols[c].begin() + split, cols[c].end());
    Outcome o;
    // A copy made after the warm-up, so the stepping object and the object handed to batch start
    // from the same state.
    Core stepping = core;
    // The emit function decides how each output becomes words: raw words for plain outputs,
    // serialized fields for encoded ones.
    for (std::size_t t = 0; t < rest[0].size(); ++t) emit(o.step, stepping.next(rest[I][t]...));
    // batch receives the warmed core and only the remaining bars, so a batch form that resets
    // state or restarts its warm-up produces different words.
    for (const auto& v : lumenfold::core::batch(core, rest[I]...)) emit(o.batch, v);
    return o;
}

// A core class with a batch form, made from one period: `run` compares its
// batch form with stepping, `resume` runs resumed() on it.
struct Kernel {
    // The label used in failure messages.
    std::string name;
    // The number of input columns that next takes.
    std::size_t inputs;
    // Builds fresh objects from a period and compares stepping with both batch paths over the same
    // columns.
    std::function<Outcome(std::uint64_t period, const Columns& cols)> run;
    // Warms one object over the first split bars, then compares stepping on with batch from that
    // state.
    std::function<Outcome(std::uint64_t period, const Columns& cols, std::size_t split)> resume;
    // Identifies the core class, so kernels that share a class can be grouped.
    std::type_index type;
    // Whether a just-made object offers its batch form to lumenfold::core::batch.
    std::function<bool(std::uint64_t period)> ready;
};

// Builds a fresh object for each period queried. If the class has batch_ready, its answer is
// returned; otherwise the answer is always true.
template <class Make>
std::function<bool(std::uint64_t)> ready_when_made(Make make) {
    return [make](std::uint64_t period) {
        const auto core = make(period);
        // The requires expression is checked at compile time, so classes without batch_ready still
        // compile and take the else branch.
        if constexpr (requires { core.batch_ready(); }) return core.batch_ready();
        else return true;
    };
}

// Wraps a maker taking one period as a kernel with N input columns. run makes three objects from
// the same period, so step, batch and plain each start from a new state.
template <std::size_t N, class Make>
Kernel kernel(std::string name, Make make) {
    return {std::move(name), N,
            [make](std::uint64_t period, const Columns& cols) {
                Outcome o;
                o.step = stepped(make(period), cols, std::make_index_sequence<N>{});
                // The checked-sink run; it shares o.overrun with the plain run below.
                o.batch = batched(make(period), cols, o.overrun, false, std::make_index_sequence<N>{});
                // The plain-array run through the guarded buffer.
                o.plain = batched(make(period), cols, o.overrun, true, std::make_index_sequence<N>{});
                return o;
            },
            [make](std::uint64_t period, const Columns& cols, std::size_t split) {
                // Plain outputs are emitted as their raw words, just as batched does.
                return resumed(make(period), cols, split, [](Bits& b, const auto& v) { append_bits(b, v); },
                               std::make_index_sequence<N>{});
            },
            typeid(decltype(make(0))), ready_when_made(make)};
}

// Outputs other than doubles: the test serializes each step's output itself,
// field by field ('d' an 8-byte double, '4' a 4-byte integer, '1' one byte),
// and reads the batch form's bytes back with the same layout.
struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::string layout;

    // A double is stored as its 8-byte bit pattern, most significant byte first, so NaN payloads
    // and signed zeros survive the round trip.
    void f64(double v) {
        put_be(std::bit_cast<std::uint64_t>(v), 8);
        layout += 'd';
    }
    // Conversion to uint32 keeps the two's-complement bits: -1 is stored as four 0xff bytes and
    // read back as the word 0xffffffff, with no sign extension.
    void i32(std::int32_t v) {
        put_be(static_cast<std::uint32_t>(v), 4);
        layout += '4';
    }
    // Booleans and enums pass through here as single bytes.
    void byte(std::uint8_t v) {
        bytes.push_back(v);
        layout += '1';
    }

private:
    // Writes most significant byte first: v = 0x0102 with size 4 gives 00 00 01 02.
    void put_be(std::uint64_t v, int size) {
        for (int k = size - 1; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
};

// Reads fields in layout order: 8 bytes for 'd', 4 for '4', and 1 for any other character. Each
// field is rebuilt big-endian into one word, so p must hold at least the sum of those widths.
inline Bits fields_of(const std::uint8_t* p, const std::string& layout) {
    Bits bits;
    for (char c : layout) {
        const int size = c == 'd' ? 8 : c == '4' ? 4 : 1;
        std::uint64_t v = 0;
        // Shifting left before each OR puts the first byte read in the highest place, which undoes
        // put_be.
        for (int k = 0; k < size; ++k) v = (v << 8) | *p++;
        bits.push_back(v);
    }
    return bits;
}

// Takes three separate objects so that the stepped run and both batch runs begin from fresh state.
// Each run is encoded with the same encode function.
template <class Core, class Encode, std::size_t... I>
Outcome run_encoded(Core step, Core batch, Core plain, const Encode& encode, const Columns& cols,
                    std::index_sequence<I...>) {
    const std::size_t n = cols[0].size();
    Encoded e;
    // Every stepped output goes into one Encoded, whose layout grows by one entry per field.
    for (std::size_t t = 0; t < n; ++t) encode(e, step.next(cols[I][t]...));
    Outcome o;
    // With no bars, the layout is empty and fields_of reads nothing.
    o.step = fields_of(e.bytes.data(), e.layout);
    Encoded b, p;
    // The checked-sink run; its outputs are encoded exactly as the stepped ones were.
    for (const auto& v : batch_outputs(batch, cols, o.overrun, false, std::index_sequence<I...>{})) encode(b, v);
    o.batch = fields_of(b.bytes.data(), b.layout);
    // The plain-array run; it shares o.overrun with the run above.
    for (const auto& v : batch_outputs(plain, cols, o.overrun, true, std::index_sequence<I...>{})) encode(p, v);
    o.plain = fields_of(p.bytes.data(), p.layout);
    return o;
}

// A core class whose outputs the test serializes with `encode(Encoded&, out)`.
template <std::size_t N, class Make, class Encode>
Kernel kernel(std::string name, Make make, Encode encode) {
    // The same kernel shape as above, but outputs are compared by their serialized fields rather
    // than their raw object bytes.
    return {std::move(name), N,
            [make, encode](std::uint64_t period, const Columns& cols) {
                // Three calls to make give three independent objects for the three runs.
                return run_encoded(make(period), make(period), make(period), encode, cols,
                                   std::make_index_sequence<N>{});
            },
            [make, encode](std::uint64_t period, const Columns& cols, std::size_t split) {
                // Encodes each output on its own and appends its fields. This yields the same
                // words as encoding every output into one Encoded and reading it once.
                const auto emit = [&encode](Bits& b, const auto& v) {
                    Encoded e;
                    encode(e, v);
                    const Bits fields = fields_of(e.bytes.data(), e.layout);
                    b.insert(b.end(), fields.begin(), fields.end());
                };
                // The warm-up and split follow the same steps as for plain outputs; only the word
                // form differs.
                return resumed(make(period), cols, split, emit, std::make_index_sequence<N>{});
            },
            typeid(decltype(make(0))), ready_when_made(make)};
}

// A vector output (the spectral measures) as its serialized row: the length, then the values.
inline void spectral_row(Encoded& e, const std::vector<double>& v) {
    // The length comes first, so rows of different lengths cannot line up: the row {1.5, 2.0}
    // gives the fields 2, then the bits of 1.5, then the bits of 2.0.
    e.i32(static_cast<std::int32_t>(v.size()));
    for (double x : v) e.f64(x);
}

// Every core class with a batch form.
inline const std::vector<Kernel>& kernels() {
    // A static local: the list is built on the first call and reused after that. C++ makes that
    // first initialization run once, even across threads.
    static const std::vector<Kernel> all = {
        kernel<1>("SMA", [](std::uint64_t p) { return SMA(p); }),
        kernel<1>("EMA", [](std::uint64_t p) { return EMA(p); }),
        kernel<1>("WMA", [](std::uint64_t p) { return WMA(p); }),
        kernel<1>("MOM", [](std::uint64_t p) { return MOM(p); }),
        kernel<1>("ROC", [](std::uint64_t p) { return ROC(p); }),
        kernel<1>("KAMA", [](std::uint64_t p) { return KAMA(p); }),
        kernel<1>("TEMA", [](std::uint64_t p) { return TEMA(p); }),
        kernel<1>("DEMA", [](std::uint64_t p) { return DEMA(p); }),
        kernel<1>("T3", [](std::uint64_t p) { return T3(p, to_f64(p % 5) / 4.0); }),
        kernel<4>("ADOSC(p, 2p/3)", [](std::uint64_t p) { return ADOSC(p, p * 2 / 3); }),
        kernel<1>("RSI", [](std::uint64_t p) { return Rsi(p); }),
        kernel<1>("MACD(p, 2p/3, p/2)", [](std::uint64_t p) { return MACD(p, p * 2 / 3, p / 2); }),
        kernel<1>("MACD(p/3, p, 1)", [](std::uint64_t p) { return MACD(p / 3, p, 1); }),
        kernel<3>("ATR", [](std::uint64_t p) { return ATR(p); }),
        kernel<2>("OBV", [](std::uint64_t) { return OBV(); }),
        // accelerations from 0 to 0.4 with maxima from 0 to 0.375, some below them
        kernel<2>("SAR", [](std::uint64_t p) { return SAR(to_f64(p % 9) / 20.0, to_f64(p % 4) / 8.0); }),
        kernel<2>("AROON", [](std::uint64_t p) { return AROON(p); }),
        kernel<3>("STOCH(p, p/2, p/3)", [](std::uint64_t p) { return STOCH(p, p / 2, p / 3); }),
        kernel<3>("STOCH(p, 3, 2) over EMAs", [](std::uint64_t p) { return STOCH(p, 3, 1, 2, 1); }),
        // Smoothing windows that reach back over more than a chunk.
        kernel<3>("STOCH(3, p, p)", [](std::uint64_t p) { return STOCH(3, p, p); }),
        kernel<3>("ADX", [](std::uint64_t p) { return ADX(p); }),
        kernel<3>("CCI", [](std::uint64_t p) { return CCI(p); }),
        kernel<3>("WILLR", [](std::uint64_t p) { return WILLR(p); }),
        kernel<1>("Hann", [](std::uint64_t p) { return HannFilter(p); }),
        kernel<1>("Hamming", [](std::uint64_t p) { return HammingFilter(p, 0.5); }),
        kernel<1>("Hamming(0)", [](std::uint64_t p) { return HammingFilter(p, 0.0); }),
        kernel<1>("Triangle", [](std::uint64_t p) { return TriangleFilter(p); }),
        // channels
        kernel<1>("ALMA", [](std::uint64_t p) { return ALMA(p, 0.85, 6.0); }),
        kernel<1>("ALMA(offset 0, sigma 0.5)", [](std::uint64_t p) { return ALMA(p, 0.0, 0.5); }),
        kernel<1>("HMA", [](std::uint64_t p) { return HMA(p); }),
        kernel<2>("Donchian", [](std::uint64_t p) { return DonchianChannels(p); }),
        kernel<3>("Choppiness", [](std::uint64_t p) { return ChoppinessIndex(p); }),
        kernel<2>("Ichimoku(p, 2p, 3p)", [](std::uint64_t p) { return IchimokuCloud(p, 2 * p, 3 * p); }),
        kernel<2>("Ichimoku(p, p/2, 0)", [](std::uint64_t p) { return IchimokuCloud(p, p / 2, 0); }),
        kernel<3>("Keltner", [](std::uint64_t p) { return KeltnerChannels(p, p / 2 + 1, 2.0); }),
        kernel<3>("UltimateChannel", [](std::uint64_t p) { return UltimateChannel(p, p / 2 + 1, 1.5); }),
        kernel<3>("WaveTrend(p, p/2 + 1, p/3)", [](std::uint64_t p) { return WaveTrend(p, p / 2 + 1, p / 3); }),
        kernel<3>("WaveTrend(3, 2, p)", [](std::uint64_t p) { return WaveTrend(3, 2, p); }),
        kernel<4>("HeikinAshi", [](std::uint64_t) { return HeikinAshi(); }),
        kernel<1>("Alligator", [](std::uint64_t) { return Alligator(); }),
        kernel<3>("Vortex", [](std::uint64_t p) { return VortexIndicator(p); }),
        kernel<1>("SchaffTrendCycle", [](std::uint64_t p) { return SchaffTrendCycle(p, p / 2 + 1, p + 3); }),
        // oscillators and features
        kernel<1>("MAD(p/3 + 1, p)", [](std::uint64_t p) { return MAD(p / 3 + 1, p); }),
        kernel<1>("MAD(p, p/2)", [](std::uint64_t p) { return MAD(p, p / 2); }),
        kernel<1>("MADH(p, p)", [](std::uint64_t p) { return MADH(p, p); }),
        kernel<1>("MADH(p/3, p)", [](std::uint64_t p) { return MADH(p / 3, p); }),
        kernel<1>("RSIH", [](std::uint64_t p) { return RSIH(p); }),
        kernel<1>("RocketRSI(p + 1, 8)", [](std::uint64_t p) { return RocketRSI(p + 1, 8); }),
        kernel<1>("CG", [](std::uint64_t p) { return CenterOfGravity(p); }),
        kernel<1>("CyberneticOscillator(p, p/2, p/3)", [](std::uint64_t p) { return CyberneticOscillator(p, p / 2, p / 3); }),
        kernel<1>("CyberneticOscillator(3, p, p)", [](std::uint64_t p) { return CyberneticOscillator(3, p, p); }),
        // wide periods from 0 to 2.5 times the band edge
        kernel<1>("EhlersUltimateOscillator", [](std::uint64_t p) { return EhlersUltimateOscillator(p, to_f64(p % 6) / 2.0); }),
        // windows of squares of 0, 1 and 2 or more
        kernel<1>("LaguerreOscillator(p, g, p%4)",
                  [](std::uint64_t p) { return LaguerreOscillator(p, to_f64(p % 5) / 4.0, p % 4); }),
        kernel<1>("LaguerreOscillator(3, 0.5, p)", [](std::uint64_t p) { return LaguerreOscillator(3, 0.5, p); }),
        kernel<1>("Reflex", [](std::uint64_t p) { return Reflex(p); }),
        kernel<1>("USI", [](std::uint64_t p) { return USI(p); }),
        kernel<1>("ReversionIndex", [](std::uint64_t p) { return ReversionIndex(p); },
                  [](Encoded& e, const TrendRocOutput& o) {
                      // Two double fields, trend then roc.
                      e.f64(o.trend);
                      e.f64(o.roc);
                  }),
        kernel<1>("CorrelationTrend", [](std::uint64_t p) { return CorrelationTrend(p); }),
        kernel<2>("DMH", [](std::uint64_t p) { return DMH(p); }),
        kernel<2>("OCPriceRSI", [](std::uint64_t p) { return OCPriceRSI(p); }),
        kernel<1>("FracDiff(0.45, 1/(p+1))", [](std::uint64_t p) { return FracDiff(0.45, 1.0 / to_f64(p + 1)); }),
        kernel<1>("FracDiff((p%11)/10, 1e-3)", [](std::uint64_t p) { return FracDiff(to_f64(p % 11) / 10.0, 1e-3); }),
        // cycles
        kernel<1>("HurstExponent", [](std::uint64_t p) { return HurstExponent(p); }),
        kernel<2>("AMDetector", [](std::uint64_t p) { return AMDetector(p, p / 2 + 1); }),
        kernel<1>("MarketState", [](std::uint64_t p) { return MarketState(p, 9.0); }),
        kernel<1>("MarketState(400)", [](std::uint64_t p) { return MarketState(p, 400.0); }),
        // A sweep of 43 periods per bar: windows capped to keep the test quick.
        kernel<1>("FourierDominantCycle",
                  [](std::uint64_t p) { return FourierDominantCycle(std::min<std::uint64_t>(p, 100)); }),
        // filters
        kernel<1>("DSMA", [](std::uint64_t p) { return DSMA(p); }),
        kernel<1>("EhlersFilter", [](std::uint64_t p) { return EhlersFilter(p); }),
        kernel<1>("TruncatedBandpass", [](std::uint64_t p) { return TruncatedBandpass(20, 0.1, p); }),
        kernel<3>("FRAMA", [](std::uint64_t p) { return FRAMA(p); }),
        kernel<1>("NoiseElimination", [](std::uint64_t p) { return NoiseElimination(p); }),
        kernel<1>("ProjectedMovingAverage", [](std::uint64_t p) { return ProjectedMovingAverage(p); }),
        kernel<1>("RecursiveMedian", [](std::uint64_t p) { return RecursiveMedian(p); }),
        kernel<1>("ClassicLaguerre", [](std::uint64_t p) { return ClassicLaguerre(to_f64(p % 5) / 4.0); }),
        kernel<1>("RecursiveMedianOscillator", [](std::uint64_t p) { return RecursiveMedianOscillator(p, p + 5); }),
        kernel<1>("LaguerreFilter", [](std::uint64_t p) { return LaguerreFilter(p, to_f64(p % 5) / 4.0); }),
        kernel<1>("OneEuroFilter", [](std::uint64_t p) { return OneEuroFilter(p, to_f64(p % 4) * 0.5); }),
        kernel<1>("SwissArmyKnife(SMA)", [](std::uint64_t p) { return SwissArmyKnife(SwissMode::SMA, p, 0.1); }),
        kernel<1>("SwissArmyKnife(EMA)", [](std::uint64_t p) { return SwissArmyKnife(SwissMode::EMA, p, 0.1); }),
        kernel<1>("SwissArmyKnife(BandStop)", [](std::uint64_t p) { return SwissArmyKnife(SwissMode::BandStop, p, 0.1); }),
        kernel<1>("TruncatedBandpass(p, 0.3)", [](std::uint64_t p) { return TruncatedBandpass(p, 0.3, p / 2); }),
        kernel<1>("UndersampledDoubleMA", [](std::uint64_t p) { return UndersampledDoubleMA(p / 2, p, p / 3); }),
        kernel<1>("UndersampledDoubleMA(long fast)", [](std::uint64_t p) { return UndersampledDoubleMA(p, 3, 2); }),
        // averages with windows at and past the sizes of their groups and chunks (64, 75, 2111 on long series)
        kernel<1>("SMA(p + 61)", [](std::uint64_t p) { return SMA(p + 61); }),
        kernel<1>("WMA(p + 61)", [](std::uint64_t p) { return WMA(p + 61); }),
        kernel<1>("ROC(p + 61)", [](std::uint64_t p) { return ROC(p + 61); }),
        kernel<1>("KAMA(p + 61)", [](std::uint64_t p) { return KAMA(p + 61); }),
        kernel<1>("RSI(p + 61)", [](std::uint64_t p) { return Rsi(p + 61); }),
        // records with integer or boolean fields, and records of fewer fields than the step returns
        kernel<2>("Fractals", [](std::uint64_t) { return BillWilliamsFractals(); },
                  [](Encoded& e, FractalsOutput o) {
                      // Each flag is stored as a single byte, so bool values compare by value, not
                      // by padding.
                      e.byte(o.bearish);
                      e.byte(o.bullish);
                  }),
        // The multipliers by period: the usual ones, a squeeze mostly on, a negative and an infinite one,
        // and bands that coincide (never a squeeze: the comparisons are strict).
        kernel<3>("TTMSqueeze",
                  [](std::uint64_t p) {
                      // Indexed by p % 4 together with kc below: p = 6 gives index 2, which pairs
                      // -0.5 with an infinite multiplier.
                      const double bb[] = {2.0, 0.25, -0.5, 0.0};
                      const double kc[] = {1.5, 3.0, std::numeric_limits<double>::infinity(), 0.0};
                      return TTMSqueeze(p, bb[p % 4], kc[p % 4]);
                  },
                  [](Encoded& e, SuperTrendOutput o) {
                      // The value, then the direction as a single byte.
                      e.f64(o.value);
                      e.byte(static_cast<std::uint8_t>(o.direction));
                  }),
        // Stops that flip often (a small multiplier) and seldom, and a negative multiplier.
        kernel<3>("SuperTrend",
                  [](std::uint64_t p) { return SuperTrend(p, p % 3 == 0 ? -1.0 : 0.25 * static_cast<double>(p % 8)); },
                  [](Encoded& e, SuperTrendOutput o) {
                      // The direction's cast to uint8_t keeps only its low byte.
                      e.f64(o.value);
                      e.byte(static_cast<std::uint8_t>(o.direction));
                  }),
        kernel<3>("ATRTrailingStop",
                  [](std::uint64_t p) {
                      // Multiples of 3 get -1; otherwise 0.25·(p % 8), so p = 5 gives 1.25 and p =
                      // 8 gives 0.0.
                      return ATRTrailingStop(p, p % 3 == 0 ? -1.0 : 0.25 * static_cast<double>(p % 8));
                  },
                  [](Encoded& e, AtrTsOutput o) {
                      // The stop, then the direction as a single byte.
                      e.f64(o.stop);
                      e.byte(static_cast<std::uint8_t>(o.direction));
                  }),
        kernel<1>("HurstFeatureExtractor", [](std::uint64_t p) { return HurstFeatureExtractor(p); },
                  [](Encoded& e, HurstFeatures o) {
                      // The regime label goes through i32, which keeps its sign bits.
                      e.f64(o.persistence);
                      e.i32(o.regime_label);
                  }),
        kernel<1>("CorrelationCycle", [](std::uint64_t p) { return CorrelationCycle(p); },
                  [](Encoded& e, const auto& o) {
                      // Two double fields, in_phase then quadrature.
                      e.f64(o.in_phase);
                      e.f64(o.quadrature);
                  }),
        // phasor, sine wave, cycle/trend pair, volume profile, pivot points
        kernel<1>("Phasor", [](std::uint64_t) { return Phasor(); }),
        kernel<1>("SineWave", [](std::uint64_t) { return SineWave(); }),
        kernel<1>("CycleTrendPair(p, p + 1)", [](std::uint64_t p) { return CycleTrendPair(p, p + 1); },
                  [](Encoded& e, const auto& o) { e.f64(o.cycle); e.f64(o.trend); }),
        kernel<1>("CycleTrendPair(p / 3, p + 4)", [](std::uint64_t p) { return CycleTrendPair(p / 3, p + 4); },
                  [](Encoded& e, const auto& o) { e.f64(o.cycle); e.f64(o.trend); }),
        kernel<2>("VolumeProfile(p, 12)", [](std::uint64_t p) { return VolumeProfile(p, 12); }),
        kernel<2>("VolumeProfile(p, 1 + p % 40)", [](std::uint64_t p) { return VolumeProfile(p, 1 + p % 40); }),
        kernel<2>("VolumeProfile(p / 2, 0)", [](std::uint64_t p) { return VolumeProfile(p / 2, 0); }),
        kernel<3>("PivotPoints", [](std::uint64_t) { return PivotPoints(); }),
        // the Hilbert period engine's series loop
        kernel<1>("HT_DCPERIOD", [](std::uint64_t) { return HT_DCPERIOD(); }),
        kernel<1>("HT_PHASOR", [](std::uint64_t) { return HT_PHASOR(); }),
        // spectral cycle measures: one vector of fixed length per bar
        kernel<1>("EhlersAutocorrelation",
                  [](std::uint64_t p) { return EhlersAutocorrelation(std::min<std::uint64_t>(p, 24), p % 19); }, spectral_row),
        kernel<1>("GriffithsSpectrum",
                  [](std::uint64_t p) {
                      // For p = 10 the arguments are 4, 14 (4 + 10 % 17) and 10; the third is
                      // capped at 20.
                      return GriffithsSpectrum(p % 7 + 1, p % 7 + 1 + p % 17, std::min<std::uint64_t>(p, 20));
                  },
                  spectral_row),
        kernel<1>("GriffithsSpectrum(no period)", [](std::uint64_t p) { return GriffithsSpectrum(p + 1, p, 5); },
                  spectral_row),
        kernel<1>("GriffithsPredictor",
                  [](std::uint64_t p) { return GriffithsPredictor(8, 30, std::min<std::uint64_t>(p, 24) / 3, p % 8); }),
    };
    // A reference to the static list; every call returns the same object.
    return all;
}

}  // namespace lumenfold::test
