// The stand-in host's window: the host library's recording window, here printing every
// WM_COPYDATA as it arrives instead of keeping it, and counting the poll timer's ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "host/recording_window.h"

class HostWindow {
public:
    // A message-only window: no display needed.
    HostWindow();

    HWND handle() const { return window_.handle(); }
    std::uint64_t received() const { return window_.handledCount(); }

    // Runs the thread's message loop: for `milliseconds`, or until `ticks` more timer
    // ticks of this window have been dispatched (or `limitMs` ran out).
    void pumpFor(DWORD milliseconds);
    bool pumpTicks(std::uint64_t ticks, DWORD limitMs);

private:
    void countTick(const MSG& message);

    host::RecordingWindow window_;
    std::uint64_t ticks_ = 0;
};

// Prints one received message: its kind from the tag, then the record's fields.
void printMessage(const host::ReceivedMessage& message);
// What printMessage prints, line by line, without the line ends.
std::vector<std::string> messageLines(const host::ReceivedMessage& message);

std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);
