// What the process writes to the system's debug output, seen as a debugger would see it:
// the library reports there what it lives with but cannot tell the host through an export,
// such as messages that an unload gave up on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_handle.h"

namespace testhost {

// Records every debug output line while it lives, from any thread, without a lock: a line may
// come from a thread that the library ends a moment later. One recorder at a time.
class DebugOutputRecorder {
public:
    DebugOutputRecorder();
    ~DebugOutputRecorder();
    DebugOutputRecorder(const DebugOutputRecorder&) = delete;
    DebugOutputRecorder& operator=(const DebugOutputRecorder&) = delete;

    std::vector<std::string> lines() const;
    // Forgets what was recorded; only while nothing writes.
    void clear();

    // What the library's unload reports as not delivered since the last clear: how many
    // messages, and the window of the first in each report.
    struct Undelivered {
        std::uint32_t count = 0;
        std::vector<WindowHandle> windows;
    };
    Undelivered undeliveredAtUnload() const;
    // What it reports as sent but not confirmed: given up on before the window had handled
    // them, so they may still arrive.
    Undelivered unconfirmedAtUnload() const;

    // Called for each line by the process's exception handler.
    void record(const char* line, std::size_t length);

private:
    static constexpr std::size_t kLines = 256;
    static constexpr std::size_t kLineLength = 512;
    struct Line {
        std::atomic<bool> written{false};
        char text[kLineLength]{};
    };
    std::array<Line, kLines> lines_;
    std::atomic<std::size_t> next_{0};
    void* handler_ = nullptr;
};

}  // namespace testhost
