#include "joystick/poll_timer.h"

#include <windows.h>

#include "joystick/plugin_instance.h"

namespace {
void CALLBACK PollTimerProc(HWND, UINT, UINT_PTR, DWORD) { pollActiveInstance(); }

// A window's timer is its (window, event id) pair, and the host window has timers of its own
// and of other plug-ins: id 0, or any small number, would replace one of theirs, and
// KillTimer would end it. An address inside this module is an id nobody else in the process
// can hold while the module is loaded.
UINT_PTR pollTimerId() { return reinterpret_cast<UINT_PTR>(&PollTimerProc); }

class WindowTimer final : public PollTimer {
public:
    std::uint32_t request(WindowHandle window, std::int32_t periodMs) override
    {
        const UINT_PTR made = SetTimer(reinterpret_cast<HWND>(window), window != 0 ? pollTimerId() : 0,
                                       static_cast<UINT>(periodMs), PollTimerProc);
        // With a window the value only says "granted"; its low half alone could be 0.
        if (window != 0)
            return made != 0 ? 1 : 0;
        return static_cast<std::uint32_t>(made);
    }
    void cancel(WindowHandle window, std::uint32_t requested) override
    {
        KillTimer(reinterpret_cast<HWND>(window), window != 0 ? pollTimerId() : requested);
    }
    std::uint64_t nowMs() override { return GetTickCount64(); }
};
}

PollTimer& systemPollTimer()
{
    static WindowTimer timer;
    return timer;
}
