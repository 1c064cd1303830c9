// The stand-in host's window: the host library's recording window, here printing every
// WM_COPYDATA as it arrives instead of keeping it, and counting the poll timer's ticks.
#pragma once

#include <cstdint>
#include <functional>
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
    // Called as the loop starts, after each message it dispatches and at least every
    // kTurnMs while it waits: for what changes without a message (the pads' motors).
    void onTurn(std::function<void()> turn) { turn_ = std::move(turn); }

private:
    static constexpr DWORD kTurnMs = 10;
    void countTick(const MSG& message);
    void turn() const;
    // Waits for a message, for `milliseconds` at most and, with a turn to take, kTurnMs.
    void waitForMessage(DWORD milliseconds) const;

    host::RecordingWindow window_;
    std::uint64_t ticks_ = 0;
    std::function<void()> turn_;
};

// Prints one received message: its kind from the tag, then the record's fields.
void printMessage(const host::ReceivedMessage& message);
// What printMessage prints, line by line, without the line ends.
std::vector<std::string> messageLines(const host::ReceivedMessage& message);

std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);
