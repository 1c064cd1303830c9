/*
 * Drives plug-in tests: it builds request texts, runs message loops and measures the process so
 * that leaks and hangs show. The waiting functions share one pattern, a condition checked again
 * and again against a tick-count limit, and differ in whether the calling thread dispatches
 * messages meanwhile. PumpingWindow moves the window and its loop to a second thread, and its
 * constructor returns only once that window exists. Each HangGuard registers with a single
 * HangWatch, whose detached thread shares a mutex-protected list with the guards and kills the
 * process when a deadline passes.
 */
#include "tests/windows/plugin_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <tlhelp32.h>

namespace testhost {

std::vector<Text> decodeFields(const Text& record)
{
    std::optional<std::vector<Text>> fields = host::decodeFields(record);
    if (!fields)
        throw std::runtime_error("not a field record: " + narrow(record));
    return std::move(*fields);
}

Text request(const Text& alias, const Text& command, const Text& reply,
             const std::vector<std::pair<Text, Text>>& arguments)
{
    std::vector<Text> fields{reply};
    for (const auto& [name, value] : arguments) {
        fields.push_back(name);
        fields.push_back(value);
    }
    return alias + u"." + command + u"," + encodeFields(fields);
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

Text widen(const std::string& text) { return Text(text.begin(), text.end()); }

std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // The separator is kept so that a file name can be appended directly.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

void RecordingWindow::pumpFor(DWORD milliseconds)
{
    // The condition never holds, so only the time limit ends the loop.
    pumpUntil([] { return false; }, milliseconds);
}

bool RecordingWindow::pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return testhost::pumpUntil(done, timeoutMs);
}

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, or 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Checked after the queue is drained, so even a zero limit dispatches what is pending and
        // tests the condition once.
        if (done())
            return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        // Sleeps 5 ms at most, because the condition may depend on another thread that posts no
        // message here. With a limit of 100 and 98 elapsed it sleeps 2. The return above keeps the
        // subtraction from going below zero.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeoutMs - elapsed, 5), QS_ALLINPUT);
    }
}

PumpingWindow::PumpingWindow()
{
    // Started in the body, when the members declared after thread_ are already initialised. The
    // window lives on this thread's stack, and threadId_ is written before windowReady_ is stored,
    // so whoever sees the pointer also sees the id.
    thread_ = std::thread([this] {
        RecordingWindow window;
        threadId_ = GetCurrentThreadId();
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
    // Must precede the join, or the loop would never end. The window is then destroyed on the
    // thread that created it, as Windows requires, and references from window() end with it.
    stop_.store(true);
    thread_.join();
}

bool PumpingWindow::waitForCount(std::size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (window_->receivedCount() < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

DWORD processThreadCount()
{
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check below.
    const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    const DWORD process = GetCurrentProcessId();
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

// A header followed by `count` entries; the array length of 1 only marks where they begin.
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
    // The needed size can grow between calls, so the buffer doubles, from 1 MiB to 2 and on, until
    // the list fits.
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

DWORD freeThreadLocalSlots()
{
    // Takes slots until none is left, counts them and gives them all back. Meanwhile a TlsAlloc on
    // another thread would fail.
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(slot);
    for (DWORD slot : taken)
        TlsFree(slot);
    return static_cast<DWORD>(taken.size());
}

bool countsSettle(DWORD threads, DWORD handles, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Both must hold in the same pass. Lower counts pass too, since a thread or handle counted
        // in the baseline may have gone since.
        if (processThreadCount() <= threads && processHandleCount() <= handles)
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(10);
    }
}

namespace {

// The program's one watch over its guarded scopes: each armed guard has a deadline, and the
// watch ends the process, naming the scope, when the earliest passes while still armed.
class HangWatch {
public:
    static HangWatch& get()
    {
        // Never destroyed: a guard may still disarm while the program's statics go.
        static HangWatch* watch = new HangWatch;
        return *watch;
    }

    std::uint64_t arm(std::string what, DWORD timeoutMs)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const std::uint64_t ticket = ++lastTicket_;
        armed_.push_back({ticket, GetTickCount64() + timeoutMs, timeoutMs, std::move(what)});
        // Wakes the watch because the new deadline may be earlier than the one it sleeps towards,
        // such as a 5 s guard armed inside a 30 s one.
        changed_.notify_one();
        return ticket;
    }

    void disarm(std::uint64_t ticket)
    {
        // No wake-up is needed: the watch at worst wakes at the removed deadline, searches the
        // list again and goes back to sleep.
        std::lock_guard<std::mutex> hold(mutex_);
        armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return a.ticket == ticket; }),
                     armed_.end());
    }

private:
    struct Armed {
        std::uint64_t ticket;
        ULONGLONG deadline;
        DWORD timeoutMs;
        std::string what;
    };

    HangWatch()
    {
        // Detaching is sound because the object is never destroyed, so `this` outlives the
        // thread's use of it.
        std::thread([this] { watch(); }).detach();
    }

    [[noreturn]] void watch()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            if (armed_.empty()) {
                changed_.wait(hold);
                continue;
            }
            // The iterator holds only while the mutex does. Both waits release it, so each is
            // followed by a fresh search.
            const auto earliest = std::min_element(
                armed_.begin(), armed_.end(), [](const Armed& a, const Armed& b) { return a.deadline < b.deadline; });
            const ULONGLONG now = GetTickCount64();
            if (now < earliest->deadline) {
                changed_.wait_for(hold, std::chrono::milliseconds(earliest->deadline - now));
                continue;
            }
            std::fprintf(stderr, "HANG: %s did not return within %lu ms\n", earliest->what.c_str(),
                         static_cast<unsigned long>(earliest->timeoutMs));
            // TerminateProcess flushes no C runtime buffers. It also runs no DLL detach code or
            // static destructors, which could block on the very lock that caused the hang.
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Armed> armed_;
    std::uint64_t lastTicket_ = 0;
};

}  // namespace

HangGuard::HangGuard(std::string what, DWORD timeoutMs) : ticket_(HangWatch::get().arm(std::move(what), timeoutMs)) {}

// Runs on early exits too, so a failed ASSERT that returns from the scope leaves no armed deadline
// behind.
HangGuard::~HangGuard() { HangWatch::get().disarm(ticket_); }

}  // namespace testhost
