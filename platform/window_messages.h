// Delivery of one message text to a window as WM_COPYDATA: dwData 0, cbData twice the
// number of UTF-16 units (no terminator counted), lpData the units. Returns when the
// window has handled it; the text must stay valid until then.
#pragma once

#include "platform/window_handle.h"

// False when there is no such window (window 0 included) or it could not be reached.
// Natively only a stand-in window (below) can be reached.
bool sendCopyData(WindowHandle window, const char16_t* text, int length);

enum class BoundedSend { Delivered, Failed, TimedOut };

// The same, waiting at most `timeoutMs` for a window of another thread (one of the calling
// thread's own windows is called directly, whatever the bound). After TimedOut the
// receiver may still be reading the text, or read it later: the caller must keep it.
BoundedSend sendCopyDataWithin(WindowHandle window, const char16_t* text, int length, unsigned timeoutMs);

#ifndef _WIN32
#include <functional>
#include <string>

// Natively there are no windows: a test stands one in for a window handle value, and
// sendCopyData hands it each text whole, as a window procedure would read it from the
// message. An empty receiver takes the stand-in away.
void standInWindow(WindowHandle window, std::function<void(const std::u16string& text)> receiver);
#endif
