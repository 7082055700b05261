// Running sum over the last N values pushed (oldest first): the new value is
// added and the one leaving the window subtracted, never re-summed. SMA, the
// sums of squares under the RMS-scaled oscillators and the change sums of the
// reversion index use it. A window of N equal values reads as N times that
// value (0 for zeros), not as the running sum with the leftovers of the values
// that have left it; the running sum itself goes on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenfold/core/framework/flat.hpp"
#include "lumenfold/core/framework/num.hpp"
#include "lumenfold/core/framework/ring_buffer.hpp"

namespace lumenfold::core {

// The running sum alone, without the reading of a window of equal values:
// for a batch form that finds such windows in the series itself, and for an
// embedder that owes them nothing.
class PlainWindowSum {
public:
    explicit PlainWindowSum(std::uint64_t length) : window_(length), length_(length) {}

    // Appends x, drops the oldest value beyond the length; returns the sum.
    double push(double x) noexcept {
        window_.push(x);
        sum_ = x + sum_;
        if (window_.len() > length_) sum_ = sum_ - window_.pop();
        return sum_;
    }

    // A sum of squares can end slightly below 0 by rounding once large values
    // have left the window; it restarts from 0 then (NaN is kept).
    double clamp_at_zero() noexcept {
        if (sum_ < 0.0) sum_ = 0.0;
        return sum_;
    }

    double sum() const noexcept { return sum_; }
    std::uint64_t len() const noexcept { return window_.len(); }
    // The value i places from the oldest held.
    double value(std::uint64_t i) const noexcept { return window_[i]; }

private:
    RingBuffer window_;
    std::uint64_t length_;
    double sum_ = 0.0;
};

// A running sum of squares as a window of them reads it: never below 0 (the
// running sum restarts from 0 where rounding takes it there), and 0 for a
// window of zeros, whatever the running sum keeps of the squares before them;
// a NaN stays.
class SquareSum {
public:
    explicit SquareSum(std::uint64_t length) : sum_(length) {}

    // Appends the square q; returns the sum read.
    double push(double q) noexcept {
        sum_.push(q);
        double sum = sum_.clamp_at_zero();
        if (q == 0.0) [[unlikely]] {
            if (zeros_.zero(sum_.len())) sum = 0.0;
        } else {
            zeros_.nonzero();
        }
        return sum;
    }

    std::uint64_t len() const noexcept { return sum_.len(); }

private:
    friend class FullSquareSum;

    PlainWindowSum sum_;
    ZeroRun zeros_;  // of the squares
};

// SquareSum's steps once its window is full, for a batch form: the squares in
// an array of their own, the oldest overwritten by the newest, so that a step
// neither counts nor tests the window's length.
class FullSquareSum {
public:
    // From a SquareSum whose window holds `length` squares (length >= 1).
    FullSquareSum(const SquareSum& s, std::uint64_t length)
        : squares_(static_cast<std::size_t>(length)), sum_(s.sum_.sum()), zeros_(s.zeros_.length()) {
        for (std::size_t i = 0; i < squares_.size(); ++i) squares_[i] = s.sum_.value(i);
    }

    // SquareSum::push(q).
    double push(double q) noexcept {
        double* const slot = squares_.data() + next_;
        sum_ = q + sum_;
        sum_ = sum_ - *slot;
        *slot = q;
        next_ = next_ + 1 == squares_.size() ? 0 : next_ + 1;
        // clamp_at_zero, a NaN kept.
        sum_ = sum_ < 0.0 ? 0.0 : sum_;
        double sum = sum_;
        if (q == 0.0) [[unlikely]] {
            if (++zeros_ >= squares_.size()) sum = 0.0;
        } else {
            zeros_ = 0;
        }
        return sum;
    }

private:
    std::vector<double> squares_;  // oldest at next_
    std::size_t next_ = 0;
    double sum_;
    std::uint64_t zeros_;
};

class RunningWindowSum {
public:
    explicit RunningWindowSum(std::uint64_t length) : sum_(length) {}

    // Appends x, drops the oldest value beyond the length; returns the sum.
    double push(double x) noexcept {
        sum_.push(x);
        run_.push(x);
        return sum();
    }

    // Whether the window holds values, all equal (a NaN equals none, and a
    // window holding one reads NaN either way).
    bool flat() const noexcept { return run_.covers(len()) && len() != 0; }
    // The mean of the values held: the value itself where they are all equal.
    double mean() const noexcept { return flat() ? run_.last() : sum_.sum() / to_f64(len()); }

    double clamp_at_zero() noexcept { return sum_.clamp_at_zero(); }

    // For a batch form that knows a stretch of values to hold none equal to
    // the one before it: push and clamp_at_zero without counting the run,
    // whose window then reads flat only at a length of 1 or less...
    double push_moving_clamped(double x) noexcept {
        sum_.push(x);
        return sum_.clamp_at_zero();
    }
    // ...and, after the stretch, its last value x: the run as push counts it.
    void moved_to(double x) noexcept { run_.restart(x); }
    // The value pushed last (NaN before any).
    double last() const noexcept { return run_.last(); }

    double sum() const noexcept { return flat() ? run_.last() * to_f64(len()) : sum_.sum(); }
    std::uint64_t len() const noexcept { return sum_.len(); }

private:
    PlainWindowSum sum_;
    EqualRun run_;  // of the values pushed
};

}  // namespace lumenfold::core
