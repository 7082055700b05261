// Flat input, known exactly. A halted market, a stale feed or an illiquid
// symbol repeats one value bar after bar; running sums and recursions fed such
// a stretch carry rounding leftovers of the history before it, and a ratio of
// two leftovers is noise at full scale. These pieces let an indicator know
// from the values themselves, never from a tolerance, that its window is flat,
// and let a recursion fed a constant reach it exactly. They change an output
// only on a bar whose window is flat or whose recursion's input equals its
// state: every other bar keeps its bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumenfold::core {

// How many of the latest values pushed are equal (0 when the newest is NaN):
// the last n values are all equal exactly when covers(n).
class EqualRun {
public:
    void push(double x) noexcept {
        length_ = x == last_ ? length_ + 1 : (x == x ? 1 : 0);
        last_ = x;
    }

    bool covers(std::uint64_t n) const noexcept { return length_ >= n; }
    std::uint64_t length() const noexcept { return length_; }
    double last() const noexcept { return last_; }

private:
    std::uint64_t length_ = 0;
    double last_ = std::numeric_limits<double>::quiet_NaN();
};

// A first-order recursion's new value y from its previous value `prev` and its
// input x (`repeated`: x equals the input before, x_prev): where the input
// equals the state the state is kept, and where a repeated input no longer
// moves the state (the step rounds back to it, an ulp or a few away) the state
// becomes the input.
inline double settle(double y, double prev, double x, bool repeated) noexcept {
    if (x == prev || (y == prev && repeated)) [[unlikely]]
        return x;
    return y;
}

inline double settle(double y, double prev, double x, double x_prev) noexcept {
    return settle(y, prev, x, x == x_prev);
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
    return std::fabs(y - x) > std::fabs(d) ? std::nextafter(y, x) : y;
}

}  // namespace lumenfold::core
