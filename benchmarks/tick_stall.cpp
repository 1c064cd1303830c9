// stall_benchmark: how long each poll tick of Joystick.dll holds the host window's thread,
// every tick of a run of many seconds at the period a host uses, so that the rare long ticks
// show: Wine's own winmm re-enumerates its devices from inside a read of an absent id about
// every 2 s. Against the stand-in winmm with a virtual stick moving at irregular moments it
// also times each change of the stick to the arrival of the onJoyMove that reports it.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/bench_harness.h"
#include "benchmarks/joystick_session.h"
#include "benchmarks/stand_in_controls.h"
#include "tests/windows/plugin_host.h"

namespace {
using testhost::Text;

const wchar_t kAliasW[] = L"Joystick";
// The floor: a timer of the benchmark's own on the same window, at the same period, whose
// procedure does nothing. Its dispatch shows what the machine adds to any tick (the host's
// thread descheduled in the middle of one, say) in the same run.
using bench::kEmptyTimerId;
constexpr int kPeriodMs = bench::kLatencyPeriodMs;
using bench::kLatencyBoundUs;
constexpr double kLongTickUs = 1000;
constexpr double kNoTickLimitUs = 5e6;
// The host thread may sit in one call (a tick, a command, the unload) as long as it may go
// without a tick before the run is given up; the whole run may overrun its length by the
// second figure.
constexpr ULONGLONG kStuckLimitMs = 5000;
constexpr ULONGLONG kOverrunLimitMs = 60000;
// Drains the events of the last changes after the run, ticks still dispatched (untimed).
constexpr DWORD kDrainMs = 300;
// The stick's X steps through multiples of 1000, twice the default threshold of 500, and
// comes back to a value only after 64 changes (about 0.6 s), so an event's X names its
// change unambiguously.
constexpr DWORD kStep = 1000;
constexpr DWORD kValues = 64;

// Ends the process at once, without the library's unload: called when something hangs, so
// nothing that might hang again may run.
[[noreturn]] void giveUp(int code, const char* format, ...)
{
    std::fflush(stdout);
    std::fprintf(stderr, "stall_benchmark: ");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::abort();
}

// Gives up the run when the host thread makes no progress for kStuckLimitMs (a tick stuck in
// the driver, a command or an unload that hangs) or the run overruns its length, so the
// benchmark ends in bounded time whatever the plug-in does.
class Watchdog {
public:
    explicit Watchdog(ULONGLONG limitMs) : deadline_(GetTickCount64() + limitMs)
    {
        beat("starting");
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        stop_ = true;
        thread_.join();
    }
    void beat(const char* phase)
    {
        phase_.store(phase);
        lastBeat_.store(GetTickCount64());
    }

private:
    void watch()
    {
        while (!stop_) {
            Sleep(100);
            const ULONGLONG now = GetTickCount64();
            if (now - lastBeat_.load() > kStuckLimitMs)
                giveUp(3, "the host thread has been %s for more than %llu s; giving up", phase_.load(),
                       static_cast<unsigned long long>(kStuckLimitMs / 1000));
            if (now > deadline_)
                giveUp(3, "the run overran its length by more than %llu s (last: %s); giving up",
                       static_cast<unsigned long long>(kOverrunLimitMs / 1000), phase_.load());
        }
    }

    const ULONGLONG deadline_;
    std::atomic<const char*> phase_{""};
    std::atomic<ULONGLONG> lastBeat_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Options {
    int seconds = 60;
    bool systemWinmm = false;
    UINT absentDelayMs = 0;
};

const char kUsage[] = "usage: stall_benchmark [--seconds N] [--system-winmm | --stand-in [--absent-delay MS]]";

Options parseOptions(int argc, char** argv)
{
    Options options;
    bool standIn = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seconds") == 0 && hasValue && std::atoi(argv[i + 1]) > 0)
            options.seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--absent-delay") == 0 && hasValue && std::atoi(argv[i + 1]) >= 0)
            options.absentDelayMs = static_cast<UINT>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--system-winmm") == 0)
            options.systemWinmm = true;
        else if (std::strcmp(argv[i], "--stand-in") == 0)
            standIn = true;
        else
            giveUp(2, "%s", kUsage);
    }
    if (options.systemWinmm && (standIn || options.absentDelayMs != 0))
        giveUp(2, "%s", kUsage);
    return options;
}

void CALLBACK emptyTimerProc(HWND, UINT, UINT_PTR, DWORD) {}

using bench::Arrival;

// The X of an onJoyMove event (target "move"; payload "id,x,y,z,r,u,v,pov"), or false for
// any other message.
bool moveX(const Text& text, DWORD& x)
{
    bench::EventMessage event;
    if (!bench::readEvent(text, event) || event.target != "move" || event.numbers.size() < 2)
        return false;
    x = static_cast<DWORD>(event.numbers[1]);
    return true;
}

struct Change {
    double at = 0;  // stamped just before the new state is stored
    DWORD x = 0;
};

// Moves the virtual stick's X at irregular moments (7 to 13 ms apart) from a thread of its
// own, as a hand on a stick does, independent of the poll's timer.
class StickMover {
public:
    StickMover(bench::StateFunction getState, bench::SetStateFunction setState)
        : getState_(getState), setState_(setState)
    {
        changes_.reserve(200000);
        thread_ = std::thread([this] { move(); });
    }
    ~StickMover() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Valid after stop().
    const std::vector<Change>& changes() const { return changes_; }

private:
    void move()
    {
        std::mt19937 random(20261216);
        std::uniform_int_distribution<int> gapMs(7, 13);
        JOYINFOEX state{};
        state.dwSize = sizeof state;
        if (!getState_(0, &state))
            giveUp(1, "VirtualJoystickGetState");
        for (DWORD k = 0; !stop_; ++k) {
            Sleep(static_cast<DWORD>(gapMs(random)));
            state.dwXpos = kStep * (1 + k % kValues);
            // Recorded before the store, so any event carrying the value finds its change.
            changes_.push_back(Change{bench::nowUs(), state.dwXpos});
            setState_(0, &state);
        }
    }

    bench::StateFunction getState_;
    bench::SetStateFunction setState_;
    std::vector<Change> changes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Plugs a second joystick in at id 1 with button 0 held, keeps it 2.5 s, unplugs it, and
// after 1 s plugs it in again, from a thread of its own: how long the poll takes to notice a
// joystick that appears (it probes the ids that do not answer once a second).
class PlugCycler {
public:
    PlugCycler(bench::PlugFunction plug, bench::UnplugFunction unplug, bench::StateFunction getState,
               bench::SetStateFunction setState)
        : plug_(plug), unplug_(unplug), getState_(getState), setState_(setState)
    {
        thread_ = std::thread([this] { cycle(); });
    }
    ~PlugCycler() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // When each plug-in happened (stamped just before the joystick appears), and how many of
    // them were followed by their unplugging (the last may still be in when the run ends).
    // Valid after stop().
    const std::vector<double>& plugs() const { return plugs_; }
    std::size_t unplugged() const { return unplugged_; }

private:
    bool pause(DWORD milliseconds)
    {
        for (DWORD waited = 0; waited < milliseconds && !stop_; waited += 10)
            Sleep(10);
        return !stop_;
    }
    void cycle()
    {
        JOYCAPSA caps{};
        std::snprintf(caps.szPname, sizeof caps.szPname, "Benchmark pad");
        caps.wXmax = caps.wYmax = 65534;
        caps.wNumButtons = caps.wMaxButtons = 4;
        caps.wNumAxes = caps.wMaxAxes = 2;
        while (pause(1000)) {
            plugs_.push_back(bench::nowUs());
            if (!plug_(1, &caps))
                giveUp(1, "VirtualJoystickPlug");
            JOYINFOEX state{};
            state.dwSize = sizeof state;
            getState_(1, &state);
            state.dwButtons = 1;
            setState_(1, &state);
            if (!pause(2500))
                break;
            unplug_(1);
            ++unplugged_;
        }
    }

    bench::PlugFunction plug_;
    bench::UnplugFunction unplug_;
    bench::StateFunction getState_;
    bench::SetStateFunction setState_;
    std::vector<double> plugs_;
    std::size_t unplugged_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// For each plug-in, the time to the first onJoyAnyButton of joystick 1 pressing button 0
// after it; a plug-in whose press did not arrive before the next plug-in is counted apart,
// unless the run ended before the joystick was unplugged again.
std::vector<double> plugLatencies(const std::vector<double>& plugs, std::size_t unplugged,
                                  const std::vector<Arrival>& received, std::size_t& missed)
{
    std::vector<double> samples;
    missed = 0;
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        const double next = i + 1 < plugs.size() ? plugs[i + 1] : 1e300;
        bool found = false;
        for (const Arrival& arrival : received) {
            bench::EventMessage event;
            if (arrival.at < plugs[i] || arrival.at >= next || !bench::readEvent(arrival.text, event))
                continue;
            if (event.target == "anyButton" && event.payload == "1,0,1") {
                samples.push_back(arrival.at - plugs[i]);
                found = true;
                break;
            }
        }
        if (!found && i < unplugged)
            ++missed;
    }
    return samples;
}

struct Latencies {
    std::vector<double> samples;
    std::vector<double> changedAt;  // when each sample's change was made
    std::size_t moveEvents = 0;
    std::size_t otherMessages = 0;
    std::size_t unmatchedEvents = 0;
    std::size_t coalesced = 0;   // superseded by a later change before a tick read them
    std::size_t unreported = 0;  // after the last reported change, when the run ended
};

// Pairs each onJoyMove with the most recent change before it whose X it carries; changes
// that several in one period replaced are reported by the event of the last of them.
Latencies pairChanges(const std::vector<Change>& changes, const std::vector<Arrival>& received)
{
    Latencies result;
    std::vector<bool> reported(changes.size(), false);
    for (const Arrival& arrival : received) {
        DWORD x = 0;
        if (!moveX(arrival.text, x)) {
            ++result.otherMessages;
            continue;
        }
        ++result.moveEvents;
        auto candidate = std::upper_bound(changes.begin(), changes.end(), arrival.at,
                                          [](double at, const Change& change) { return at < change.at; });
        bool found = false;
        while (candidate != changes.begin()) {
            --candidate;
            if (candidate->x == x) {
                result.samples.push_back(arrival.at - candidate->at);
                result.changedAt.push_back(candidate->at);
                reported[static_cast<std::size_t>(candidate - changes.begin())] = true;
                found = true;
                break;
            }
        }
        if (!found)
            ++result.unmatchedEvents;
    }
    std::size_t lastReported = 0;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (reported[i])
            lastReported = i + 1;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (!reported[i])
            ++(i < lastReported ? result.coalesced : result.unreported);
    return result;
}

void printHeading()
{
    std::printf("  %-58s %6s %9s %9s %9s %9s %7s\n", "microseconds", "n", "median", "p99", "p99.9", "max", ">1 ms");
}

void printRow(const char* name, const std::vector<double>& samples)
{
    const std::vector<double> sorted = bench::sortedCopy(samples);
    const long over = std::count_if(sorted.begin(), sorted.end(), [](double us) { return us > kLongTickUs; });
    std::printf("  %-58s %6zu %9.1f %9.1f %9.1f %9.1f %7ld\n", name, sorted.size(), bench::percentile(sorted, 0.5),
                bench::percentile(sorted, 0.99), bench::percentile(sorted, 0.999), sorted.empty() ? 0.0 : sorted.back(),
                over);
}
// Says which winmm the plug-in loaded and, with the stand-in, plugs in the stick the run
// moves; gives up when it is not the winmm asked for.
void prepareWinmm(const Options& options, HMODULE winmm, const bench::WinmmFunctions& api)
{
    wchar_t winmmPath[MAX_PATH] = L"?";
    GetModuleFileNameW(winmm, winmmPath, MAX_PATH);
    if (options.systemWinmm) {
        if (api.plug != nullptr)
            giveUp(1,
                   "the stand-in winmm.dll was loaded (%ls), not Wine's own: run with "
                   "JOY_WINEDLLOVERRIDES='mscoree,mshtml=;winmm=b'",
                   winmmPath);
        // Wine's builtin DLLs carry this text in their DOS stub. Wine names a builtin loaded in
        // place of a file it found beside the program after that file, so the path alone
        // does not tell.
        const bool wineBuiltin = std::memcmp(reinterpret_cast<const char*>(winmm) + 0x40, "Wine builtin DLL", 16) == 0;
        std::printf("  winmm: %s, loaded as %ls: it has no VirtualJoystickPlug export, so it is not the stand-in;"
                    " no joystick; joyGetNumDevs says %u\n",
                    wineBuiltin ? "Wine's builtin" : "the system's", winmmPath, api.joyGetNumDevs());
        return;
    }
    if (!api.standIn())
        giveUp(1,
               "the stand-in winmm.dll is not the one loaded (%ls): run with scripts/wine-run "
               "(WINEDLLOVERRIDES=winmm=n,b) and winmm.dll beside the program",
               winmmPath);
    const JOYCAPSA caps = bench::fullStickCaps();
    if (!api.plug(0, &caps))
        giveUp(1, "VirtualJoystickPlug");
    if (!api.setAbsentDelay(options.absentDelayMs))
        giveUp(1, "VirtualJoystickSetAbsentDelay refused %u ms", options.absentDelayMs);
    std::printf("  winmm: the stand-in, %ls; one virtual stick at id 0, its X moved by %lu every 7 to 13 ms"
                " from a thread of its own; the other ids answer \"unplugged\"",
                winmmPath, static_cast<unsigned long>(kStep));
    if (options.absentDelayMs != 0)
        std::printf(" after a delay of %u ms (VirtualJoystickSetAbsentDelay)", options.absentDelayMs);
    else
        std::printf(" at once");
    std::printf("\n");
}

// Which XInput the plug-in loaded (start's reading of the joysticks prepares it): Wine's own,
// the stand-in, or none.
void printXInput()
{
    const HMODULE xinput = GetModuleHandleW(L"xinput1_4.dll");
    const char* which = xinput == nullptr                                     ? "none loaded"
                        : GetProcAddress(xinput, "VirtualPadPlug") != nullptr ? "the stand-in xinput1_4.dll"
                        : std::memcmp(reinterpret_cast<const char*>(xinput) + 0x40, "Wine builtin DLL", 16) == 0
                            ? "Wine's builtin xinput1_4.dll, no pad"
                            : "the system's xinput1_4.dll";
    std::printf("  XInput: %s\n", which);
}

// What the host's message loop saw of the ticks in the run.
struct TickRun {
    double firstTickUs = -1;  // the first tick, not counted in `ticks`
    double runStart = 0;
    std::vector<double> ticks;       // how long each tick held the thread
    std::vector<double> tickStarts;  // when each began
    std::vector<double> emptyTicks;  // the floor's
    LONG reads = 0;                  // position reads in the run (the stand-in's count)
    LONG absentReads = 0;
    std::unique_ptr<StickMover> mover;
    std::unique_ptr<PlugCycler> cycler;
};

// The host's message loop for the run. The first tick takes the stick's position over
// silently (the prime flags of start) and, against Wine's winmm, loads its driver: it is
// timed apart, and the run of `seconds` starts when it returns, with the stick starting to
// move. Ends with the mover and the cycler stopped and the last events drained.
TickRun runTicks(HWND host, const Options& options, const bench::WinmmFunctions& api, Watchdog& watchdog)
{
    TickRun run;
    const std::size_t expectedTicks = static_cast<std::size_t>(options.seconds) * (1000 / kPeriodMs) * 2 + 100;
    run.ticks.reserve(expectedTicks);
    run.tickStarts.reserve(expectedTicks);
    double lastTickAt = bench::nowUs();
    double runEnd = 0;
    LONG readsBefore = 0;
    LONG absentBefore = 0;
    for (;;) {
        MSG message;
        bool timeUp = false;
        while (!timeUp && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            const bool pollTick = bench::isPollTick(message, host);
            const bool emptyTick =
                message.message == WM_TIMER && message.hwnd == host && message.wParam == kEmptyTimerId;
            if (emptyTick && run.firstTickUs >= 0) {
                const double at = bench::nowUs();
                DispatchMessageW(&message);
                run.emptyTicks.push_back(bench::nowUs() - at);
                continue;
            }
            if (!pollTick) {
                watchdog.beat("dispatching a message other than a tick");
                DispatchMessageW(&message);
                continue;
            }
            const double at = bench::nowUs();
            watchdog.beat("inside the DispatchMessage of a poll tick");
            DispatchMessageW(&message);
            const double done = bench::nowUs();
            watchdog.beat("in the message loop");
            lastTickAt = at;
            if (run.firstTickUs < 0) {
                run.firstTickUs = done - at;
                run.runStart = done;
                runEnd = run.runStart + options.seconds * 1e6;
                if (!options.systemWinmm) {
                    readsBefore = api.positionReads();
                    absentBefore = api.absentReads();
                    run.mover = std::make_unique<StickMover>(api.getState, api.setState);
                    run.cycler = std::make_unique<PlugCycler>(api.plug, api.unplug, api.getState, api.setState);
                }
                continue;
            }
            run.ticks.push_back(done - at);
            run.tickStarts.push_back(at);
            // A tick longer than the period finds the next one due at once and the queue never
            // empties, so the time is checked between messages too.
            timeUp = done >= runEnd;
        }
        const double now = bench::nowUs();
        if (run.firstTickUs >= 0 && now >= runEnd)
            break;
        if (now - lastTickAt > kNoTickLimitUs)
            giveUp(1, "no poll tick for %.0f s (after %zu ticks)", kNoTickLimitUs / 1e6, run.ticks.size());
        watchdog.beat("waiting for messages");
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (!options.systemWinmm) {
        run.reads = api.positionReads() - readsBefore;
        run.absentReads = api.absentReads() - absentBefore;
    }
    if (run.mover)
        run.mover->stop();
    if (run.cycler)
        run.cycler->stop();
    watchdog.beat("draining the last events");
    const DWORD drainStart = GetTickCount();
    while (GetTickCount() - drainStart < kDrainMs) {
        MSG message;
        while (GetTickCount() - drainStart < kDrainMs && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return run;
}

void printTicks(const TickRun& run, const Options& options)
{
    std::vector<double> intervals;
    for (std::size_t i = 1; i < run.tickStarts.size(); ++i)
        intervals.push_back(run.tickStarts[i] - run.tickStarts[i - 1]);
    const std::vector<double> sortedIntervals = bench::sortedCopy(intervals);
    std::printf("  first tick after start (not counted below; Wine's winmm loads its driver during it): %.1f us\n",
                run.firstTickUs);
    std::printf("  tick interval observed: median %.1f us, p99 %.1f us, max %.1f us (period asked: %d ms)\n",
                bench::percentile(sortedIntervals, 0.5), bench::percentile(sortedIntervals, 0.99),
                sortedIntervals.empty() ? 0.0 : sortedIntervals.back(), kPeriodMs);
    if (!options.systemWinmm && !run.ticks.empty())
        std::printf("  joystick position reads during the run, per tick: %.2f, of them for absent ids: %.2f\n",
                    static_cast<double>(run.reads) / run.ticks.size(),
                    static_cast<double>(run.absentReads) / run.ticks.size());
    printHeading();
    printRow("poll tick: WM_TIMER retrieved -> DispatchMessage returned", run.ticks);
    printRow("floor: the same for an empty timer procedure", run.emptyTicks);
    // When the long ticks come, in seconds from the start of the run: Wine's driver
    // re-enumerates at most every 2 s.
    std::vector<std::size_t> order = bench::largestFirst(run.ticks, 8);
    const std::size_t shown = order.size();
    std::sort(order.begin(), order.end());
    std::printf("  the %zu longest ticks (us at s into the run):", shown);
    for (std::size_t i = 0; i < shown; ++i)
        std::printf(" %.0f@%.2f", run.ticks[order[i]], (run.tickStarts[order[i]] - run.runStart) / 1e6);
    std::printf("\n");
}

// The latencies of the changes made while the host's ticks came on time: the two ticks
// around the change no more than a period and 1 ms apart. A change made in a longer gap of
// the host's own thread waits for the host, whatever the plug-in does.
std::vector<double> latenciesBetweenTicksOnTime(const Latencies& latencies, const std::vector<double>& tickStarts)
{
    std::vector<double> samples;
    for (std::size_t i = 0; i < latencies.samples.size(); ++i) {
        const auto next = std::lower_bound(tickStarts.begin(), tickStarts.end(), latencies.changedAt[i]);
        if (next == tickStarts.begin() || next == tickStarts.end())
            continue;
        if (*next - *(next - 1) <= (kPeriodMs + 1) * 1000.0)
            samples.push_back(latencies.samples[i]);
    }
    return samples;
}

void printLatencies(const StickMover& mover, const std::vector<double>& tickStarts)
{
    const std::vector<Change>& changes = mover.changes();
    const Latencies latencies = pairChanges(changes, bench::arrivals());
    std::vector<double> gaps;
    for (std::size_t i = 1; i < changes.size(); ++i)
        gaps.push_back(changes[i].at - changes[i - 1].at);
    std::printf("  stick changes: %zu, median %.1f us apart; onJoyMove events: %zu; changes replaced before the poll"
                " read them: %zu; not yet reported when the run ended: %zu\n",
                changes.size(), bench::percentile(bench::sortedCopy(gaps), 0.5), latencies.moveEvents,
                latencies.coalesced, latencies.unreported);
    if (latencies.otherMessages != 0 || latencies.unmatchedEvents != 0)
        std::printf("  note: %zu messages other than onJoyMove, %zu onJoyMove events matching no change\n",
                    latencies.otherMessages, latencies.unmatchedEvents);
    const std::vector<double> sortedLatency = bench::sortedCopy(latencies.samples);
    const double worst = sortedLatency.empty() ? 0.0 : sortedLatency.back();
    std::printf("  %-58s %6s %9s %9s %9s\n", "", "n", "median", "p99", "max");
    std::printf("  %-58s %6zu %9.1f %9.1f %9.1f\n", "latency: stick change -> its onJoyMove in the host window",
                sortedLatency.size(), bench::percentile(sortedLatency, 0.5), bench::percentile(sortedLatency, 0.99),
                worst);
    std::printf("  %-58s %6s %9s %9s %9.1f\n", "bound: one period + 2 ms", "", "", "", kLatencyBoundUs);
    std::printf("  ratio %-52s %6s %9s %9s %9.2f\n", "max latency / bound", "", "", "", worst / kLatencyBoundUs);
    const std::vector<double> onTime = bench::sortedCopy(latenciesBetweenTicksOnTime(latencies, tickStarts));
    const double worstOnTime = onTime.empty() ? 0.0 : onTime.back();
    std::printf("  %-58s %6zu %9.1f %9.1f %9.1f\n", "the same, changes between two ticks on time", onTime.size(),
                bench::percentile(onTime, 0.5), bench::percentile(onTime, 0.99), worstOnTime);
    std::printf("  ratio %-52s %6s %9s %9s %9.2f\n", "its max / bound", "", "", "", worstOnTime / kLatencyBoundUs);
    // Where the worst ones waited: the ticks that followed each change, against its event's
    // arrival, all in ms after the change. An arrival just after the second or third tick
    // is a pass that did not come; one long after the first is a late pass or message.
    const std::vector<std::size_t> order = bench::largestFirst(latencies.samples, 3);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const double changed = latencies.changedAt[order[k]];
        std::printf("  worst %zu: event after %.1f ms; ticks after", k + 1, latencies.samples[order[k]] / 1000);
        auto tick = std::lower_bound(tickStarts.begin(), tickStarts.end(), changed);
        for (int n = 0; n < 3 && tick != tickStarts.end(); ++n, ++tick)
            std::printf(" %.1f", (*tick - changed) / 1000);
        std::printf(" ms\n");
    }
}

void printPlugLatencies(const PlugCycler& cycler)
{
    std::size_t missed = 0;
    const std::vector<double> sortedPlug =
        bench::sortedCopy(plugLatencies(cycler.plugs(), cycler.unplugged(), bench::arrivals(), missed));
    std::printf("  joystick 1 plugged in %zu times with button 0 held (2.5 s in, 1 s out); its press not reported"
                " while it was in: %zu (the run may end with it in: not counted)\n",
                cycler.plugs().size(), missed);
    std::printf("  %-58s %6zu %9.1f %9.1f %9.1f\n", "plug-in -> its first onJoyAnyButton in the host window",
                sortedPlug.size(), bench::percentile(sortedPlug, 0.5), bench::percentile(sortedPlug, 0.99),
                sortedPlug.empty() ? 0.0 : sortedPlug.back());
    std::printf("  %-58s %6s %9s %9s %9.1f\n", "bound: 2 s", "", "", "", 2e6);
    std::printf("  ratio %-52s %6s %9s %9s %9.2f\n", "max / bound", "", "", "",
                (sortedPlug.empty() ? 0.0 : sortedPlug.back()) / 2e6);
}
}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    Watchdog watchdog(static_cast<ULONGLONG>(options.seconds) * 1000 + kOverrunLimitMs);
    bench::arrivals().reserve(static_cast<std::size_t>(options.seconds) * 200 + 1000);

    watchdog.beat("loading Joystick.dll");
    testhost::PluginLibrary plugin(L"Joystick.dll");
    if (!plugin.loaded())
        giveUp(1, "Joystick.dll did not load (it must sit beside this program)");
    // Joystick.dll imports winmm, so whichever winmm the loader chose is loaded by now.
    HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    const bench::WinmmFunctions api(winmm);
    if (api.joyGetNumDevs == nullptr)
        giveUp(1, "the loaded winmm.dll has no joyGetNumDevs");

    std::printf("stall_benchmark: every poll tick of Joystick.dll on the host window's thread, %d s at setPeriod %d"
                " (threshold left at its default, 500)\n",
                options.seconds, kPeriodMs);
    prepareWinmm(options, winmm, api);
    std::printf("  a tick: from PeekMessage returning the WM_TIMER of the plug-in's timer on the host window to the"
                " return of its DispatchMessage\n");
    std::fflush(stdout);

    HWND host = bench::createMessageOnlyWindow(L"JoystickStallBenchmarkHost", bench::recordingHostProcedure);
    if (host == nullptr)
        giveUp(1, "CreateWindowEx");
    plugin.useWindow(host);
    watchdog.beat("in OnLoad");
    if (plugin.onLoad(kAliasW) != 0)
        giveUp(1, "OnLoad");
    watchdog.beat("in a command");
    bench::askForEveryEvent(plugin);
    bench::command(plugin, u"setPeriod", {{u"milliseconds", testhost::widen(std::to_string(kPeriodMs))}});
    bench::command(plugin, u"start", {});
    if (!SetTimer(host, kEmptyTimerId, kPeriodMs, emptyTimerProc))
        giveUp(1, "SetTimer of the empty timer");

    const TickRun run = runTicks(host, options, api, watchdog);
    printXInput();
    printTicks(run, options);
    if (run.mover)
        printLatencies(*run.mover, run.tickStarts);
    if (run.cycler)
        printPlugLatencies(*run.cycler);
    std::fflush(stdout);

    KillTimer(host, kEmptyTimerId);
    watchdog.beat("in the stop command");
    bench::command(plugin, u"stop", {});
    watchdog.beat("in OnUnload");
    plugin.onUnload(kAliasW);
    watchdog.beat("in FreeLibrary");
    plugin.free();
    DestroyWindow(host);
    watchdog.beat("done");
    return 0;
}
