#include "platform/window_messages.h"

#include <windows.h>

#include <cstddef>

static_assert(kSendTimedOutError == ERROR_TIMEOUT, "the time-out's error code");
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

// The sender's sends wait for the window as long as it takes: the unload, not a time-out,
// decides when a window that does not answer is given up on. This bound only gives the call
// a success flag of its own (a plain SendMessage returns the window's answer, which cannot
// tell a message handled from one lost to a thread that exited).
constexpr UINT kUnboundedSendMs = 0x7FFFFFFF;

BoundedSend sendCopyDataFor(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record,
                            UINT timeoutMs, UINT letIn)
{
    if (window == 0)
        return BoundedSend::Failed;
    const LPARAM data = copyData(text, length, record);
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    const bool succeeded = SendMessageTimeoutA(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, data,
                                               letIn | SMTO_ERRORONEXIT, timeoutMs, &answer) != 0;
    return boundedSendResult(succeeded, GetLastError());
}
}  // namespace

bool sendCopyData(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record)
{
    return sendCopyDataFor(window, text, length, record, kUnboundedSendMs, SMTO_NORMAL) == BoundedSend::Delivered;
}

BoundedSend sendCopyDataWithin(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record,
                               unsigned timeoutMs)
{
    return sendCopyDataFor(window, text, length, record, timeoutMs, SMTO_BLOCK);
}
