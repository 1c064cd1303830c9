#include "joystick/poll_timer.h"

#include <windows.h>

#include "joystick/plugin_instance.h"
#include "platform/timer_proc_gate.h"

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
        const HWND hwnd = reinterpret_cast<HWND>(window);
        const DWORD windowThread = window != 0 ? GetWindowThreadProcessId(hwnd, nullptr) : GetCurrentThreadId();
        // The system calls a timer's procedure from a message its window's thread took off
        // its queue, perhaps after the library is gone: the gate is what it calls.
        const auto procedure = reinterpret_cast<TIMERPROC>(
            gatedTimerProc(reinterpret_cast<void*>(&PollTimerProc), static_cast<std::uint32_t>(windowThread)));
        const UINT_PTR made = SetTimer(hwnd, window != 0 ? pollTimerId() : 0, static_cast<UINT>(periodMs), procedure);
        // With a window the value only says "granted"; its low half alone could be 0.
        if (window != 0)
            return made != 0 ? 1 : 0;
        return static_cast<std::uint32_t>(made);
    }
    void cancel(WindowHandle window, std::uint32_t requested) override
    {
        KillTimer(reinterpret_cast<HWND>(window), window != 0 ? pollTimerId() : requested);
    }
};
}

PollTimer& systemPollTimer()
{
    static WindowTimer timer;
    return timer;
}
