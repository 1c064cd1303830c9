// The poll's periodic timer on the host window. Each tick runs PollTimerProc on the
// window's own thread, from its message loop.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

// Asks for a periodic timer of `periodMs` on `window` with event id 0. Returns what the
// platform returned, 0 when it refused. With a window, that value is not the timer's
// identifier (the event id 0 is), so it serves only as "running"; see cancelPollTimer.
std::uint32_t requestPollTimer(WindowHandle window, std::int32_t periodMs);

// Cancels the timer that requestPollTimer made on `window` and that returned `requested`:
// by its event id 0 on a window, by the returned identifier without one.
void cancelPollTimer(WindowHandle window, std::uint32_t requested);
