// Laguerre filter: an ultimate smoother stage of period `length` followed by
// five stages, each an exponential smoothing (factor gamma) of the previous
// bar's value of the stage before it. Output
// ((((y + 4·L1) + 6·L2) + 4·L3) + L5)/16 with y the smoother output; L4 enters
// only through L5. The first bar sets every stage to the smoother output and
// returns it, so there is no warm-up placeholder. Fed a constant, every stage
// reaches it exactly, and equal stages give their value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/filters/flat_steps.hpp"
#include "lumenfold/core/filters/ultimate_smoother.hpp"
#include "lumenfold/core/framework/lanes.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/series.hpp"

namespace lumenfold::core {

class LaguerreFilter {
public:
    LaguerreFilter(std::uint64_t length, double gamma) noexcept : smoother_(length), gamma_(gamma) {}

    double next(double x) noexcept {
        const double y = smoother_.next(x);
        const bool repeated = x == input_;
        input_ = x;
        if (count_++ == 0) {
            stages_.seed(y);
            return y;
        }
        return stages_.step<true>(y, gamma_, repeated);
    }

    bool batch_ready() const noexcept { return count_ == 0; }

    // Batch form: the smoother's three pass-through bars stepped, then the
    // series chunk by chunk with the state in registers. Groups where no
    // input repeats the one before it, found in lanes, take the plain steps:
    // the smoother's flat test and the stages' settling need a repeated input.
    template <class O, Series S>
    void batch(const O& out, const S& x) {
        const std::size_t n = x.size();
        const std::size_t head = std::min<std::size_t>(kHead, n);
        for (std::size_t i = 0; i < head; ++i) out.put(i, next(x[i]));
        if (head == n) return;
        const O sink = out;
        const S in = x;
        const double g = gamma_;
        UltimateSmootherRecursion rec = smoother_.recursion();
        Stages s = stages_;
        // Chunks of the inputs with the one before each, as plain doubles.
        std::vector<double> chunk(std::min(n - head, lanes::kChunk) + 1 + lanes::kPad);
        for (std::size_t first = head; first < n; first += lanes::kChunk) {
            const std::size_t count = std::min(lanes::kChunk, n - first);
            in.load(first - 1, count + 1, chunk.data());
            // Bar first + k takes v[k + 1], the input after v[k].
            const double* v = chunk.data();
            for (std::size_t from = 0; from < count; from += kGroup) {
                const std::size_t to = std::min(count, from + kGroup);
                if (!lanes::any_repeat(v + from, to - from + 1)) {
                    for (std::size_t k = from; k < to; ++k) {
                        const double xk = v[k + 1];
                        const double y = rec.moving_value(xk);
                        rec.store(xk, y);
                        sink.put(first + k, s.step<false>(y, g, false));
                    }
                    continue;
                }
                for (std::size_t k = from; k < to; ++k) {
                    const double xk = v[k + 1];
                    const double y = rec.value(xk);
                    rec.store(xk, y);
                    sink.put(first + k, s.step<true>(y, g, xk == v[k]));
                }
            }
        }
    }

private:
    // Bars stepped before the batch form's loop: the smoother passes its
    // first three inputs through, and the first of them seeds the stages.
    static constexpr std::size_t kHead = 3;
    // Bars per test for a repeated input in the batch form.
    static constexpr std::size_t kGroup = 128;

    // The smoother output of the previous bar (l0) and the five stages.
    struct Stages {
        double l0 = 0.0;
        double l1 = 0.0;
        double l2 = 0.0;
        double l3 = 0.0;
        double l4 = 0.0;
        double l5 = 0.0;

        void seed(double y) noexcept { l0 = l1 = l2 = l3 = l4 = l5 = y; }

        // The output for the smoother output y (`repeated`: the input equals
        // the one before); kSettles false leaves out the settling, which
        // only a repeated input takes.
        template <bool kSettles>
        [[gnu::always_inline]] double step(double y, double g, bool repeated) noexcept {
            double n1 = (l0 - g * l0) + g * l1;
            double n2 = (l1 - g * l1) + g * l2;
            double n3 = (l2 - g * l2) + g * l3;
            double n4 = (l3 - g * l3) + g * l4;
            double n5 = (l4 - g * l4) + g * l5;
            if constexpr (kSettles) {
                // A stage fed a repeated value keeps or reaches it exactly.
                n1 = settle_step(n1, l1, l0, repeated);
                n2 = settle_step(n2, l2, l1, repeated);
                n3 = settle_step(n3, l3, l2, repeated);
                n4 = settle_step(n4, l4, l3, repeated);
                n5 = settle_step(n5, l5, l4, repeated);
            }
            l1 = n1;
            l2 = n2;
            l3 = n3;
            l4 = n4;
            l5 = n5;
            l0 = y;
            const double out = ((((y + n1 * 4.0) + n2 * 6.0) + n3 * 4.0) + n5) * 0.0625;
            if constexpr (kSettles) {
                // The weighted mean of equal stages is their value.
                if (repeated && n1 == y && n2 == y && n3 == y && n5 == y) [[unlikely]]
                    return y;
            }
            return out;
        }
    };

    UltimateSmoother smoother_;
    double gamma_;
    double input_ = kNaN;  // the previous input
    Stages stages_;
    std::uint64_t count_ = 0;
};

}  // namespace lumenfold::core
