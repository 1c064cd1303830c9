// poll_benchmark: the cost of one poll tick of Joystick.dll on the host window's thread,
// beside the least a tick that hands its pass to another thread must do (wake a sleeping
// thread), and the latency from the tick whose pass reads a joystick change to the event's
// WM_COPYDATA arriving in the host window, beside one bare cross-thread WM_COPYDATA. The
// joystick is the virtual one of the stand-in winmm.dll.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>

#include "benchmarks/bench_harness.h"
#include "benchmarks/joystick_session.h"
#include "benchmarks/stand_in_controls.h"
#include "platform/kernel_handle.h"
#include "tests/windows/plugin_host.h"

namespace {
using testhost::Text;

const wchar_t kAliasW[] = L"Joystick";
using bench::kEmptyTimerId;
using bench::kWakingTimerId;
constexpr DWORD kCentre = 32767;
constexpr DWORD kMoved = kCentre + 1000;  // twice the default threshold of 500
constexpr DWORD kWaitLimitMs = 5000;

// What the host window has received; written by its window procedure, on the main thread.
struct Arrivals {
    int count = 0;
    double lastAt = 0;  // stamped before anything else in the window procedure
    Text lastText;      // the whole message text, so the floor can send the same bytes
} arrivals;

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    const double at = bench::nowUs();
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    arrivals.lastAt = at;
    arrivals.lastText.assign(static_cast<const char16_t*>(data->lpData), data->cbData / 2);
    ++arrivals.count;
    return 1;
}

void CALLBACK emptyTimerProc(HWND, UINT, UINT_PTR, DWORD) {}

// The least a tick that hands its pass to another thread must do: wake a thread that sleeps
// until there is work, without asking the wineserver (a condition variable).
struct SleepingThread {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    bool owed = false;
    bool stop = false;
    KernelHandle thread;
} sleeper;

DWORD WINAPI sleeperMain(void*)
{
    for (;;) {
        AcquireSRWLockExclusive(&sleeper.lock);
        while (!sleeper.owed && !sleeper.stop)
            SleepConditionVariableSRW(&sleeper.wake, &sleeper.lock, INFINITE, 0);
        sleeper.owed = false;
        const bool stop = sleeper.stop;
        ReleaseSRWLockExclusive(&sleeper.lock);
        if (stop)
            return 0;
    }
}

void CALLBACK wakingTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    AcquireSRWLockExclusive(&sleeper.lock);
    sleeper.owed = true;
    ReleaseSRWLockExclusive(&sleeper.lock);
    WakeConditionVariable(&sleeper.wake);
}

// Runs the message loop, dispatching everything else, until `accept` takes a retrieved
// message; that one is returned undispatched.
template <typename Accept>
MSG pumpUntilRetrieved(Accept accept)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (accept(message))
                return message;
            DispatchMessageW(&message);
        }
        if (GetTickCount() - start > kWaitLimitMs)
            bench::fail("no timer message within 5 s");
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
}

MSG nextTimerMessage(HWND window, UINT_PTR id)
{
    return pumpUntilRetrieved(
        [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == window && m.wParam == id; });
}

MSG nextPollTick(HWND window)
{
    return pumpUntilRetrieved([&](const MSG& m) { return bench::isPollTick(m, window); });
}

// Runs the message loop until `count` messages have arrived or `limitMs` has passed; a
// sent message is handled inside PeekMessage, which returns once the queue holds no
// posted message.
bool pumpUntilArrivals(int count, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    while (arrivals.count < count) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (arrivals.count >= count)
            break;
        if (GetTickCount() - start > limitMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// The floor's sender: another thread of the process that sends one WM_COPYDATA to the
// host window per request, at the channel sender's priority, stamping just before the send
// and just after it returns.
class BareSender {
public:
    explicit BareSender(HWND target) : target_(target)
    {
        thread_.reset(CreateThread(nullptr, 0, main, this, 0, nullptr));
        if (!thread_)
            bench::fail("CreateThread");
        SetThreadPriority(thread_.get(), THREAD_PRIORITY_TIME_CRITICAL);
    }
    ~BareSender()
    {
        stop_ = true;
        SetEvent(go_.get());
        WaitForSingleObject(thread_.get(), INFINITE);
    }

    // Sends `text` once; the caller must pump its messages until the arrival, then call
    // finish(), which waits for SendMessageA to have returned.
    void start(const Text& text)
    {
        text_ = text;
        SetEvent(go_.get());
    }
    void finish() { WaitForSingleObject(done_.get(), INFINITE); }
    double sentAt() const { return sentAt_.load(); }
    double returnedAt() const { return returnedAt_.load(); }

private:
    static DWORD WINAPI main(void* parameter)
    {
        auto* self = static_cast<BareSender*>(parameter);
        for (;;) {
            WaitForSingleObject(self->go_.get(), INFINITE);
            if (self->stop_)
                return 0;
            COPYDATASTRUCT data{};
            data.cbData = static_cast<DWORD>(self->text_.size() * 2);
            data.lpData = const_cast<char16_t*>(self->text_.data());
            self->sentAt_.store(bench::nowUs());
            SendMessageA(self->target_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
            self->returnedAt_.store(bench::nowUs());
            SetEvent(self->done_.get());
        }
    }

    HWND target_;
    KernelHandle thread_;
    KernelHandle go_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    KernelHandle done_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> stop_{false};
    std::atomic<double> sentAt_{0};
    std::atomic<double> returnedAt_{0};
    Text text_;
};

// The target name of an event message: tag (32), count (10), name length (10), name.
Text eventName(const Text& text)
{
    if (text.size() < 52)
        return Text();
    const std::size_t length = static_cast<std::size_t>(std::stoul(testhost::narrow(text.substr(42, 10))));
    return text.substr(52, length);
}

}

int main(int argc, char** argv)
{
    const bench::Options options = bench::parseOptions(argc, argv, bench::Options{20, 300});

    testhost::PluginLibrary plugin(L"Joystick.dll");
    if (!plugin.loaded())
        bench::fail("Joystick.dll did not load (it must sit beside this program)");
    // Joystick.dll imports winmm, so whichever winmm the loader chose is loaded by now.
    HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    const bench::WinmmFunctions api(winmm);
    if (!api.joyGetNumDevs || !api.joyGetPosEx || !api.standIn())
        bench::fail("the stand-in winmm.dll is not the one loaded: run with scripts/wine-run "
                    "(WINEDLLOVERRIDES=winmm=n,b) and winmm.dll beside the program");

    const JOYCAPSA caps = bench::fullStickCaps();
    if (!api.plug(0, &caps))
        bench::fail("VirtualJoystickPlug");

    HWND host = bench::createMessageOnlyWindow(L"JoystickBenchmarkHost", hostProcedure);
    if (host == nullptr)
        bench::fail("CreateWindowEx");
    plugin.useWindow(host);
    if (plugin.onLoad(kAliasW) != 0)
        bench::fail("OnLoad");
    bench::askForEveryEvent(plugin);
    // Wine, like Windows, raises any period below USER_TIMER_MINIMUM (10 ms) to it.
    bench::command(plugin, u"setPeriod", {{u"milliseconds", u"1"}});
    bench::command(plugin, u"start", {});
    if (!SetTimer(host, kEmptyTimerId, 1, emptyTimerProc))
        bench::fail("SetTimer");

    // Calibration: the first ticks take the stick's position over silently (the prime
    // flags of start); they also show the real tick interval and how many ids a pass reads
    // (on the plug-in's reader thread, after the tick: the pass is counted once the host's
    // pending count, which includes it, is back to 0).
    std::vector<double> intervals;
    double previous = 0;
    LONG readsPerTick = 0;
    for (int i = 0; i < 30; ++i) {
        MSG tick = nextPollTick(host);
        const double at = bench::nowUs();
        if (i > 0)
            intervals.push_back(at - previous);
        previous = at;
        const LONG before = api.positionReads();
        DispatchMessageW(&tick);
        Text pending;
        for (DWORD waited = 0; plugin.get(L"Plugin_Messages_Pending", pending), pending != u"0"; ++waited) {
            if (waited > kWaitLimitMs)
                bench::fail("a pass did not finish");
            Sleep(1);
        }
        readsPerTick = api.positionReads() - before;
    }
    if (readsPerTick <= 0)
        bench::fail("the poll ran but read no joystick");
    sleeper.thread.reset(CreateThread(nullptr, 0, sleeperMain, nullptr, 0, nullptr));
    if (!sleeper.thread || !SetTimer(host, kWakingTimerId, 1, wakingTimerProc))
        bench::fail("the floor's sleeping thread or its timer");
    if (arrivals.count != 0)
        bench::fail("a still joystick raised events");

    bench::Bench bench;
    bench::Series& tickCost = bench.series("poll tick, nothing changed: DispatchMessage(WM_TIMER)");
    bench::Series& warmTick = bench.series("reference: the same tick dispatched again at once");
    bench::Series& wakingTick = bench.series("floor: DispatchMessage of a TIMERPROC waking a sleeping thread");
    char readsName[80];
    std::snprintf(readsName, sizeof readsName, "reference: the pass's %ld bare joyGetPosEx calls", readsPerTick);
    bench::Series& readsFloor = bench.series(readsName);
    bench::Series& wokenReadsFloor = bench.series("reference: the same reads, first thing after a timer wake-up");
    bench::Series& emptyTick = bench.series("reference: DispatchMessage(WM_TIMER) of an empty TIMERPROC");
    bench::Series& mutexPair = bench.series("reference: WaitForSingleObject + ReleaseMutex, Windows mutex");
    bench::Series& wokenMutexPair = bench.series("reference: the same, first thing after a timer wake-up");
    bench::Series& sectionPair = bench.series("reference: Enter/LeaveCriticalSection");
    bench::Series& latency = bench.series("latency: tick reading a move -> WM_COPYDATA in host window");
    bench::Series& changingTick = bench.series("reference: that tick's DispatchMessage (hands the pass over)");
    bench::Series& sendFloor = bench.series("floor: bare cross-thread SendMessageA(WM_COPYDATA), to arrival");
    bench::Series& sendRoundTrip = bench.series("reference: the same SendMessageA, to its return");

    int missed = 0;
    // The change is made just before the tick that will read it is dispatched, so the
    // measurement starts where the plug-in's work starts: a change made at a random moment
    // would add a wait for the next tick, up to a whole period (10 ms here, 50 ms by
    // default), which measures the timer rather than the plug-in.
    bench.addCase([&] {
        MSG tick = nextPollTick(host);
        JOYINFOEX state{};
        state.dwSize = sizeof state;
        api.getState(0, &state);
        state.dwXpos = state.dwXpos == kMoved ? kCentre : kMoved;
        api.setState(0, &state);
        const int expected = arrivals.count + 1;
        const double start = bench::nowUs();
        DispatchMessageW(&tick);
        const double dispatched = bench::nowUs();
        if (!pumpUntilArrivals(expected, 1000)) {
            ++missed;  // a move taken over silently: the first one after start
            return;
        }
        if (eventName(arrivals.lastText) != u"move")
            bench::fail("the change raised something other than onJoyMove");
        latency.add(arrivals.lastAt - start);
        changingTick.add(dispatched - start);
    });
    bench.addCase([&] {
        MSG tick = nextPollTick(host);
        tickCost.add(bench::timeUs([&] { DispatchMessageW(&tick); }));
        // The same tick again at once, with the plug-in's code and data still in the
        // caches, separates the price of coming in cold after a period of idling.
        warmTick.add(bench::timeUs([&] { DispatchMessageW(&tick); }));
    });
    bench.addCase([&] {
        MSG tick = nextTimerMessage(host, kWakingTimerId);
        wakingTick.add(bench::timeUs([&] { DispatchMessageW(&tick); }));
    });
    // The poll takes the instance's lock once per joystick read successfully, and the
    // event road takes the channel queue's lock; both are Windows mutexes, whose every
    // acquisition and release is a request to the wineserver under Wine. A tick comes after
    // the thread (and often the wineserver) slept, so the pair is also timed in that state.
    const KernelHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    auto lockAndUnlock = [&] {
        WaitForSingleObject(mutex.get(), INFINITE);
        ReleaseMutex(mutex.get());
    };
    bench.addCase([&] {
        MSG tick = nextTimerMessage(host, kEmptyTimerId);
        wokenMutexPair.add(bench::timeUs(lockAndUnlock));
        emptyTick.add(bench::timeUs([&] { DispatchMessageW(&tick); }));
    });
    volatile MMRESULT sink = 0;
    auto bareReads = [&] {
        for (LONG id = 0; id < readsPerTick; ++id) {
            JOYINFOEX info{};
            info.dwSize = sizeof info;
            info.dwFlags = JOY_RETURNALL;
            sink = sink + api.joyGetPosEx(static_cast<UINT>(id), &info);
        }
    };
    bench.addCase([&] { readsFloor.add(bench::timeUs(bareReads)); });
    // A tick runs after its thread has idled for a whole period, when code and data have
    // left the caches; the floor read in the same state is the like-for-like comparison.
    bench.addCase([&] {
        nextTimerMessage(host, kEmptyTimerId);
        wokenReadsFloor.add(bench::timeUs(bareReads));
    });
    bench.addCase([&] { mutexPair.add(bench::timeUs(lockAndUnlock)); });
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    bench.addCase([&] {
        sectionPair.add(bench::timeUs([&] {
            EnterCriticalSection(&section);
            LeaveCriticalSection(&section);
        }));
    });
    BareSender sender(host);
    bench.addCase([&] {
        if (arrivals.lastText.empty())
            return;  // no event seen yet to copy the size of
        const int expected = arrivals.count + 1;
        sender.start(arrivals.lastText);
        if (!pumpUntilArrivals(expected, kWaitLimitMs))
            bench::fail("the bare WM_COPYDATA did not arrive");
        sender.finish();
        sendFloor.add(arrivals.lastAt - sender.sentAt());
        sendRoundTrip.add(sender.returnedAt() - sender.sentAt());
    });

    bench.run(options);

    KillTimer(host, kEmptyTimerId);
    KillTimer(host, kWakingTimerId);
    AcquireSRWLockExclusive(&sleeper.lock);
    sleeper.stop = true;
    ReleaseSRWLockExclusive(&sleeper.lock);
    WakeConditionVariable(&sleeper.wake);
    WaitForSingleObject(sleeper.thread.get(), INFINITE);
    sleeper.thread.reset();
    bench.printHeader("poll_benchmark", options);
    const bench::Summary period = bench::summarize(intervals);
    std::printf("  poll period asked 1 ms, tick interval observed: median %.1f us; ids read per pass: %ld"
                " (joyGetNumDevs says %u)\n",
                period.median, readsPerTick, api.joyGetNumDevs());
    std::printf("  event message: %u bytes of WM_COPYDATA\n", static_cast<unsigned>(arrivals.lastText.size() * 2));
    for (const bench::Series* row : {&tickCost, &warmTick, &wakingTick, &readsFloor, &wokenReadsFloor, &emptyTick,
                                     &mutexPair, &wokenMutexPair, &sectionPair})
        bench.printRow(*row);
    bench.printRatio("poll tick / waking a sleeping thread", tickCost, wakingTick);
    bench.printRatio("the same tick again at once / waking a sleeping thread", warmTick, wakingTick);
    for (const bench::Series* row : {&latency, &changingTick, &sendFloor, &sendRoundTrip})
        bench.printRow(*row);
    bench.printRatio("change-to-arrival latency / bare WM_COPYDATA", latency, sendFloor);
    if (missed != 0)
        std::printf("  note: %d changes raised no event (taken over silently)\n", missed);
    std::fflush(stdout);

    DeleteCriticalSection(&section);
    bench::command(plugin, u"stop", {});
    plugin.onUnload(kAliasW);
    plugin.free();
    DestroyWindow(host);
    return 0;
}
