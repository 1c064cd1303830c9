/*
 * Maps the two moments to two kernel events that the setters signal and the waits watch, with no
 * lock or flag beside them.
 */
#include "joystick/session_events.h"

#include <windows.h>

#include "platform/kernel_handle.h"

struct SessionEvents::State {
    // Manual-reset and initially unsignalled: once set, an event stays set for all later waits,
    // however many threads wait on it.
    KernelHandle end{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle presenceKnown{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

SessionEvents::SessionEvents() : state_(std::make_unique<State>()) {}
SessionEvents::~SessionEvents() = default;

bool SessionEvents::valid() const { return state_->end && state_->presenceKnown; }

void SessionEvents::setEnded() { SetEvent(state_->end.get()); }
void SessionEvents::setPresenceKnown() { SetEvent(state_->presenceKnown.get()); }

bool SessionEvents::waitForEnd(unsigned timeoutMs)
{
    // A failed wait counts as the end too, so a loop around this call stops instead of spinning.
    return WaitForSingleObject(state_->end.get(), timeoutMs) != WAIT_TIMEOUT;
}

bool SessionEvents::waitForPresence(unsigned timeoutMs)
{
    return WaitForSingleObject(state_->presenceKnown.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool SessionEvents::waitForPresenceUnlessEnded(unsigned timeoutMs)
{
    // With both set the end wins: it is first.
    const HANDLE events[2] = {state_->end.get(), state_->presenceKnown.get()};
    return WaitForMultipleObjects(2, events, FALSE, timeoutMs) == WAIT_OBJECT_0 + 1;
}
