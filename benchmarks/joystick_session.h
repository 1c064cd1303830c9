// What the joystick benchmarks do to the plug-in before they measure: its commands, and the
// notifications of every kind that a host asking for everything has on; and how their host
// window keeps what arrives.
#pragma once

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <mmsystem.h>

#include "benchmarks/bench_harness.h"
#include "tests/windows/plugin_host.h"

namespace bench {

// The benchmarks' own timers on the host window, by their event ids; every other timer there
// is the plug-in's poll, whose event id is of its own module's making.
inline constexpr UINT_PTR kEmptyTimerId = 77;
inline constexpr UINT_PTR kWakingTimerId = 78;

inline bool isPollTick(const MSG& message, HWND host)
{
    return message.message == WM_TIMER && message.hwnd == host && message.wParam != kEmptyTimerId &&
           message.wParam != kWakingTimerId;
}

// The period the latency benchmarks poll at, and the bound an event's latency is held to:
// one period and 2 ms.
inline constexpr int kLatencyPeriodMs = 20;
inline constexpr double kLatencyBoundUs = (kLatencyPeriodMs + 2) * 1000.0;

// An event as the channel carries it: its target, its payload, and the payload's numbers.
struct EventMessage {
    std::string target;
    std::string payload;
    std::vector<long> numbers;
};

// Reads an event from a message's text (a tag of 32 units, then a field record of the target
// and the payload); false for any other message.
inline bool readEvent(const testhost::Text& text, EventMessage& event)
{
    if (text.size() < 32)
        return false;
    std::vector<testhost::Text> fields;
    try {
        fields = testhost::decodeFields(text.substr(32));
    } catch (const std::exception&) {
        return false;
    }
    if (fields.size() != 2)
        return false;
    event.target = testhost::narrow(fields[0]);
    event.payload = testhost::narrow(fields[1]);
    event.numbers.clear();
    for (const char* number = event.payload.c_str(); *number != '\0';) {
        char* end = nullptr;
        event.numbers.push_back(std::strtol(number, &end, 10));
        if (end == number)
            break;
        number = *end == ',' ? end + 1 : end;
    }
    return true;
}

// A message the host window received: stamped first thing in its window procedure.
struct Arrival {
    double at = 0;
    testhost::Text text;
};

// What the host window of recordingHostProcedure has received, in order; the benchmark's main
// thread's alone (the window's).
inline std::vector<Arrival>& arrivals()
{
    static std::vector<Arrival> received;
    return received;
}

// A host window's procedure that keeps every WM_COPYDATA in arrivals().
inline LRESULT CALLBACK recordingHostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    const double at = nowUs();
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    arrivals().push_back(Arrival{at, testhost::Text(static_cast<const char16_t*>(data->lpData), data->cbData / 2)});
    return 1;
}

// Runs `name` on the instance "Joystick" synchronously; ends the program unless it returns 0.
inline void command(testhost::PluginLibrary& plugin, const testhost::Text& name,
                    const std::vector<std::pair<testhost::Text, testhost::Text>>& arguments)
{
    testhost::Text result;
    if (plugin.dispatchSync(testhost::request(u"Joystick", name, u"", arguments), result) != 0)
        fail(("command " + testhost::narrow(name) + " did not return 0").c_str());
}

// One notification of each kind, so that every pass decides them all.
inline void askForEveryEvent(testhost::PluginLibrary& plugin)
{
    command(plugin, u"setNotify", {{u"event", u"onJoyMove"}, {u"result", u"move"}});
    command(plugin, u"setNotify", {{u"event", u"onJoyPOV"}, {u"result", u"pov"}});
    command(plugin, u"setNotify", {{u"event", u"onJoySingleButton"}, {u"button", u"0"}, {u"result", u"button0"}});
    command(plugin, u"setNotify", {{u"event", u"onJoyAnyButton"}, {u"result", u"anyButton"}});
    command(plugin, u"setNotify", {{u"event", u"onJoyButtonMask"}, {u"result", u"mask"}});
    command(plugin, u"setNotify", {{u"event", u"onJoyCombo"}, {u"mask", u"11"}, {u"result", u"combo01"}});
}

// A stick with everything a pass reads: six axes, 32 buttons and a continuous hat.
inline JOYCAPSA fullStickCaps()
{
    JOYCAPSA caps{};
    lstrcpynA(caps.szPname, "Benchmark stick", sizeof caps.szPname);
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = 65534;
    caps.wNumButtons = caps.wMaxButtons = 32;
    caps.wNumAxes = caps.wMaxAxes = 6;
    caps.wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASV | JOYCAPS_HASPOV | JOYCAPS_POVCTS;
    return caps;
}

}  // namespace bench
