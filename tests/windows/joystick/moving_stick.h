// What the tests of the poll's lifetime run it against: a stick that moves on its own, and the
// time a busy machine may take to decide a pass.
#pragma once

#include <atomic>
#include <thread>

#include "tests/windows/joystick/joystick_test_host.h"

namespace joytest {

// How long a ticking poll may take to decide a pass on a machine busy with other work.
inline constexpr DWORD kBusyPassLimitMs = 5000;

// Moves the stick of joystick 0 by more than the default threshold every millisecond while
// it lives, never back to where it was less than 60 steps before, so that a running poll
// with onJoyMove registered raises an event on every tick.
class MovingStick {
public:
    explicit MovingStick(VirtualJoysticks& joysticks) : joysticks_(joysticks)
    {
        thread_ = std::thread([this] {
            for (DWORD step = 0; !stop_.load(); ++step) {
                joysticks_.edit(0, [step](JOYINFOEX& state) { state.dwXpos = 1000 * (step % 60); });
                Sleep(1);
            }
        });
    }
    ~MovingStick()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    VirtualJoysticks& joysticks_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace joytest
