// What the Windows tests add to the host library (host/): plug-ins found beside the test
// program, pumped and pumping host windows, hang guards and resource counts; with the
// request texts, the wait and the hang watch of tests/support.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

#include "host/field_record.h"
#include "host/plugin_library.h"
#include "host/recording_window.h"
#include "platform/kernel_handle.h"
#include "tests/support/hang_watch.h"
#include "tests/support/request_text.h"
#include "tests/support/wait_until.h"

namespace testhost {

using Text = std::u16string;
using host::encodeFields;
using host::ReceivedMessage;
// Shared with the native tests (tests/support): request texts, and a wait without pumping.
using testsupport::request;
using testsupport::waitUntil;

// Decodes a well-formed record; throws std::runtime_error on anything else, so that a
// result the test expected to read fails the case that read it.
std::vector<Text> decodeFields(const Text& record);
std::string narrow(const Text& text);  // ASCII view for assertions and messages
Text widen(const std::string& text);

// The folder of the running test program, where the DLLs under test are built.
std::wstring programFolder();

// A plug-in DLL of the test program's folder, loaded by its file name.
class PluginLibrary : public host::PluginLibrary {
public:
    explicit PluginLibrary(const wchar_t* fileName) : host::PluginLibrary(programFolder() + fileName) {}
};

// A recording window on the calling thread, which the test pumps while it waits.
class RecordingWindow : public host::RecordingWindow {
public:
    // Runs this thread's message loop for `milliseconds`.
    void pumpFor(DWORD milliseconds);
    // Runs it until `done` holds or `timeoutMs` has passed; returns whether it held.
    bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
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

// Ends the process if the guarded scope outlives `timeoutMs`, saying which scope did not
// return: an export, say, or a load or free behind the loader lock.
class HangGuard {
public:
    explicit HangGuard(const std::string& what, DWORD timeoutMs = 30000)
        : watch_(what + " did not return within " + std::to_string(timeoutMs) + " ms", timeoutMs)
    {
    }

private:
    testsupport::HangWatch watch_;
};

// The process's current number of threads and of open handles.
DWORD processThreadCount();
DWORD processHandleCount();
// How many thread-local storage slots the process has free (TlsAlloc's, of which there are
// 1088): a DLL that takes one for each time it is loaded runs the host out of them.
DWORD freeThreadLocalSlots();
// Waits until both counts are back at (or below) the given ones; returns whether they are.
bool countsSettle(DWORD threads, DWORD handles, DWORD timeoutMs = 5000);

}  // namespace testhost
