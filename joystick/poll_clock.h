// The monotonic clock the poll keeps its time by, in milliseconds (how long a joystick's
// reads have been failing, say): apart from the timer, so that a test moves time by a clock
// of its own.
#pragma once

#include <cstdint>

class PollClock {
public:
    // Callable from any thread.
    virtual std::uint64_t nowMs() = 0;

protected:
    // Never destroyed through this interface: the system's clock lives as long as the library.
    ~PollClock() = default;
};

// The system's monotonic clock.
PollClock& systemPollClock();
