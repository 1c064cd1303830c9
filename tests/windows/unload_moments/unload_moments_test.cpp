// Freeing the library at any moment, then doing whatever a host may do next. One table:
// what the library is busy with when FreeLibrary comes, times what the host does right
// after it; every row runs 200 cycles, freeing alternately from the window's own thread
// (which pumps only when the cycle does) and from another thread (while the window's
// thread pumps on its own). In every cycle: nothing hangs (a hang ends the program naming
// its row and cycle), the library goes, and what reaches the window arrives once each and
// in order; afterwards the process has the threads and handles it had, but for one handle
// left by each unload that had to give a message up.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/slim_lock.h"
#include "tests/windows/test_plugin.h"
#include "tests/windows/debug_output_recorder.h"
#include "tests/windows/unload/queued_events.h"
#include "tests/windows/unload/open_handles.h"

namespace testhost {
namespace {

// A 32-bit build runs here under emulation, several times slower: fewer cycles, and only
// the rows of the sample below.
constexpr bool kSampled = sizeof(void*) == 4;
constexpr int kCycles = kSampled ? 100 : 220;
constexpr int kQueued = 20;
constexpr int kRequests = 4;
// Longer than an unload waits for one send; shorter than a finished worker waits for the
// host to receive its results before it lets the library go.
constexpr DWORD kLongPauseMs = 400;
constexpr DWORD kCycleHangMs = 20000;

enum class Moment {
    Idle,              // an instance loaded, nothing in flight
    RequestsCreated,   // requests dispatched just before: created, maybe not yet running
    RequestsRunning,   // requests dispatched a little before: running or finishing
    MessagesQueued,    // events queued, the sender busy delivering them
    InstanceUnloaded,  // OnUnload returned, requests for the gone alias in flight
};

enum class After {
    Nothing,
    LoadAgain,      // LoadLibrary of the same file at once
    LoadAnother,    // LoadLibrary of another plug-in
    StartThreads,   // threads started and ended
    StopPumping,    // the window's thread answers nothing for a while
    DestroyWindow,  // the host window goes
};

struct Row {
    Moment moment;
    After after;
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const moments[] = {"Idle", "RequestsCreated", "RequestsRunning", "MessagesQueued",
                                          "InstanceUnloaded"};
    static const char* const afters[] = {"Nothing",      "LoadAgain",   "LoadAnother",
                                         "StartThreads", "StopPumping", "DestroyWindow"};
    return std::string(moments[static_cast<int>(info.param.moment)]) + "_Then" +
           afters[static_cast<int>(info.param.after)];
}

// The host's window thread: owns the host window and pumps it, between tasks that other
// threads hand it (run on it while it does not pump).
class WindowThread {
public:
    WindowThread()
    {
        thread_ = std::thread([this] { loop(); });
        run([] {});
    }
    ~WindowThread()
    {
        post([this] { stop_ = true; });
        thread_.join();
    }

    HWND handle() { return handle_.load(); }
    RecordingWindow& window() { return *window_; }

    // Runs `task` on the window's thread and waits for it.
    void run(std::function<void()> task)
    {
        std::atomic<bool> done{false};
        post([&] {
            task();
            done.store(true);
        });
        while (!done.load())
            Sleep(1);
    }
    // Hands `task` to the window's thread without waiting.
    void post(std::function<void()> task)
    {
        std::lock_guard<host::SlimLock> hold(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Gives the thread a new window (the old one is destroyed); from any thread.
    void replaceWindow()
    {
        auto replace = [this] {
            window_.reset();
            window_ = std::make_unique<RecordingWindow>();
            handle_.store(window_->handle());
        };
        if (GetCurrentThreadId() == threadId_.load())
            replace();
        else
            run(replace);
    }

private:
    void loop()
    {
        threadId_.store(GetCurrentThreadId());
        window_ = std::make_unique<RecordingWindow>();
        handle_.store(window_->handle());
        while (!stop_) {
            std::function<void()> task;
            {
                std::lock_guard<host::SlimLock> hold(mutex_);
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
            }
            if (task)
                task();
            else
                window_->pumpFor(1);
        }
        window_.reset();
    }

    std::thread thread_;
    // Not a std::mutex: the event that it makes once contended would count as a handle left.
    host::SlimLock mutex_;
    std::deque<std::function<void()>> tasks_;
    std::unique_ptr<RecordingWindow> window_;
    std::atomic<HWND> handle_{nullptr};
    std::atomic<DWORD> threadId_{0};
    bool stop_ = false;
};

Text echoRequest(int number)
{
    return request(u"app", u"echo", u"done", {{u"text", widen(std::to_string(number))}, {u"result", u"r"}});
}

bool windowKeepsAnswering(After after) { return after != After::StopPumping && after != After::DestroyWindow; }

class UnloadAtAnyMoment : public ::testing::TestWithParam<Row> {
protected:
    // One cycle: load, bring the library to the row's moment, free it on the calling thread
    // (the window's own, or another), then the row's after.
    void cycle(int number, bool fromWindowThread)
    {
        const Row row = GetParam();
        const HWND window = host_.handle();
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded());
        TestPluginExports exports(plugin);
        plugin.useWindow(window);
        ASSERT_EQ(plugin.onLoad(L"app"), 0);

        switch (row.moment) {
        case Moment::Idle: break;
        case Moment::RequestsCreated:
        case Moment::RequestsRunning:
            for (int request = 0; request < kRequests; ++request)
                EXPECT_EQ(plugin.dispatch(echoRequest(request)), 0);
            if (row.moment == Moment::RequestsRunning)
                settle(fromWindowThread, static_cast<DWORD>(number) % 6);
            break;
        case Moment::MessagesQueued:
            for (int event = 0; event < kQueued; ++event)
                exports.raiseEvent(L"queued", reinterpret_cast<const wchar_t*>(queuedEventData(number, event).c_str()));
            settle(fromWindowThread, static_cast<DWORD>(number) % 3);
            break;
        case Moment::InstanceUnloaded:
            for (int request = 0; request < kRequests; ++request)
                EXPECT_EQ(plugin.dispatch(echoRequest(request)), 0);
            EXPECT_EQ(plugin.onUnload(L"app"), 0);
            for (int request = 0; request < kRequests; ++request)
                EXPECT_EQ(plugin.dispatch(echoRequest(request)), 0);
            break;
        }

        plugin.free();

        switch (row.after) {
        case After::Nothing: break;
        case After::LoadAgain: {
            settle(fromWindowThread, 1);
            PluginLibrary again(kTestPluginFile);
            EXPECT_TRUE(again.loaded());
            break;
        }
        case After::LoadAnother: {
            PluginLibrary other(L"Joystick.dll");
            EXPECT_TRUE(other.loaded());
            break;
        }
        case After::StartThreads: {
            std::vector<std::thread> threads;
            for (int thread = 0; thread < 4; ++thread)
                threads.emplace_back([] { Sleep(0); });
            for (std::thread& thread : threads)
                thread.join();
            break;
        }
        case After::StopPumping: {
            const DWORD pause = static_cast<DWORD>(number) % 16 == 0 ? kLongPauseMs : static_cast<DWORD>(number) % 8;
            if (fromWindowThread)
                Sleep(pause);
            else
                host_.post([pause] { Sleep(pause); });
            break;
        }
        case After::DestroyWindow: host_.replaceWindow(); break;
        }
    }

    // Lets `ms` pass; the window's own thread pumps meanwhile, as a host's would.
    void settle(bool onWindowThread, DWORD ms)
    {
        if (onWindowThread)
            host_.window().pumpFor(ms);
        else
            Sleep(ms);
    }

    WindowThread host_;
    DebugOutputRecorder debugOutput_;
};

TEST_P(UnloadAtAnyMoment, NeitherHangsNorLosesOrderNorLeaks)
{
    const Row row = GetParam();
    const std::string name = rowName(::testing::TestParamInfo<Row>(row, 0));
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    // The counts are taken after the first cycles, so that what the system sets up once
    // for the process along the way (under Wine a handle or two, in whichever cycle first
    // meets a given timing) is not taken for a leak. A leak of ours grows with every cycle.
    constexpr int kWarmCycles = 20;
    ResourceCounts before;
    int countedUnloadsThatGaveUp = 0;
    for (int number = 0; number < kCycles; ++number) {
        if (number == kWarmCycles) {
            host_.run([&] { host_.window().pumpFor(kLongPauseMs); });
            before = ResourceCounts::now();
        }
        const bool fromWindowThread = number % 2 == 0;
        debugOutput_.clear();
        HangGuard guard(name + ", cycle " + std::to_string(number), kCycleHangMs);
        {
            if (fromWindowThread) {
                host_.run([&] { cycle(number, true); });
            } else {
                cycle(number, false);
            }
            ASSERT_FALSE(HasFatalFailure()) << name << ", cycle " << number;
            ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << name << ", cycle " << number << ": the library stayed";
        }
        // A sender ended inside a send leaves the system's record of its message queue behind
        // (docs/lifetime.md): on a busy machine the window's thread may not answer in time.
        if (number >= kWarmCycles &&
            debugOutput_.undeliveredAtUnload().count + debugOutput_.unconfirmedAtUnload().count != 0)
            ++countedUnloadsThatGaveUp;
        if (row.moment == Moment::MessagesQueued) {
            std::vector<ReceivedMessage> received;
            host_.run([&] {
                host_.window().pumpFor(0);
                received = host_.window().received();
                host_.window().clear();
            });
            const std::vector<int> arrived = queuedArrivals(received, number);
            EXPECT_TRUE(inOrderOnceEach(arrived))
                << name << ", cycle " << number << ": a message twice or out of order";
            // A window that keeps answering gets every one, except what the unload reported it
            // gave up on: on a busy machine the window's thread may not get to answer in time.
            if (windowKeepsAnswering(row.after)) {
                const std::uint32_t undelivered =
                    debugOutput_.undeliveredAtUnload().count + debugOutput_.unconfirmedAtUnload().count;
                EXPECT_GE(arrived.size() + undelivered, static_cast<std::size_t>(kQueued))
                    << name << ", cycle " << number << ": " << arrived.size() << " arrived, " << undelivered
                    << " reported not delivered or not confirmed";
            }
        } else {
            host_.run([&] { host_.window().clear(); });
        }
    }
    // Paused sends and dropped windows settle once the window's thread has pumped a while.
    host_.run([&] { host_.window().pumpFor(kLongPauseMs); });
    // The event that the threads runtime makes for a std::mutex the first time two threads
    // meet on it: the hang watch's, once in the program, in whichever row that happens. The
    // window's and the task list's locks make none (host::SlimLock), so no row meets two.
    constexpr DWORD kOneTimeSystemHandles = 1;
    ResourceCounts allowed = before;
    allowed.handles += kOneTimeSystemHandles + static_cast<DWORD>(countedUnloadsThatGaveUp);
    if (countedUnloadsThatGaveUp > 0)
        std::printf("note: %s: %d of %d counted unloads gave messages up\n", name.c_str(), countedUnloadsThatGaveUp,
                    kCycles - kWarmCycles);
    const bool settled = resourcesSettle(allowed);
    const ResourceCounts after = ResourceCounts::now();
    EXPECT_TRUE(settled) << name << ": threads " << before.threads << " -> " << after.threads << ", handles "
                         << before.handles << " -> " << after.handles;
}

std::vector<Row> allRows()
{
    if (kSampled) {
        // Every moment and every host behaviour once, the queued messages twice.
        return {{Moment::Idle, After::Nothing},
                {Moment::RequestsCreated, After::LoadAgain},
                {Moment::RequestsRunning, After::LoadAnother},
                {Moment::MessagesQueued, After::StopPumping},
                {Moment::InstanceUnloaded, After::StartThreads},
                {Moment::MessagesQueued, After::DestroyWindow}};
    }
    std::vector<Row> rows;
    for (Moment moment : {Moment::Idle, Moment::RequestsCreated, Moment::RequestsRunning, Moment::MessagesQueued,
                          Moment::InstanceUnloaded}) {
        for (After after : {After::Nothing, After::LoadAgain, After::LoadAnother, After::StartThreads,
                            After::StopPumping, After::DestroyWindow})
            rows.push_back({moment, after});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, UnloadAtAnyMoment, ::testing::ValuesIn(allRows()), rowName);

}  // namespace
}  // namespace testhost
