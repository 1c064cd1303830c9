// Finding the trace viewer, the separate program that shows the library's trace lines: a
// top-level window of its classes with its marker child, looked up anew for every line.
#pragma once

#include "platform/window_handle.h"

// The running trace viewer's top-level window; 0 for none. Never the host window.
WindowHandle FindTraceViewer();
