// start's reading of which joysticks answer, and how its result reaches the poll's reader.
// The reading runs beside the reader (poll_reader.cpp), and the reader's first pass waits
// for it; a reading that hangs in the driver is given up on, and what it finds when it
// comes at last is dropped. A joystick there whose read fails as start looks is found all
// the same, so that it raises neither a release nor, later, onJoyConnect.
#pragma once

#include <atomic>
#include <cstdint>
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
