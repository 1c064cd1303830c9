#include "platform/window_messages.h"

#include <windows.h>

bool sendCopyData(WindowHandle window, const char16_t* text, int length)
{
    if (window == 0)
        return false;
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(length) * sizeof(char16_t);
    data.lpData = const_cast<char16_t*>(text);
    SetLastError(ERROR_SUCCESS);
    SendMessageA(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return GetLastError() == ERROR_SUCCESS;
}
