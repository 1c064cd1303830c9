// reaction_benchmark: how long each reaction of a Flash application takes when it runs, as
// it does, inside the host's WM_COPYDATA handler of a message of the plug-in, on the window's
// own thread: stop, OnUnload, OnUnload then FreeLibrary, FreeLibrary, Dispatch and
// DispatchSync, in the handler of a poll event and of an asynchronous request's result. The
// channel's sender waits for that very message meanwhile. Reported with the worst sample,
// since the host's window thread waits for all of it.
#include <string>

#include "benchmarks/bench_harness.h"
#include "benchmarks/stand_in_controls.h"
#include "tests/windows/plugin_host.h"

namespace {
using testhost::Text;

const wchar_t kAlias[] = L"joy";
constexpr DWORD kWaitLimitMs = 20000;

enum class Reaction { Stop, OnUnload, OnUnloadThenFree, Free, Dispatch, DispatchSync };

struct Case {
    const char* name;
    bool pollEvent;  // else the result of an asynchronous request
    Reaction reaction;
};

const Case kCases[] = {
    {"stop, in an event's handler", true, Reaction::Stop},
    {"OnUnload, in an event's handler", true, Reaction::OnUnload},
    {"OnUnload + FreeLibrary, in an event's handler", true, Reaction::OnUnloadThenFree},
    {"FreeLibrary, in an event's handler", true, Reaction::Free},
    {"Dispatch, in an event's handler", true, Reaction::Dispatch},
    {"DispatchSync, in an event's handler", true, Reaction::DispatchSync},
    {"stop, in a result's handler", false, Reaction::Stop},
    {"OnUnload, in a result's handler", false, Reaction::OnUnload},
    {"OnUnload + FreeLibrary, in a result's handler", false, Reaction::OnUnloadThenFree},
    {"FreeLibrary, in a result's handler", false, Reaction::Free},
    {"Dispatch, in a result's handler", false, Reaction::Dispatch},
    {"DispatchSync, in a result's handler", false, Reaction::DispatchSync},
};

std::int32_t sync(testhost::PluginLibrary& plugin, const Text& command,
                  const std::vector<std::pair<Text, Text>>& arguments = {})
{
    Text result;
    return plugin.dispatchSync(testhost::request(u"joy", command, u"", arguments), result);
}

void react(testhost::PluginLibrary& plugin, Reaction reaction)
{
    switch (reaction) {
    case Reaction::Stop: sync(plugin, u"stop"); break;
    case Reaction::OnUnload: plugin.onUnload(kAlias); break;
    case Reaction::OnUnloadThenFree:
        plugin.onUnload(kAlias);
        plugin.free();
        break;
    case Reaction::Free: plugin.free(); break;
    case Reaction::Dispatch: plugin.dispatch(testhost::request(u"joy", u"setThreshold", u"later")); break;
    case Reaction::DispatchSync: sync(plugin, u"setThreshold"); break;
    }
}
}

int main(int argc, char** argv)
{
    const bench::Options options = bench::parseOptions(argc, argv, bench::Options{2, 20});
    const bench::WinmmFunctions api = bench::loadStandIn(testhost::programFolder());
    const JOYCAPSA caps = bench::smallGamepadCaps();
    if (!api.plug(0, &caps))
        bench::fail("VirtualJoystickPlug");
    auto setButton = [&api](bool down) {
        JOYINFOEX state{};
        api.getState(0, &state);
        state.dwButtons = down ? 1 : 0;
        api.setState(0, &state);
    };

    testhost::RecordingWindow window;
    window.keepMessages(false);
    bench::Bench bench;
    for (const Case& c : kCases) {
        bench::Series& series = bench.series(c.name);
        bench.addCase([&window, &series, &setButton, c] {
            testhost::PluginLibrary plugin(L"Joystick.dll");
            if (!plugin.loaded())
                bench::fail("Joystick.dll did not load (it must sit beside this program)");
            plugin.useWindow(window.handle());
            setButton(false);
            if (plugin.onLoad(kAlias) != 0 ||
                sync(plugin, u"setNotify", {{u"event", u"onJoySingleButton"}, {u"result", u"button"}}) != 0 ||
                sync(plugin, u"setPeriod", {{u"milliseconds", u"10"}}) != 0 || sync(plugin, u"start") != 0)
                bench::fail("the plug-in did not start");
            const Text trigger = c.pollEvent ? u"button" : u"done";
            bool reacted = false;
            window.onMessage = [&](const testhost::ReceivedMessage& message) {
                if (reacted || message.fields.size() != 2 || message.fields[0] != trigger)
                    return;
                reacted = true;
                series.add(bench::timeUs([&] { react(plugin, c.reaction); }));
            };
            // The first pass knows the button is up; then the trigger.
            window.pumpFor(50);
            if (c.pollEvent)
                setButton(true);
            else
                plugin.dispatch(testhost::request(u"joy", u"setThreshold", u"done"));
            if (!window.pumpUntil([&] { return reacted; }, kWaitLimitMs))
                bench::fail("no trigger arrived");
            window.onMessage = nullptr;
            if (plugin.loaded())
                plugin.onUnload(kAlias);
            plugin.free();
            if (!window.pumpUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }, kWaitLimitMs))
                bench::fail("the library stayed loaded");
        });
    }
    bench.run(options);
    bench.printHeader("reaction_benchmark", options);
    for (const Case& c : kCases)
        bench.printRow(bench.series(c.name));
    return 0;
}
