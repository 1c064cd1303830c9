#include "joystick/poll_timer.h"

#include <windows.h>

#include "joystick/plugin_instance.h"

namespace {
void CALLBACK PollTimerProc(HWND, UINT, UINT_PTR, DWORD) { pollActiveInstance(); }

class WindowTimer final : public PollTimer {
public:
    std::uint32_t request(WindowHandle window, std::int32_t periodMs) override
    {
        return static_cast<std::uint32_t>(
            SetTimer(reinterpret_cast<HWND>(window), 0, static_cast<UINT>(periodMs), PollTimerProc));
    }
    void cancel(WindowHandle window, std::uint32_t requested) override
    {
        KillTimer(reinterpret_cast<HWND>(window), window != 0 ? 0 : requested);
    }
    std::uint64_t nowMs() override { return GetTickCount64(); }
};
}

PollTimer& systemPollTimer()
{
    static WindowTimer timer;
    return timer;
}
