// One pass of the poll over all joysticks, as the timer tick runs it: each joystick is read
// outside the instance lock (a read of an absent id can stall for milliseconds), its events
// are decided under the lock (the targets may be replaced by a command meanwhile), and the
// events are left in `events` for the caller to post once no lock is held.
#pragma once

#include <mutex>
#include <vector>

#include "joystick/joystick_device.h"
#include "joystick/poll_decisions.h"

// Polls ids 0 up to deviceCount - 1 in ascending order; ids from kStateSlots up have no
// state slot and are neither read nor recorded. A joystick whose read fails is skipped and
// keeps its stored state. `targetsLock` is any lock with lock() and unlock() that guards
// `targets` (the instance's critical section; a std::mutex in tests). `events` is appended to.
template <typename Lockable>
void pollJoysticks(JoystickDevice& device, int deviceCount, JoystickMemory (&memory)[kStateSlots],
                   const NotificationTargets& targets, Lockable& targetsLock, int threshold,
                   std::vector<PollEvent>& events)
{
    const int polled = deviceCount < kStateSlots ? deviceCount : kStateSlots;
    for (int id = 0; id < polled; ++id) {
        JoystickReading reading{};
        if (!device.readPosition(id, reading))
            continue;
        std::lock_guard<Lockable> hold(targetsLock);
        decideJoystickEvents(id, reading, memory[id], targets, threshold, events);
    }
}
