// Natively there is no window system: the timer is granted but never ticks. Tests run the
// poll directly.
#include "joystick/poll_timer.h"

namespace {
class NoWindowTimer final : public PollTimer {
public:
    std::uint32_t request(WindowHandle, std::int32_t) override { return 1; }
    void cancel(WindowHandle, std::uint32_t) override {}
};
}

PollTimer& systemPollTimer()
{
    static NoWindowTimer timer;
    return timer;
}
