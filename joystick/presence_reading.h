// start's reading of which joysticks answer, and how its result reaches the poll's reader.
// The reading runs beside the reader, and the reader's first pass waits for it; a reading
// that hangs in the driver is given up on, and what it finds when it comes at last is
// dropped. A joystick there whose read fails as start looks is found all the same, so that
// it raises neither a release nor, later, onJoyConnect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "joystick/joystick_device.h"

class SessionEvents;

// Prepares the device's pads (their backend's first use, like the joysticks' driver's, is
// made here) and looks for them; then reads every id below `polled` and returns those that
// answered. A failed read is a hiccup
// here as at any other moment (ReadFailures, poll_pass.h): an id whose read fails is looked
// at again, kUnplugFailedPasses times in all over kUnplugFailingMs, and counts as away only
// when every look failed. Once `events` says the session has ended, it looks no more.
std::uint32_t readPresentJoysticks(JoystickDevice& device, int polled, SessionEvents& events);

// Where the reading's result meets the reader. Whichever comes first decides, the result or
// the reader giving up on it, and each learns which it was; so the reader either takes the
// result before its first pass reads anything, or never.
class PresenceHandOver {
public:
    // From the reading: its result. False when the reader has given up on it.
    bool offer(std::uint32_t answered);
    // Whether the result has been offered.
    bool offered() const { return state_.load() == kOffered; }
    // From the reader, once: the result if it has been offered; otherwise nothing, and a
    // result offered later is refused.
    std::optional<std::uint32_t> takeOrGiveUp();

private:
    enum : int { kAwaited, kOffered, kGivenUp };
    std::atomic<int> state_{kAwaited};
    std::uint32_t answered_ = 0;  // written before state_ becomes kOffered, read after
};

// One start's reading, from its thread to the reader's first pass.
class StartupPresence {
public:
    // `device` and `events` must outlive the reading: whatever owns this owns them too, and
    // the reading's thread keeps it.
    StartupPresence(JoystickDevice& device, int polled, SessionEvents& events);
    StartupPresence(const StartupPresence&) = delete;
    StartupPresence& operator=(const StartupPresence&) = delete;

    // Has every id read once, then says so on `events`: on a thread of its own that keeps
    // `presence` and the library (the driver's first use loads the driver, which needs the
    // loader lock that an unload holds while it waits for the poll's threads), so that the
    // host's call of start never waits for the driver. On the caller's thread when no such
    // thread can be had: the caller is a command's worker, which keeps the library loaded.
    static void startReading(const std::shared_ptr<StartupPresence>& presence);

    // The reader's, before each pass: true for the first pass only.
    bool firstPassIsDue();
    // The first pass's: the ids the reading found, waited for at most kPresenceWaitLimitMs
    // and not past the session's end. Nothing when it has not come: that pass reads every
    // id, and what the reading finds later is dropped.
    std::optional<std::uint32_t> takeForFirstPass();

    // How long the first pass waits for the reading: it loads the driver the first time
    // (about 70 ms under Wine) and may meet its re-enumeration (about 125 ms).
    static constexpr unsigned kPresenceWaitLimitMs = 2000;

private:
    void read();

    JoystickDevice& device_;
    const int polled_;
    SessionEvents& events_;
    // The result goes to the reader through the hand-over, never into what the passes read
    // itself: a result that comes after they have read every id would undo what they found.
    PresenceHandOver handOver_;
    bool firstPassDue_ = true;  // the reader's alone
};
