// What the joystick benchmarks do to the plug-in before they measure: its commands, and the
// notifications of every kind that a host asking for everything has on.
#pragma once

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
