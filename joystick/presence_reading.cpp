// start's reading of which joysticks answer; see presence_reading.h.
#include "joystick/presence_reading.h"

#include "joystick/poll_pass.h"
#include "joystick/session_events.h"

std::uint32_t readPresentJoysticks(JoystickDevice& device, int polled, SessionEvents&)
{
    return readJoysticks(device, polled, allJoysticks(polled)).answered;
}

bool PresenceHandOver::offer(std::uint32_t answered)
{
    answered_ = answered;
    int awaited = kAwaited;
    return state_.compare_exchange_strong(awaited, kOffered);
}

std::optional<std::uint32_t> PresenceHandOver::takeOrGiveUp()
{
    int seen = kAwaited;
    if (state_.compare_exchange_strong(seen, kGivenUp) || seen != kOffered)
        return std::nullopt;
    return answered_;
}
