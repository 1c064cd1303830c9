// Delivery of one message text to a window as WM_COPYDATA: dwData 0, cbData twice the
// number of UTF-16 units (no terminator counted), lpData the units. Returns when the
// window has handled it; the text must stay valid until then.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

// What the message's parameter points to, laid out as the system's COPYDATASTRUCT. The
// receiver reads it (and the text) in place for as long as it handles the message, so it
// lives with the caller's message rather than on the sending thread's stack: a send that is
// given up on, or a sending thread that is ended, leaves both readable.
struct CopyDataRecord {
    std::uintptr_t data = 0;
    std::uint32_t bytes = 0;
    const void* units = nullptr;
};

// False when there is no such window (window 0 included), it could not be reached, or its
// thread ended before it handled the message: true only for a message handled. Natively only a stand-in window (below)
// can be reached. `record` is filled in and must stay valid as long as the text.
bool sendCopyData(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record);

enum class BoundedSend { Delivered, Failed, TimedOut };

// What a bounded send's own result says, as the system defines it: its success flag, and
// the last error only once that flag is 0 (the window's answer is elsewhere and says
// nothing). 0 is a failure whatever the last error, ERROR_SUCCESS included; only
// ERROR_TIMEOUT leaves the message to the window, which may still read it.
constexpr std::uint32_t kSendTimedOutError = 1460;  // ERROR_TIMEOUT
BoundedSend boundedSendResult(bool succeeded, std::uint32_t lastError);

// The same, waiting at most `timeoutMs` for a window of another thread (one of the calling
// thread's own windows is called directly, whatever the bound), and letting no message sent
// to the calling thread in meanwhile: it serves the unload, under the loader lock, where a
// handler of someone else's could wait for what needs that lock. After TimedOut the
// receiver may still be reading the text, or read it later: the caller must keep it. Failed
// covers every other failure, a receiving thread that exits included.
BoundedSend sendCopyDataWithin(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record,
                               unsigned timeoutMs);

#ifndef _WIN32
#include <functional>
#include <string>

// Natively there are no windows: a test stands one in for a window handle value, and
// sendCopyData hands it each text whole, as a window procedure would read it from the
// message. An empty receiver takes the stand-in away.
void standInWindow(WindowHandle window, std::function<void(const std::u16string& text)> receiver);
#endif
