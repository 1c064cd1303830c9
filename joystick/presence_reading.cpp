// start's reading of which joysticks answer; see presence_reading.h.
#include "joystick/presence_reading.h"

#include <functional>

#include "joystick/poll_pass.h"
#include "joystick/session_events.h"
#include "platform/deadline.h"
#include "platform/library_thread.h"

namespace {
// How long apart the looks at an id whose reads fail are, so that the first and the last are
// kUnplugFailingMs apart.
constexpr std::uint64_t kLookSpacingMs = (kUnplugFailingMs + kUnplugFailedPasses - 2) / (kUnplugFailedPasses - 1);

// Waits `milliseconds`; false when the session ends first (or the wait fails).
bool waitUnlessEnded(SessionEvents& events, unsigned milliseconds)
{
    const Deadline later(milliseconds);
    while (!later.passed()) {
        if (events.waitForEnd(later.remainingMs()))
            return false;
    }
    return true;
}
}  // namespace

std::uint32_t readPresentJoysticks(JoystickDevice& device, int polled, SessionEvents& events)
{
    if (device.preparePads())
        device.probePads();
    const std::uint32_t all = allJoysticks(polled);
    std::uint32_t answered = readJoysticks(device, polled, all).answered;
    for (int look = 1; look < kUnplugFailedPasses && (all & ~answered) != 0; ++look) {
        if (!waitUnlessEnded(events, static_cast<unsigned>(kLookSpacingMs)))
            break;
        answered |= readJoysticks(device, polled, all & ~answered).answered;
    }
    return answered;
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

StartupPresence::StartupPresence(JoystickDevice& device, int polled, SessionEvents& events)
    : device_(device), polled_(polled), events_(events)
{
}

void StartupPresence::read()
{
    handOver_.offer(readPresentJoysticks(device_, polled_, events_));
    events_.setPresenceKnown();
}

void StartupPresence::startReading(const std::shared_ptr<StartupPresence>& presence)
{
    if (!startThreadHoldingLibrary([presence] { presence->read(); }))
        presence->read();
}

bool StartupPresence::firstPassIsDue()
{
    const bool due = firstPassDue_;
    firstPassDue_ = false;
    return due;
}

std::optional<std::uint32_t> StartupPresence::takeForFirstPass()
{
    // The flag first: once the reading is there, no pass waits on an event (which under
    // Wine asks the wineserver).
    if (!handOver_.offered())
        events_.waitForPresenceUnlessEnded(kPresenceWaitLimitMs);
    return handOver_.takeOrGiveUp();
}
