// The stand-in host's window: a message-only window (no display needed) that prints every
// WM_COPYDATA it receives, decoded, and counts the poll timer's ticks.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

class HostWindow {
public:
    // `label` prefixes each printed line ("" for the host window, "viewer" for the trace
    // viewer); a top-level window is made when `topLevelClass` is given (needs a display).
    explicit HostWindow(const char* topLevelClass = nullptr);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return handle_; }
    std::uint64_t received() const { return received_; }
    std::uint64_t ticks() const { return ticks_; }

    // Runs the thread's message loop: for `milliseconds`, or until `ticks` more timer
    // ticks of this window have been dispatched (or `milliseconds` ran out).
    static void pumpFor(DWORD milliseconds);
    bool pumpTicks(std::uint64_t ticks, DWORD limitMs);

    static void countTick(const MSG& message);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND handle_ = nullptr;
    std::uint64_t received_ = 0;
    std::uint64_t ticks_ = 0;
};

// Prints one received message text: its kind from the tag, then the record's fields.
void printMessage(const char16_t* text, std::size_t units, DWORD byteCount);

std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);
