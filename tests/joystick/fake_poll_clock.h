// A clock for the poll that moves only when the test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "joystick/poll_clock.h"

class FakePollClock final : public PollClock {
public:
    std::uint64_t nowMs() override { return now.load(); }

    std::atomic<std::uint64_t> now{0};
};
