// Moving average convergence/divergence: the fast minus the slow exponential
// average of the price, an exponential signal average of that line and their
// difference. Both price averages are seeded with simple means when the slow
// one has seen `slow` prices; the signal is seeded with the mean of its first
// `signal` values. Every field is NaN until bar slow + signal - 2, the first
// complete output. The two periods are ordered, so (12, 26, 9) and
// (26, 12, 9) are the same indicator. Averages step with one fused
// multiply-add each, which keeps an input equal to the average. Equal values
// average to that value exactly, and where the price repeats, each average
// takes the input that no longer moves it (framework/flat.hpp), so a constant
// series gives (0, 0, 0) and a long enough halt ends there too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/framework/chunks.hpp"
#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/kernel.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

struct MacdOutput {
    double macd;
    double signal;
    double histogram;
};

namespace lanes {

// MACD's steps over the prices x[1 .. count] (x[0] the price before them)
// into out[0 .. count): slow = fma(v - slow, k[0], slow), fast = fma(v - fast,
// k[1], fast), m = fast - slow, signal = fma(m - signal, k[2], signal), each
// settled where the price repeats the one before (settle); state = {slow,
// fast, signal} of the bar before, left at the last bar's. Compiled per
// instruction set, the fused multiply-adds are single instructions where the
// processor has them.
extern const Kernel<void(const double* x, std::size_t count, const double* k, double* state, MacdOutput* out)> macd_steps;

}  // namespace lanes

class MACD {
public:
    MACD(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal)
        : signal_(signal),
          fast_period_(std::min(fast, slow)),
          slow_period_(std::max(fast, slow)),
          fast_k_(2.0 / (to_f64(fast_period_) + 1.0)),
          slow_k_(2.0 / (to_f64(slow_period_) + 1.0)),
          signal_k_(2.0 / (to_f64(signal) + 1.0)),
          lookback_(slow_period_ + signal - 2),
          seed_bar_(slow_period_ - 1),
          fast_seed_from_(slow_period_ - fast_period_) {}

    MacdOutput next(double x) noexcept {
        const std::uint64_t c = count_++;
        const double x_prev = input_;
        input_ = x;
        if (c > seed_bar_) [[likely]] {
            const bool repeated = x == x_prev;
            slow_avg_ = settle(std::fma(x - slow_avg_, slow_k_, slow_avg_), slow_avg_, x, repeated);
            fast_avg_ = settle(std::fma(x - fast_avg_, fast_k_, fast_avg_), fast_avg_, x, repeated);
            const double m = fast_avg_ - slow_avg_;
            if (c > lookback_) [[likely]] {
                signal_avg_ = settle(std::fma(m - signal_avg_, signal_k_, signal_avg_), signal_avg_, m, repeated);
                return {m, signal_avg_, m - signal_avg_};
            }
            signal_seed_ = signal_seed_ + m;
            lines_.push(m);
            if (c < lookback_) return kEmpty;
            signal_avg_ = signal_ != 0 && lines_.covers(signal_) ? m : signal_seed_ / to_f64(signal_);
            return {m, signal_avg_, m - signal_avg_};
        }
        // Collecting the first `slow` prices. Summing them as they arrive
        // (all of them for the slow seed, the last `fast` for the fast seed)
        // adds in the same order as summing the stored prices would; equal
        // prices seed with their value.
        slow_seed_ = slow_seed_ + x;
        if (c >= fast_seed_from_) fast_seed_ = fast_seed_ + x;
        inputs_.push(x);
        if (c < seed_bar_) return kEmpty;
        slow_avg_ = inputs_.covers(slow_period_) ? x : slow_seed_ / to_f64(slow_period_);
        // A fast period of 0 seeds 0/0, NaN.
        fast_avg_ = fast_period_ != 0 && inputs_.covers(fast_period_) ? x : fast_seed_ / to_f64(fast_period_);
        const double m = fast_avg_ - slow_avg_;
        signal_seed_ = signal_seed_ + m;
        lines_.push(m);
        if (lookback_ == seed_bar_) {  // signal period 1
            signal_avg_ = m;
            return {m, m, 0.0};
        }
        return kEmpty;
    }

    bool batch_ready() const noexcept { return count_ == 0; }

    // Batch form: the seeding bars stepped, then chunk by chunk the three
    // averages alone (lanes::macd_steps).
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::uint64_t last_seed = std::max(seed_bar_, lookback_);
        const std::size_t steady = last_seed >= n ? n : static_cast<std::size_t>(last_seed) + 1;
        for (std::size_t i = 0; i < steady; ++i) out.put(i, next(x[i]));
        if (steady >= n) return;
        const double k[3] = {slow_k_, fast_k_, signal_k_};
        double state[3] = {slow_avg_, fast_avg_, signal_avg_};
        std::vector<MacdOutput> results;
        lanes::each_chunk(1, steady, [&](std::size_t first, std::size_t count, const double* v) {
            results.resize(count);
            lanes::macd_steps(v, count, k, state, results.data());
            out.store(first, count, results.data());
        }, x);
    }

    std::uint64_t lookback() const noexcept { return lookback_; }

private:
    static constexpr MacdOutput kEmpty{kNaN, kNaN, kNaN};

    std::uint64_t signal_;
    std::uint64_t fast_period_;
    std::uint64_t slow_period_;
    double fast_k_;
    double slow_k_;
    double signal_k_;
    // Wrapping: slow + signal - 2 and slow - 1 wrap for tiny periods, which
    // keeps every output NaN where no complete output can be formed.
    std::uint64_t lookback_;
    std::uint64_t seed_bar_;
    std::uint64_t fast_seed_from_;
    std::uint64_t count_ = 0;
    double slow_seed_ = 0.0;
    double fast_seed_ = 0.0;
    double signal_seed_ = 0.0;
    double slow_avg_ = 0.0;
    double fast_avg_ = 0.0;
    double signal_avg_ = 0.0;
    double input_ = 0.0;  // the previous price
    EqualRun inputs_;     // of the seeding prices
    EqualRun lines_;      // of the MACD values that seed the signal
};

}  // namespace lumenfold::core
