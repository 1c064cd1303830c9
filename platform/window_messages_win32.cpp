#include "platform/window_messages.h"

#include <windows.h>

#include <cstddef>

static_assert(sizeof(CopyDataRecord) == sizeof(COPYDATASTRUCT) &&
                  offsetof(CopyDataRecord, data) == offsetof(COPYDATASTRUCT, dwData) &&
                  offsetof(CopyDataRecord, bytes) == offsetof(COPYDATASTRUCT, cbData) &&
                  offsetof(CopyDataRecord, units) == offsetof(COPYDATASTRUCT, lpData),
              "CopyDataRecord must be laid out as COPYDATASTRUCT");

namespace {
LPARAM copyData(const char16_t* text, int length, CopyDataRecord& record)
{
    record.data = 0;
    record.bytes = static_cast<std::uint32_t>(length) * sizeof(char16_t);
    record.units = text;
    return reinterpret_cast<LPARAM>(&record);
}
}

bool sendCopyData(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record)
{
    if (window == 0)
        return false;
    const LPARAM data = copyData(text, length, record);
    SetLastError(ERROR_SUCCESS);
    SendMessageA(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, data);
    return GetLastError() == ERROR_SUCCESS;
}

BoundedSend sendCopyDataWithin(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record,
                               unsigned timeoutMs)
{
    if (window == 0)
        return BoundedSend::Failed;
    const LPARAM data = copyData(text, length, record);
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutA(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, data, SMTO_NORMAL, timeoutMs, &answer) != 0)
        return BoundedSend::Delivered;
    // A window that handles the message and answers 0 is not a time-out: the system then
    // leaves the last error alone.
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS)
        return BoundedSend::Delivered;
    return error == ERROR_TIMEOUT ? BoundedSend::TimedOut : BoundedSend::Failed;
}
