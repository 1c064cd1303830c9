// trigger_latency: the latency of onJoyTriggers against that of onJoyMove, on the same road.
// A virtual gamepad of the stand-in XInput, paired with its twin among the stand-in winmm's
// joysticks, changes at irregular moments (7 to 13 ms apart, from a thread of its own): each
// change pulls its right trigger to a new value and moves its twin's X, one right after the
// other. Both reach the host window through the same poll pass, decision and channel; each
// event is timed from its change to its arrival in the host window, against the same bound
// (one period and 2 ms) at the stall benchmark's period.
#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr int kPeriodMs = bench::kLatencyPeriodMs;
constexpr double kBoundUs = bench::kLatencyBoundUs;
constexpr DWORD kStep = 1000;
// The trigger takes 1 to 255 and the stick 64 values: an event names its change among the
// last ones, a quarter of a second or more back.
constexpr int kTriggerValues = 255;
constexpr DWORD kStickValues = 64;

// The stand-in XInput's controls, in the xinput1_4.dll of the system folder (the one the
// plug-in loads); null without the stand-in.
struct PadControls {
    PadControls()
    {
        wchar_t path[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        const std::wstring file = std::wstring(path, length) + L"\\xinput1_4.dll";
        const HMODULE module = LoadLibraryW(file.c_str());
        plug = bench::exportOf<PlugFunction>(module, "VirtualPadPlug");
        setGamepad = bench::exportOf<SetGamepadFunction>(module, "VirtualPadSetGamepad");
    }
    using PlugFunction = BOOL(WINAPI*)(DWORD);
    using SetGamepadFunction = BOOL(WINAPI*)(DWORD, const XINPUT_GAMEPAD*);
    PlugFunction plug = nullptr;
    SetGamepadFunction setGamepad = nullptr;
};

using bench::Arrival;

struct Change {
    double at;  // stamped before either side is changed
    int trigger;
    DWORD x;
};

// Changes the pad and its twin from a thread of its own until stopped.
class PadMover {
public:
    PadMover(const PadControls& pads, const bench::WinmmFunctions& winmm) : pads_(pads), winmm_(winmm)
    {
        changes_.reserve(20000);
        thread_ = std::thread([this] { move(); });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ~PadMover() { stop(); }
    const std::vector<Change>& changes() const { return changes_; }

private:
    void move()
    {
        std::mt19937 random(20270105);
        std::uniform_int_distribution<int> gapMs(7, 13);
        JOYINFOEX state{};
        state.dwSize = sizeof state;
        winmm_.getState(0, &state);
        XINPUT_GAMEPAD gamepad{};
        for (int k = 0; !stop_; ++k) {
            Sleep(static_cast<DWORD>(gapMs(random)));
            const Change change{bench::nowUs(), 1 + k % kTriggerValues,
                                kStep * (1 + static_cast<DWORD>(k) % kStickValues)};
            changes_.push_back(change);
            gamepad.bRightTrigger = static_cast<BYTE>(change.trigger);
            pads_.setGamepad(0, &gamepad);
            state.dwXpos = change.x;
            winmm_.setState(0, &state);
        }
    }

    const PadControls& pads_;
    const bench::WinmmFunctions& winmm_;
    std::vector<Change> changes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The latest change before `at` for which `matches` holds.
template <typename Matches>
const Change* changeOf(const std::vector<Change>& changes, double at, Matches matches)
{
    auto candidate =
        std::upper_bound(changes.begin(), changes.end(), at, [](double t, const Change& c) { return t < c.at; });
    while (candidate != changes.begin()) {
        --candidate;
        if (matches(*candidate))
            return &*candidate;
    }
    return nullptr;
}

void printRow(const char* name, const std::vector<double>& samples, const std::vector<double>& against)
{
    const std::vector<double> sorted = bench::sortedCopy(samples);
    const std::vector<double> other = bench::sortedCopy(against);
    const double median = bench::percentile(sorted, 0.5), p99 = bench::percentile(sorted, 0.99);
    const double worst = sorted.empty() ? 0.0 : sorted.back();
    std::printf("  %-40s %6zu %9.1f %9.1f %9.1f %8.2f\n", name, sorted.size(), median, p99, worst, worst / kBoundUs);
    if (!other.empty())
        std::printf("  %-40s %6s %9.2f %9.2f %9.2f\n", "  ratio to onJoyMove's", "",
                    median / bench::percentile(other, 0.5), p99 / bench::percentile(other, 0.99), worst / other.back());
}
}  // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0 && std::atoi(argv[i + 1]) > 0)
            seconds = std::atoi(argv[++i]);

    testhost::PluginLibrary plugin(L"Joystick.dll");
    if (!plugin.loaded())
        bench::fail("Joystick.dll did not load (it must sit beside this program)");
    const bench::WinmmFunctions winmm(GetModuleHandleW(L"winmm.dll"));
    const PadControls pads;
    if (!winmm.standIn() || pads.plug == nullptr || pads.setGamepad == nullptr)
        bench::fail("the stand-in winmm.dll and the stand-in xinput1_4.dll are needed: run with scripts/wine-run");
    JOYCAPSA twin{};
    twin.wMid = 0x045E;
    twin.wPid = 0x028E;
    twin.wNumButtons = twin.wMaxButtons = 10;
    twin.wNumAxes = twin.wMaxAxes = 5;
    twin.wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
    twin.wXmax = twin.wYmax = twin.wZmax = twin.wRmax = twin.wUmax = twin.wVmax = 65535;
    if (!pads.plug(0) || !winmm.plug(0, &twin))
        bench::fail("plugging the pad and its twin");

    HWND host = bench::createMessageOnlyWindow(L"JoystickTriggerLatencyHost", bench::recordingHostProcedure);
    plugin.useWindow(host);
    if (plugin.onLoad(L"Joystick") != 0)
        bench::fail("OnLoad");
    bench::command(plugin, u"setNotify", {{u"event", u"onJoyMove"}, {u"result", u"move"}});
    bench::command(plugin, u"setNotify", {{u"event", u"onJoyTriggers"}, {u"result", u"triggers"}});
    bench::command(plugin, u"setPeriod", {{u"milliseconds", testhost::widen(std::to_string(kPeriodMs))}});
    bench::command(plugin, u"start", {});
    std::printf("trigger_latency: an XInput pad's right trigger and its twin's X changed together every 7 to 13 ms"
                " for %d s, setPeriod %d; each event timed from its change to its arrival in the host window\n",
                seconds, kPeriodMs);

    auto pump = [](DWORD milliseconds) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < milliseconds) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    };
    pump(500);  // the first passes: the pad paired, the stick's position taken over
    bench::arrivals().clear();
    bench::arrivals().reserve(static_cast<std::size_t>(seconds) * 250);
    PadMover mover(pads, winmm);
    pump(static_cast<DWORD>(seconds) * 1000);
    mover.stop();
    pump(300);

    std::vector<double> triggerLatency, moveLatency;
    std::size_t unmatched = 0;
    bench::EventMessage event;
    for (const Arrival& arrival : bench::arrivals()) {
        if (!bench::readEvent(arrival.text, event))
            continue;
        const std::vector<long>& numbers = event.numbers;
        const Change* change = nullptr;
        if (event.target == "triggers" && numbers.size() == 3) {
            const long right = numbers[2] / 257;
            change = changeOf(mover.changes(), arrival.at, [right](const Change& c) { return c.trigger == right; });
            if (change != nullptr)
                triggerLatency.push_back(arrival.at - change->at);
        } else if (event.target == "move" && numbers.size() == 8) {
            const DWORD x = static_cast<DWORD>(numbers[1]);
            change = changeOf(mover.changes(), arrival.at, [x](const Change& c) { return c.x == x; });
            if (change != nullptr)
                moveLatency.push_back(arrival.at - change->at);
        }
        unmatched += change == nullptr ? 1 : 0;
    }
    std::printf("  changes: %zu; onJoyTriggers events: %zu, onJoyMove events: %zu; events matching no change: %zu\n",
                mover.changes().size(), triggerLatency.size(), moveLatency.size(), unmatched);
    std::printf("  %-40s %6s %9s %9s %9s %8s\n", "microseconds, change -> in the host window", "n", "median", "p99",
                "max", "max/bound");
    printRow("onJoyMove (the twin's X)", moveLatency, {});
    printRow("onJoyTriggers (the pad's right trigger)", triggerLatency, moveLatency);
    std::printf("  bound: one period + 2 ms = %.0f us\n", kBoundUs);

    bench::command(plugin, u"stop", {});
    plugin.onUnload(L"Joystick");
    plugin.free();
    DestroyWindow(host);
    return 0;
}
