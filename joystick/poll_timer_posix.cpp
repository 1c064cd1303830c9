// Natively there is no window system: the timer is granted but never ticks. Tests run the
// poll directly.
#include "joystick/poll_timer.h"

#include <chrono>

namespace {
class NoWindowTimer final : public PollTimer {
public:
    std::uint32_t request(WindowHandle, std::int32_t) override { return 1; }
    void cancel(WindowHandle, std::uint32_t) override {}
    std::uint64_t nowMs() override
    {
        const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
    }
};
}

PollTimer& systemPollTimer()
{
    static NoWindowTimer timer;
    return timer;
}
