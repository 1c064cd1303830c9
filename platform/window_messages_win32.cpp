#include "platform/window_messages.h"

#include <windows.h>

namespace {
COPYDATASTRUCT copyData(const char16_t* text, int length)
{
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(length) * sizeof(char16_t);
    data.lpData = const_cast<char16_t*>(text);
    return data;
}
}

bool sendCopyData(WindowHandle window, const char16_t* text, int length)
{
    if (window == 0)
        return false;
    COPYDATASTRUCT data = copyData(text, length);
    SetLastError(ERROR_SUCCESS);
    SendMessageA(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return GetLastError() == ERROR_SUCCESS;
}

BoundedSend sendCopyDataWithin(WindowHandle window, const char16_t* text, int length, unsigned timeoutMs)
{
    if (window == 0)
        return BoundedSend::Failed;
    COPYDATASTRUCT data = copyData(text, length);
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutA(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_NORMAL, timeoutMs, &answer) != 0)
        return BoundedSend::Delivered;
    // A window that handles the message and answers 0 is not a time-out: the system then
    // leaves the last error alone.
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS)
        return BoundedSend::Delivered;
    return error == ERROR_TIMEOUT ? BoundedSend::TimedOut : BoundedSend::Failed;
}
