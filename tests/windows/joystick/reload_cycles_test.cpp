// Loading the library, leaving it polling and freeing it, over and over: the poll stops for
// good with the library, and each load gives back what it took of the process.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/windows/debug_output_recorder.h"
#include "tests/windows/joystick/joystick_test_host.h"
#include "tests/windows/joystick/moving_stick.h"

namespace joytest {
namespace {

// How many times a test loads the library, leaves it polling and frees it.
constexpr int kFreeCycles = 200;

// A stick that moves on its own and a host window on the test thread, for tests that load a
// fresh library, leave it polling and free it, over and over.
class LoadPollFreeCycles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(joysticks.available());
        joysticks.unplugAll();
        joysticks.plug(0, defaultCaps());
        stick_ = std::make_unique<MovingStick>(joysticks);
    }

    // One cycle: a fresh library polling for moves with `window` as its host window,
    // `whilePolling` run, the library freed (from the window's thread on even cycles, from
    // another one on odd cycles) and gone.
    void loadPollAndFree(int cycle, const std::function<void()>& whilePolling)
    {
        {
            testhost::PluginLibrary plugin(L"Joystick.dll");
            ASSERT_TRUE(startPollingForMoves(plugin, window.handle(), u"1")) << "cycle " << cycle;
            whilePolling();
            if (HasFatalFailure())
                return;
            freeFrom(plugin, cycle % 2 == 0);
        }
        ASSERT_TRUE(testhost::pumpUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }, 10000))
            << "cycle " << cycle << ": the library stayed";
    }

    VirtualJoysticks& joysticks = VirtualJoysticks::get();
    testhost::RecordingWindow window;

private:
    std::unique_ptr<MovingStick> stick_;
};

class JoystickFreedWhilePolling : public LoadPollFreeCycles {};
class JoystickReloaded : public LoadPollFreeCycles {};

// Freeing the library while its poll runs, with no OnUnload and no stop before: the timer
// goes with the library (a timer left behind would tick into unmapped code), and nothing
// arrives afterwards, except a message that the unload reported it gave up on (a busy
// machine can keep the window's thread from answering in time; the window may still read
// it later). From the window's own thread and from another one while it pumps.
TEST_F(JoystickFreedWhilePolling, StopsThePollAndLeavesNoTimer)
{
    testhost::DebugOutputRecorder debugOutput;
    std::atomic<int> timerTicks{0};
    for (int cycle = 0; cycle < kFreeCycles; ++cycle) {
        debugOutput.clear();
        testhost::HangGuard guard("freeing while polling, cycle " + std::to_string(cycle), 20000);
        ASSERT_NO_FATAL_FAILURE(loadPollAndFree(cycle, [&] { window.pumpFor(static_cast<DWORD>(cycle) % 5); }));
        window.clear();
        // Whatever the host's thread still receives now comes from no library at all.
        MSG message;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 20) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_TIMER && message.hwnd == window.handle())
                    ++timerTicks;
                DispatchMessageW(&message);
            }
            Sleep(1);
        }
        ASSERT_EQ(timerTicks.load(), 0) << "cycle " << cycle << ": the poll timer outlived the library";
        const std::uint32_t givenUp = debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count;
        ASSERT_LE(window.receivedCount(), givenUp) << "cycle " << cycle << ": a message after the library went";
    }
}

// A host may load and free the library any number of times in one process, and each time the
// library gives back every thread-local slot it took: a process has 1088, and a library that
// kept one per load would make the host's LoadLibrary abort after about a thousand. Each cycle
// does what a host does: an instance polling, events sent, the library freed while it polls.
TEST_F(JoystickReloaded, GivesBackEveryThreadLocalSlot)
{
    constexpr int kCycles = 12;
    // What the system sets up once for the process along the way is not counted.
    constexpr int kWarmCycles = 2;
    DWORD before = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (cycle == kWarmCycles)
            before = testhost::freeThreadLocalSlots();
        testhost::HangGuard guard("reloading, cycle " + std::to_string(cycle), 20000);
        ASSERT_NO_FATAL_FAILURE(loadPollAndFree(cycle, [&] {
            ASSERT_TRUE(window.pumpUntil([&] { return window.receivedCount() > 0; }, kBusyPassLimitMs))
                << "cycle " << cycle << ": no event arrived";
        }));
        window.pumpFor(20);
        window.clear();
    }
    EXPECT_EQ(testhost::freeThreadLocalSlots(), before)
        << "thread-local slots kept by " << kCycles - kWarmCycles << " loads of the library";
}

}  // namespace
}  // namespace joytest
