/*
 * Serves the platform's monotonic milliseconds as a PollClock through one shared, stateless
 * object.
 */
#include "joystick/poll_clock.h"

#include "platform/monotonic_clock.h"

namespace {
class SteadyClock final : public PollClock {
public:
    std::uint64_t nowMs() override { return static_cast<std::uint64_t>(monotonicNowMs()); }
};
}  // namespace

PollClock& systemPollClock()
{
    // Initialised once, even when several threads call first together.
    static SteadyClock clock;
    return clock;
}
