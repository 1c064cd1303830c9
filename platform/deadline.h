// A bound on a whole series of waits: each wait asks how much of it is left, so that the
// series together never takes longer than the bound, however the waits split it.
#pragma once

#include <chrono>

class Deadline {
public:
    explicit Deadline(unsigned limitMs) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs)) {}

    // Rounded up, so that a wait for what is left never ends before the deadline: 0 only
    // once it has passed.
    unsigned remainingMs() const
    {
        const auto left = end_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return 0;
        return static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    bool passed() const { return std::chrono::steady_clock::now() >= end_; }

private:
    std::chrono::steady_clock::time_point end_;
};
