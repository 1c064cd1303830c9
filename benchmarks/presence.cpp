// presence_benchmark: how long after a joystick is plugged in onJoyConnect reaches the host
// window, and how long after it is unplugged (its reads failing from then on, for good)
// onJoyDisconnect does, at the default period. The joystick is plugged in at a moment
// unrelated to the poll's probes of absent ids, as a user would, so the connect figures
// spread over the probe interval; the bounds are 1.2 s and 0.5 s, and the worst case is
// what counts.
#include <string>

#include "benchmarks/bench_harness.h"
#include "benchmarks/stand_in_controls.h"
#include "tests/windows/plugin_host.h"

namespace {
using testhost::Text;

const wchar_t kAlias[] = L"joy";
constexpr DWORD kWaitLimitMs = 20000;
constexpr UINT kJoystick = 1;

std::int32_t sync(testhost::PluginLibrary& plugin, const Text& command,
                  const std::vector<std::pair<Text, Text>>& arguments = {})
{
    Text result;
    return plugin.dispatchSync(testhost::request(u"joy", command, u"", arguments), result);
}
}

int main(int argc, char** argv)
{
    const bench::Options options = bench::parseOptions(argc, argv, bench::Options{1, 20});
    const bench::WinmmFunctions api = bench::loadStandIn(testhost::programFolder());
    const JOYCAPSA caps = bench::smallGamepadCaps();

    testhost::PluginLibrary plugin(L"Joystick.dll");
    if (!plugin.loaded())
        bench::fail("Joystick.dll did not load (it must sit beside this program)");
    testhost::RecordingWindow window;
    window.keepMessages(false);
    plugin.useWindow(window.handle());
    if (plugin.onLoad(kAlias) != 0 ||
        sync(plugin, u"setNotify", {{u"event", u"onJoyConnect"}, {u"result", u"connected"}}) != 0 ||
        sync(plugin, u"setNotify", {{u"event", u"onJoyDisconnect"}, {u"result", u"disconnected"}}) != 0 ||
        sync(plugin, u"start") != 0)
        bench::fail("the plug-in did not start");

    double arrivedAt = 0;
    Text arrived;
    window.onMessage = [&](const testhost::ReceivedMessage& message) {
        if (message.fields.size() == 2 && (message.fields[0] == u"connected" || message.fields[0] == u"disconnected")) {
            arrivedAt = bench::nowUs();
            arrived = message.fields[0];
        }
    };
    auto waitFor = [&](const Text& name, double since, bench::Series& series) {
        arrived.clear();
        if (!window.pumpUntil([&] { return !arrived.empty(); }, kWaitLimitMs) || arrived != name)
            bench::fail("the announcement did not arrive");
        series.add(arrivedAt - since);
    };

    bench::Bench bench;
    bench::Series& connect = bench.series("plugged in -> onJoyConnect in host window (bound 1.2 s)");
    bench::Series& disconnect = bench.series("unplugged -> onJoyDisconnect in host window (bound 0.5 s)");
    int round = 0;
    bench.addCase([&] {
        // A different moment of the probe interval in each round.
        window.pumpFor(static_cast<DWORD>(137 * ++round % 1000));
        const double plugged = bench::nowUs();
        if (!api.plug(kJoystick, &caps))
            bench::fail("VirtualJoystickPlug");
        waitFor(u"connected", plugged, connect);
        window.pumpFor(100);
        const double unplugged = bench::nowUs();
        if (!api.unplug(kJoystick))
            bench::fail("VirtualJoystickUnplug");
        waitFor(u"disconnected", unplugged, disconnect);
    });
    bench.run(options);
    bench.printHeader("presence_benchmark", options);
    bench.printRow(connect);
    bench.printRow(disconnect);
    window.onMessage = nullptr;
    sync(plugin, u"stop");
    plugin.onUnload(kAlias);
    plugin.free();
    return 0;
}
