// What the Windows tests need to play the host: load a plug-in DLL and call its exports,
// build request texts, and own a host window that records every WM_COPYDATA it receives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>
#include <oleauto.h>

namespace testhost {

using Text = std::u16string;

// A field record of `fields`, as the plug-in reads and writes them.
Text encodeFields(const std::vector<Text>& fields);
// Decodes a well-formed record; throws std::runtime_error on anything else.
std::vector<Text> decodeFields(const Text& record);
// alias "." command "," record(reply, name1, value1, ...).
Text request(const Text& alias, const Text& command, const Text& reply = u"",
             const std::vector<std::pair<Text, Text>>& arguments = {});
std::string narrow(const Text& text);  // ASCII view for assertions and messages
Text widen(const std::string& text);

// A loaded plug-in DLL. Frees it on destruction unless freed already.
class PluginLibrary {
public:
    explicit PluginLibrary(const wchar_t* fileName);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    HMODULE module() const { return module_; }
    void free();

    template <typename Function>
    Function proc(const char* name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    std::int32_t onLoad(const wchar_t* alias);
    std::int32_t onUnload(const wchar_t* alias);
    std::int32_t set(const wchar_t* key, const wchar_t* value);
    std::int32_t set(const wchar_t* key, const Text& value);
    // Get into a fresh variable; `text` receives the string.
    std::int32_t get(const wchar_t* key, Text& text);
    std::int32_t dispatch(const Text& request);
    // DispatchSync with a variable that starts as `initial` (null when empty optional).
    std::int32_t dispatchSync(const Text& request, Text& result);
    // Raw forms for hostile input: the request may be null, the result location too.
    std::int32_t dispatchRaw(BSTR request);
    std::int32_t dispatchSyncRaw(BSTR request, BSTR* result);
    std::int32_t getRaw(const wchar_t* key, BSTR* value);

    // Sets Plugin_Window to `window`.
    void useWindow(HWND window);

private:
    HMODULE module_;
};

// The folder of the running test program, where the DLLs under test are built.
std::wstring programFolder();

struct ReceivedMessage {
    std::string kind;          // "event", "trace" or "unknown:<tag>"
    std::vector<Text> fields;  // the decoded record
    DWORD byteCount = 0;       // cbData
    ULONG_PTR dwData = 0;
    DWORD threadId = 0;        // the thread that handled it
};

// A window that records every WM_COPYDATA. A message-only window unless a class name is
// given (top-level windows need a display).
class RecordingWindow {
public:
    RecordingWindow();
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND handle() const { return handle_; }
    // Runs this thread's message loop for `milliseconds`.
    void pumpFor(DWORD milliseconds);
    // Runs it until `done` holds or `timeoutMs` has passed; returns whether it held.
    bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
    std::vector<ReceivedMessage> received() const;
    std::size_t receivedCount() const;
    void clear();
    // Called for each message while it is handled (the sender waits meanwhile).
    std::function<void(const ReceivedMessage&)> onMessage;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND handle_;
    mutable std::mutex mutex_;
    std::vector<ReceivedMessage> received_;
};

// A recording window owned by a thread of its own that pumps until destroyed, like a host
// whose window thread is not the one calling the exports.
class PumpingWindow {
public:
    PumpingWindow();
    ~PumpingWindow();
    HWND handle() const { return handle_; }
    DWORD threadId() const { return threadId_; }
    RecordingWindow& window() { return *window_; }
    // Waits (without pumping this thread) until `count` messages have arrived.
    bool waitForCount(std::size_t count, DWORD timeoutMs = 10000);

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<RecordingWindow*> windowReady_{nullptr};
    RecordingWindow* window_ = nullptr;
    HWND handle_ = nullptr;
    DWORD threadId_ = 0;
};

// Runs this thread's message loop until `done` holds or `timeoutMs` has passed; returns
// whether it held.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);

// Ends the process if the guarded scope outlives `timeoutMs`, saying which scope: a hang
// (in an export, or in the loader behind a held lock) would otherwise hold the whole test
// program until its outer time-out, with no word on which case hung.
class HangGuard {
public:
    explicit HangGuard(std::string what, DWORD timeoutMs = 30000);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    HANDLE done_;
    std::thread watcher_;
};

// The process's current number of threads and of open handles.
DWORD processThreadCount();
DWORD processHandleCount();
// Waits until both counts are back at (or below) the given ones; returns whether they are.
bool countsSettle(DWORD threads, DWORD handles, DWORD timeoutMs = 5000);

}  // namespace testhost
