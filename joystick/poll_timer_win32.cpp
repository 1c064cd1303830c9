#include "joystick/poll_timer.h"

#include <windows.h>

#include "joystick/plugin_instance.h"

namespace {
void CALLBACK PollTimerProc(HWND, UINT, UINT_PTR, DWORD) { pollActiveInstance(); }
}

std::uint32_t requestPollTimer(WindowHandle window, std::int32_t periodMs)
{
    return static_cast<std::uint32_t>(SetTimer(reinterpret_cast<HWND>(window), 0, static_cast<UINT>(periodMs), PollTimerProc));
}

void cancelPollTimer(WindowHandle window, std::uint32_t requested)
{
    KillTimer(reinterpret_cast<HWND>(window), window != 0 ? 0 : requested);
}
