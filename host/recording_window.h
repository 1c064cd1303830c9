// RecordingWindow: a host window that takes every WM_COPYDATA the plug-in sends it and
// records it decoded: the kind from the tag, the record's fields, and how it arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "host/slim_lock.h"

namespace host {

struct ReceivedMessage {
    std::string kind;                    // "event", "trace" or "unknown:<tag>"
    std::u16string tag;                  // the first 32 units
    bool wellFormed = false;             // a whole tag, then a record that decodes
    std::vector<std::u16string> fields;  // the decoded record (empty when not well formed)
    DWORD byteCount = 0;                 // cbData
    ULONG_PTR dwData = 0;
    DWORD threadId = 0;  // the thread that handled it
};

class RecordingWindow {
public:
    // A message-only window (no display needed), or a top-level window of the class
    // `topLevelClass` (needs a display), as a trace viewer is found by its class.
    explicit RecordingWindow(const wchar_t* topLevelClass = nullptr);
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND handle() const { return handle_; }
    std::vector<ReceivedMessage> received() const;
    // Messages recorded since the last clear().
    std::size_t receivedCount() const;
    // Messages handled since the window was made, recorded or not.
    std::uint64_t handledCount() const;
    void clear();
    // A host that only watches the messages (joyhost prints each as it arrives) keeps none,
    // so a long session does not grow; the counts go on.
    void keepMessages(bool keep);

    // Called for each message while it is handled, on the window's thread (the sender
    // waits meanwhile), before it is recorded.
    std::function<void(const ReceivedMessage&)> onMessage;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void record(ReceivedMessage message);

    HWND handle_ = nullptr;
    mutable SlimLock mutex_;
    std::vector<ReceivedMessage> received_;
    std::uint64_t handled_ = 0;
    bool keep_ = true;
};

// The message as the window records it, from the units and byte count of its data.
ReceivedMessage decodeMessage(const char16_t* text, DWORD byteCount);

}  // namespace host
