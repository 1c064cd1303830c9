#include "joystick/poll_clock.h"

#include <chrono>

namespace {
class SteadyClock final : public PollClock {
public:
    std::uint64_t nowMs() override
    {
        const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
    }
};
}  // namespace

PollClock& systemPollClock()
{
    static SteadyClock clock;
    return clock;
}
