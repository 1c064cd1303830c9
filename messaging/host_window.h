// The host window value: the handle the host passes with Plugin_Window, 0 until then.
// Target of every event and owner of the poll timer. A single aligned 32-bit word, written
// by Set and read without a lock by whoever posts.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

std::int32_t hostWindowValue();
void setHostWindowValue(std::int32_t value);

// The value as a window handle: sign-extended, as Windows widens 32-bit handles.
inline WindowHandle hostWindow() { return static_cast<WindowHandle>(hostWindowValue()); }
