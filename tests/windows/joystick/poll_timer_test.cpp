// The poll timer on the host window: setPeriod changes its rate while it runs, and stop,
// OnUnload (from the window's thread or another one) and the late end of a replaced instance
// leave no timer ticking. Ticks are counted as the WM_TIMER messages of the host window and
// as poll passes (position reads), never timed.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <thread>

#include "platform/kernel_handle.h"
#include "tests/windows/joystick/joystick_test_host.h"

#include <tlhelp32.h>

namespace joytest {
namespace {

// With a joystick at every id that has a state slot, a pass reads all 15 and no absent id
// is probed between passes; the ids from 15 up are never read.
constexpr long kReadsPerPass = 15;
// Long enough for dozens of ticks at a 10 ms period.
constexpr DWORD kQuietMs = 300;

class JoystickPollTimer : public JoystickPluginTest {
protected:
    void SetUp() override
    {
        JoystickPluginTest::SetUp();
        for (UINT id = 0; id < kReadsPerPass; ++id)
            joysticks.plug(id, defaultCaps());
    }

    // Waits, without running the loop (so no tick asks for more), until the passes asked
    // for have finished: with no notification registered, the pending count is just them.
    void passesFinished()
    {
        Text pending;
        for (int i = 0; i < 5000 && (plugin.get(L"Plugin_Messages_Pending", pending), pending != u"0"); ++i)
            Sleep(1);
        ASSERT_EQ(pending, u"0") << "a pass asked for never finished";
    }

    // Position reads while the loop runs for `milliseconds`, counted once the passes its
    // ticks asked for have finished; and the ticks meanwhile.
    std::pair<long, std::size_t> readsAndTicksDuring(DWORD milliseconds)
    {
        passesFinished();
        const long reads = joysticks.positionReads();
        const std::size_t ticks = ticksDuring(milliseconds);
        passesFinished();
        return {joysticks.positionReads() - reads, ticks};
    }

    // Every tick asks for one pass over the ids with a state slot; a tick that comes while
    // the pass it asked for has not begun yet adds nothing to it.
    static void expectOnePassPerTick(long reads, std::size_t ticks, const char* stretch)
    {
        EXPECT_EQ(reads % kReadsPerPass, 0) << stretch << ": a pass read only some of the joysticks";
        EXPECT_LE(reads, kReadsPerPass * static_cast<long>(ticks)) << stretch << ": more passes than ticks";
        EXPECT_GE(reads, kReadsPerPass * static_cast<long>(ticks) / 2) << stretch << ": " << ticks << " ticks";
    }

    void startFast()
    {
        ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"10"}}), 0);
        ASSERT_EQ(sync(u"start"), 0);
        ticks(3);
    }

    // No tick and no poll pass over a stretch that would hold many of both.
    void expectNoTimer(const char* after)
    {
        const long reads = joysticks.positionReads();
        EXPECT_EQ(ticksDuring(kQuietMs), 0u) << "the timer still ticks after " << after;
        EXPECT_EQ(joysticks.positionReads(), reads) << "the poll still runs after " << after;
    }
};

// The host's window has timers of its own (and other plug-ins' may be there too): the poll's
// timer neither replaces the host's, whatever id the host chose, nor does stopping the poll
// end it. The host's timer is one without a callback, so its ticks reach the window as
// WM_TIMER messages with the host's id and no procedure.
TEST_F(JoystickPollTimer, TheHostsOwnTimersOnItsWindowKeepTicking)
{
    const auto hostTicksDuring = [this](UINT_PTR id, DWORD milliseconds) {
        std::size_t count = 0;
        const DWORD start = GetTickCount();
        for (DWORD elapsed = 0; elapsed < milliseconds; elapsed = GetTickCount() - start) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_TIMER && message.hwnd == window.handle() && message.wParam == id &&
                    message.lParam == 0)
                    ++count;
                DispatchMessageW(&message);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
        }
        return count;
    };
    for (UINT_PTR id : {UINT_PTR{0}, UINT_PTR{1}}) {
        ASSERT_NE(SetTimer(window.handle(), id, 20, nullptr), 0u);
        startFast();
        EXPECT_GT(hostTicksDuring(id, kQuietMs), 0u) << "the poll's timer replaced the host's timer " << id;
        ASSERT_EQ(sync(u"stop"), 0);
        EXPECT_GT(hostTicksDuring(id, kQuietMs), 0u) << "stopping the poll ended the host's timer " << id;
        KillTimer(window.handle(), id);
    }
}

// The rate is judged by the median time between ticks, never by how many ticks fit into a
// stretch of time: a busy machine delays ticks, but a timer never ticks early, and a delay
// moves few of the gaps.
TEST_F(JoystickPollTimer, SetPeriodWhileRunningChangesTheTickRate)
{
    ASSERT_EQ(sync(u"start"), 0);
    // start has every id read once, on a thread of its own, and the first pass waits for
    // that reading: after one pass its reads can no longer fall into a counted stretch.
    ticks(1);
    ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"200"}}), 0);
    passesFinished();
    long reads = joysticks.positionReads();
    const std::vector<DWORD> slow = sortedTickGaps(5);
    passesFinished();
    expectOnePassPerTick(joysticks.positionReads() - reads, slow.size() + 1, "period 200");

    ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"10"}}), 0);
    reads = joysticks.positionReads();
    const std::vector<DWORD> fast = sortedTickGaps(21);
    passesFinished();
    expectOnePassPerTick(joysticks.positionReads() - reads, fast.size() + 1, "period 10");

    ASSERT_FALSE(slow.empty() || fast.empty());
    const DWORD slowMedian = slow[slow.size() / 2];
    const DWORD fastMedian = fast[fast.size() / 2];
    // The system's timers may round a period to its tick of about 16 ms, never more.
    EXPECT_GE(slowMedian, 180u) << "period 200";
    EXPECT_LT(2 * fastMedian, slowMedian) << "period 10 against 200";
}

// Without a host window no timer can tick: start fails and leaves the poll stopped, and
// works once the host has given its window.
TEST_F(JoystickPollTimer, StartBeforeTheHostWindowIsSetFailsAndPollsOnceItIs)
{
    useHostWindow(nullptr);
    EXPECT_EQ(sync(u"start"), 5);
    EXPECT_EQ(sync(u"start"), 5) << "a failed start does not count as running";
    expectNoTimer("a start without a window");
    useHostWindow(window.handle());
    ASSERT_EQ(sync(u"start"), 0);
    ticks(2);
}

// A host that rebuilds its main window passes the new one while the poll runs: the ticks
// and the events move to it. A window destroyed with no new one set pauses the poll, which
// still counts as running, and the next window resumes it.
TEST_F(JoystickPollTimer, ThePollFollowsTheHostWindow)
{
    joysticks.plug(0, defaultCaps());
    notify(u"onJoyAnyButton", u"button");
    startFast();
    takeEvents();

    auto replacement = std::make_unique<testhost::RecordingWindow>();
    useHostWindow(replacement->handle());
    ticks(2);
    joysticks.edit(0, [](JOYINFOEX& s) { s.dwButtons = 1; });
    ticks(2);
    EXPECT_EQ(takeEvents(), Events{}) << "nothing more reaches the old window";
    ASSERT_EQ(replacement->receivedCount(), 1u) << "the press reaches the new window";
    EXPECT_EQ(testhost::narrow(replacement->received()[0].fields[1]), "0,0,1");

    // Destroyed with no new window set: paused, not stopped.
    replacement.reset();
    EXPECT_EQ(ticksDuring(kQuietMs), 0u);
    EXPECT_EQ(sync(u"start"), 4) << "the poll still runs, paused";

    useHostWindow(window.handle());
    joysticks.edit(0, [](JOYINFOEX& s) { s.dwButtons = 0; });
    ticks(2);
    EXPECT_EQ(takeEvents(), Events{"button = 0,0,0"}) << "resumed on the next window, with what changed meanwhile";
}

TEST_F(JoystickPollTimer, StopEndsTheTicks)
{
    startFast();
    ASSERT_EQ(sync(u"stop"), 0);
    expectNoTimer("stop");
    // And the poll comes back with start.
    ASSERT_EQ(sync(u"start"), 0);
    ticks(1);
}

TEST_F(JoystickPollTimer, OnUnloadWhileRunningEndsTheTicks)
{
    startFast();
    ASSERT_EQ(unload(), 0);
    expectNoTimer("OnUnload");
    // A timer left behind would now run into the unloaded library.
    plugin.free();
    EXPECT_EQ(ticksDuring(50), 0u);
}

TEST_F(JoystickPollTimer, OnUnloadFromAnotherThreadWhileThisOnePolls)
{
    joysticks.plug(0, defaultCaps());
    // Several rounds, each unloading at a different point of the passes under way.
    for (int round = 0; round < 5; ++round) {
        if (round > 0) {
            ASSERT_EQ(load(), 0);
        }
        notify(u"onJoyMove", u"move");
        startFast();
        std::atomic<bool> unloaded{false};
        std::int32_t code = -1;
        std::thread other([&] {
            Sleep(static_cast<DWORD>(15 + 7 * round));
            code = unload();
            unloaded = true;
        });
        // Keep the stick moving so that every pass has events to raise.
        for (DWORD x = 0; !unloaded; x = (x + 5000) % 65536) {
            joysticks.edit(0, [x](JOYINFOEX& s) { s.dwXpos = x; });
            ticksDuring(2);
        }
        other.join();
        EXPECT_EQ(code, 0) << "round " << round;
        expectNoTimer("OnUnload on another thread");
        settle();
        takeEvents();
    }
}

// The threads of this process, as the system lists them.
int threadsOfThisProcess()
{
    const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    return count;
}

// The thread count once the threads of earlier requests have gone: unchanged over a few
// looks 50 ms apart.
int settledThreadCount()
{
    int count = threadsOfThisProcess();
    for (int same = 0, looks = 0; same < 3 && looks < 60; ++looks) {
        testhost::pumpUntil([] { return false; }, 50);
        const int now = threadsOfThisProcess();
        same = now == count ? same + 1 : 0;
        count = now;
    }
    return count;
}

// The poll's own threads (a reader and a prober for each start) end with stop and with
// OnUnload: a host that stops polling is left with none of them waiting.
TEST_F(JoystickPollTimer, ThePollsThreadsEndWithStopAndWithOnUnload)
{
    settle();
    const int before = settledThreadCount();
    ASSERT_GT(before, 0);
    for (const char* end : {"stop", "OnUnload"}) {
        startFast();
        EXPECT_GE(threadsOfThisProcess(), before + 2) << "no threads of the poll to end";
        if (std::string(end) == "stop")
            ASSERT_EQ(sync(u"stop"), 0);
        else
            ASSERT_EQ(unload(), 0);
        EXPECT_TRUE(testhost::pumpUntil([&] { return threadsOfThisProcess() <= before; }, 5000))
            << "after " << end << ": " << threadsOfThisProcess() << " threads, " << before << " before start";
    }
}

// Holds the loader lock of the process: a thread created meanwhile cannot run any of its own
// code until it is released, so a worker started meanwhile is held at its very beginning.
class LoaderLock {
public:
    LoaderLock()
    {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        lock_ = reinterpret_cast<LockFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
        unlock_ =
            reinterpret_cast<UnlockFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
        held_ = lock_ != nullptr && unlock_ != nullptr && lock_(0, nullptr, &cookie_) == 0;
    }
    ~LoaderLock() { release(); }
    bool held() const { return held_; }
    void release()
    {
        if (held_)
            unlock_(0, cookie_);
        held_ = false;
    }

private:
    using LockFunction = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockFunction = LONG(NTAPI*)(ULONG, ULONG_PTR);
    LockFunction lock_ = nullptr;
    UnlockFunction unlock_ = nullptr;
    ULONG_PTR cookie_ = 0;
    bool held_ = false;
};

// OnLoad of a loaded alias replaces its instance, but a request already dispatched to the old
// one keeps it alive until its handler is done, so the old instance goes after its successor
// was made. Its timer must go with it: the successor never started a poll.
TEST_F(JoystickPollTimer, ReplacedInstanceGoingLastTakesItsTimerAlong)
{
    startFast();
    {
        LoaderLock hold;
        ASSERT_TRUE(hold.held());
        ASSERT_EQ(plugin.dispatch(testhost::request(u"joy", u"getInfo", u"done")), 0);
        ASSERT_EQ(load(), 0);
    }
    // The held request finishes on its worker and releases the old instance.
    ASSERT_TRUE(window.pumpUntil([&] { return window.receivedCount() > 0; })) << "the held request never finished";
    EXPECT_EQ(takeEvents(), Events{"done = 0"});
    Text pending;
    for (int i = 0; i < 1000 && (plugin.get(L"Plugin_Commands_Pending", pending), pending != u"0"); ++i)
        ticksDuring(5);
    ASSERT_EQ(pending, u"0");
    expectNoTimer("the replaced instance went");

    // The successor's own poll is unaffected.
    ASSERT_EQ(sync(u"start"), 0);
    ticks(2);
}

}  // namespace
}  // namespace joytest
