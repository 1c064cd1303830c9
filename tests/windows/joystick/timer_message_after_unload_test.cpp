// A host's window thread that has taken the poll's WM_TIMER off its queue may be preempted
// before it dispatches it, for as long as the library takes to be unloaded by another thread.
// The message names the timer procedure it will call, so that call must not reach code that is
// no longer mapped: a fault there is swallowed by the system's dispatch on 64-bit Windows and
// ends the host on 32-bit.
#include <atomic>
#include <thread>

#include "platform/kernel_handle.h"
#include "tests/windows/access_violation_watch.h"
#include "tests/windows/joystick/joystick_test_host.h"

namespace joytest {
namespace {

// A host window on a thread of its own whose loop takes the first timer message that names a
// procedure, says so, and dispatches it only when told to.
class WindowHoldingATimerMessage {
public:
    WindowHoldingATimerMessage()
    {
        thread_ = std::thread([this] { run(); });
        WaitForSingleObject(ready_.get(), 10000);
    }
    ~WindowHoldingATimerMessage()
    {
        SetEvent(dispatch_.get());
        stop_.store(true);
        thread_.join();
    }
    HWND handle() const { return handle_.load(); }
    bool waitUntilHolding() const { return WaitForSingleObject(holding_.get(), 10000) == WAIT_OBJECT_0; }
    // Dispatches the held message and returns once the window's thread has come back from it.
    bool dispatchHeld()
    {
        SetEvent(dispatch_.get());
        return WaitForSingleObject(dispatched_.get(), 10000) == WAIT_OBJECT_0;
    }

private:
    void run()
    {
        testhost::RecordingWindow window;
        handle_.store(window.handle());
        SetEvent(ready_.get());
        bool held = false;
        while (!stop_.load()) {
            MSG message;
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
                continue;
            }
            const bool toHold = !held && message.message == WM_TIMER && message.lParam != 0;
            if (toHold) {
                held = true;
                SetEvent(holding_.get());
                WaitForSingleObject(dispatch_.get(), 20000);
            }
            DispatchMessageW(&message);
            if (toHold)
                SetEvent(dispatched_.get());
        }
    }

    KernelHandle ready_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle holding_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle dispatch_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle dispatched_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<HWND> handle_{nullptr};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct UnloadCase {
    const char* name;
    bool onUnloadFirst;
};
std::ostream& operator<<(std::ostream& out, const UnloadCase& unload) { return out << unload.name; }

class TimerMessageAfterUnload : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(TimerMessageAfterUnload, ReachesNoCodeOfTheLibrary)
{
    testhost::HangGuard guard(GetParam().name);
    ASSERT_TRUE(VirtualJoysticks::get().available());
    testhost::AccessViolationWatch watch;
    WindowHoldingATimerMessage window;
    {
        testhost::PluginLibrary plugin(L"Joystick.dll");
        ASSERT_TRUE(startPollingForMoves(plugin, window.handle(), u"10"));
        ASSERT_TRUE(window.waitUntilHolding()) << "no tick of the poll came";
        if (GetParam().onUnloadFirst) {
            EXPECT_EQ(plugin.onUnload(kAlias), 0);
        }
        plugin.free();
    }
    // The reading of which joysticks answer holds the library for a moment after start.
    ASSERT_TRUE(testhost::waitUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }))
        << "the library is still loaded";
    ASSERT_TRUE(window.dispatchHeld()) << "the window's thread did not come back from the timer message";
    EXPECT_EQ(watch.seen(), 0) << "the dispatch of the timer message faulted";
}

INSTANTIATE_TEST_SUITE_P(FromAnotherThread, TimerMessageAfterUnload,
                         ::testing::Values(UnloadCase{"OnUnloadThenFreeLibrary", true},
                                           UnloadCase{"FreeLibraryAlone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace joytest
