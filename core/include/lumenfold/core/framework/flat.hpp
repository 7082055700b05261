// Flat input, known exactly. A halted market, a stale feed or an illiquid
// symbol repeats one value bar after bar; running sums and recursions fed such
// a stretch carry rounding leftovers of the history before it, and a ratio of
// two leftovers is noise at full scale. These pieces let an indicator know
// from the values themselves, never from a tolerance, that its window is flat,
// and let a recursion fed a constant reach it exactly. They change an output
// only on a bar whose window is flat or whose recursion's input equals its
// state: every other bar keeps its bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumenfold::core {

// How many of the latest values pushed are equal (0 when the newest is NaN):
// the last n values are all equal exactly when covers(n). A branch that
// ordinary bars never take: values repeat there only on a halt, or rarely
// enough for a misprediction now and then.
class EqualRun {
public:
    void push(double x) noexcept {
        if (x == last_) [[unlikely]] {
            ++length_;
        } else {
            length_ = x == x;
        }
        last_ = x;
    }

    // push(x) for an x that differs from the value pushed before.
    void restart(double x) noexcept {
        length_ = x == x;
        last_ = x;
    }

    bool covers(std::uint64_t n) const noexcept { return length_ >= n; }
    std::uint64_t length() const noexcept { return length_; }
    double last() const noexcept { return last_; }

private:
    std::uint64_t length_ = 0;
    double last_ = std::numeric_limits<double>::quiet_NaN();
};

// How many of the latest values were 0, for a window that owes a flat market
// only its zeros (a sum of squares, an average of maxima): where they all
// are, the window sums to 0 whatever its running sum keeps of the values
// before them. Its owner counts in the branch it takes on a value of 0,
// which other bars rarely give.
class ZeroRun {
public:
    // The newest value is 0: whether the last n were.
    bool zero(std::uint64_t n) noexcept { return ++length_ >= n; }
    // The newest value is not 0.
    void nonzero() noexcept { length_ = 0; }
    std::uint64_t length() const noexcept { return length_; }

private:
    std::uint64_t length_ = 0;
};

// A first-order recursion's new value y from its previous value `prev` and its
// input x (`repeated`: x equals the input before, x_prev): where a repeated
// input equals the state the state is kept, and where it no longer moves the
// state (the step rounds back to it, an ulp or a few away) the state becomes
// the input. Only the inputs are tested on the way to that: a branch on the
// state would wait on the recursion's chain, and a repeated input is rare.
inline double settle(double y, double prev, double x, bool repeated) noexcept {
    if (repeated) [[unlikely]] {
        if (x == prev || y == prev) return x;
    }
    return y;
}

inline double settle(double y, double prev, double x, double x_prev) noexcept {
    return settle(y, prev, x, x == x_prev);
}

// v in a register of its own. A loop of the lanes (Highway) code passes its
// recursion's state through this before the step, so that the old state
// settle reads is copied beside the step, not the new one after it: with AVX
// compilers copy scalars by a merge that would lengthen the recursion's chain.
// Elsewhere the copy costs nothing and the barrier only hinders.
inline double apart(double v) noexcept {
#if defined(__x86_64__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// x + d rounded toward x: the output of a recursion fed the constant x whose
// deviation from x (from the deviations of its previous outputs) is d.
// Rounding the deviation toward zero makes it die out exactly, where rounding
// to nearest would keep a deviation of a few ulps cycling for ever. About 0,
// where the sum rounds nothing, a subnormal deviation (what the products'
// rounding leaves cycling there) is dropped.
inline double toward(double x, double d) noexcept {
    if (std::fabs(d) < std::numeric_limits<double>::min()) [[unlikely]]
        return x;
    const double y = x + d;
    if (!(std::fabs(y - x) > std::fabs(d))) return y;
    // One step back toward x, in the bits (no call: a call in the loops of
    // the recursions would keep their state out of registers).
    if (y == 0.0) return std::copysign(std::numeric_limits<double>::denorm_min(), x);
    const std::int64_t away = (y < x) == (y > 0.0) ? 1 : -1;
    return std::bit_cast<double>(std::bit_cast<std::int64_t>(y) + away);
}

}  // namespace lumenfold::core
