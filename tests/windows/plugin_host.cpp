// The Windows tests' host-side helpers: records read strictly, ASCII views, the program's
// folder, pumping windows and the process's counts of threads, handles and slots.
#include "tests/windows/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <tlhelp32.h>

namespace testhost {

// Turns the empty optional that host::decodeFields gives for a malformed record into an exception,
// so a caller can't mistake bad input for a record without fields.
std::vector<Text> decodeFields(const Text& record)
{
    std::optional<std::vector<Text>> fields = host::decodeFields(record);
    if (!fields)
        throw std::runtime_error("not a field record: " + narrow(record));
    return std::move(*fields);
}

std::string narrow(const Text& text)
{
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F)
            out += static_cast<char>(unit);
        else {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    return out;
}

// Converts char by char without decoding, so the input must be ASCII.
Text widen(const std::string& text) { return Text(text.begin(), text.end()); }

std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the trailing separator, so callers append a file name directly.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

void RecordingWindow::pumpFor(DWORD milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

bool RecordingWindow::pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return testhost::pumpUntil(done, timeoutMs);
}

// Pumps the calling thread's own queue. The queue is emptied before `done` is asked, and `done`
// before the clock, so even a timeout of 0 gives one full pass and one check.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        // Unsigned subtraction stays right when the tick count wraps past zero.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        // Sleeps 5 ms at most, because `done` may depend on something another thread changes
        // without posting a message here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeoutMs - elapsed, 5), QS_ALLINPUT);
    }
}

PumpingWindow::PumpingWindow()
{
    // The window is created on the thread that pumps it, since Windows delivers a window's
    // messages to the thread that created it.
    thread_ = std::thread([this] {
        RecordingWindow window;
        threadId_ = GetCurrentThreadId();
        // Published last: once the constructor sees the pointer, threadId_ is already written. The
        // window lives on this thread's stack, so the pointer holds until stop_ ends the loop.
        windowReady_.store(&window);
        while (!stop_.load())
            window.pumpFor(5);
    });
    while (windowReady_.load() == nullptr)
        Sleep(1);
    window_ = windowReady_.load();
    handle_ = window_->handle();
}

PumpingWindow::~PumpingWindow()
{
    stop_.store(true);
    thread_.join();
}

bool PumpingWindow::waitForCount(std::size_t count, DWORD timeoutMs)
{
    // Only waits; the messages are handled by the window's own thread meanwhile.
    return waitUntil([&] { return window_->receivedCount() >= count; }, timeoutMs);
}

DWORD processThreadCount()
{
    const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    const DWORD process = GetCurrentProcessId();
    // A thread snapshot covers the whole system, whatever process id is passed, hence the filter
    // by owner.
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == process)
            ++count;
    return count;
}

namespace {
// SystemHandleInformation and its records, as ntdll returns them.
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ACCESS_MASK access;
};

// The head of a variable-length block: `count` tells how many entries really follow.
struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
}

// GetProcessHandleCount always reports 0 under Wine 8, so handles are counted in the
// system's handle list, which Wine fills from its server.
DWORD processHandleCount()
{
    static const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<char> buffer(1 << 20);
    LONG status;
    // The needed size isn't known beforehand and may grow between calls, so the buffer doubles
    // from 1 MiB until the list fits.
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    const DWORD self = GetCurrentProcessId();
    DWORD count = 0;
    for (ULONG i = 0; i < list->count; ++i)
        if (list->entries[i].ownerProcessId == self)
            ++count;
    return count;
}

// Counts by taking slots until none is left, then gives them all back. Meanwhile a TlsAlloc on
// another thread would fail.
DWORD freeThreadLocalSlots()
{
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(slot);
    for (DWORD slot : taken)
        TlsFree(slot);
    return static_cast<DWORD>(taken.size());
}

// Succeeds once both counts are at or below their limits in the same pass; lower counts pass too.
bool countsSettle(DWORD threads, DWORD handles, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (processThreadCount() <= threads && processHandleCount() <= handles)
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(10);
    }
}

}  // namespace testhost
