// The poll's periodic timer on the host window: what an instance asks of the window system
// when it starts, stops or changes its period. Each tick of the system's timer runs on the
// window's own thread, from its message loop, and reaches the live instance.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

class PollTimer {
public:
    // Asks for a periodic timer of `periodMs` on `window`, with an event id of this module's
    // own (the host's window has timers of the host's and of other plug-ins). Returns what
    // the platform returned, 0 when it refused; with a window it serves only as "running"
    // (see cancel).
    virtual std::uint32_t request(WindowHandle window, std::int32_t periodMs) = 0;

    // Cancels the timer that request made on `window` and that returned `requested`: by the
    // module's event id on a window, by the returned identifier without one.
    virtual void cancel(WindowHandle window, std::uint32_t requested) = 0;

protected:
    // Never destroyed through this interface: the system's timer lives as long as the library
    // and needs no teardown.
    ~PollTimer() = default;
};

// The window system's timer: SetTimer and KillTimer on Windows, whose ticks run the live
// instance's poll; natively a timer that is granted and never ticks.
PollTimer& systemPollTimer();
