// A stand-in for the window system's timer: it records what the instance asks for and can
// refuse, so that tests see the period and the running state an instance gives its timer.
#pragma once

#include <cstdint>
#include <vector>

#include "joystick/poll_timer.h"

class FakePollTimer final : public PollTimer {
public:
    std::uint32_t request(WindowHandle window, std::int32_t periodMs) override
    {
        requestedPeriods.push_back(periodMs);
        requestedWindows.push_back(window);
        if (refuse)
            return 0;
        ++running_;
        return 1;
    }
    void cancel(WindowHandle window, std::uint32_t) override
    {
        cancelledWindows.push_back(window);
        --running_;
    }
    // Whether a granted timer is still running (granted and not cancelled since).
    bool running() const { return running_ > 0; }

    // Every period asked for, and the window each was asked on, in order; every window a
    // timer was cancelled on.
    std::vector<std::int32_t> requestedPeriods;
    std::vector<WindowHandle> requestedWindows;
    std::vector<WindowHandle> cancelledWindows;
    // Refuse the next requests, as SetTimer does without resources.
    bool refuse = false;

private:
    int running_ = 0;
};
