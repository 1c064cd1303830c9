// dispatch_benchmark: what one synchronous command costs the host, DispatchSync of a trivial
// command of TestPlugin.dll from the call to the result, beside the floor of the
// one-thread-per-request design: creating, awaiting and closing an empty thread. Since a
// worker wakes DispatchSync before its thread has ended, the start of a thread alone is
// measured too: that part, not the thread's exit, lies on the round trip's path.
#include <objbase.h>

#include <cstdio>

#include "benchmarks/bench_harness.h"
#include "platform/kernel_handle.h"
#include "tests/windows/plugin_host.h"

namespace {
using testhost::Text;

const wchar_t kAliasW[] = L"Bench";
const Text kAlias = u"Bench";

DWORD WINAPI doNothing(void*) { return 0; }

DWORD WINAPI signalRunning(void* event)
{
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

// What a worker adds to its thread before and after the handler, without the framework.
DWORD WINAPI initialiseCom(void*)
{
    (void)CoInitialize(nullptr);
    CoUninitialize();
    return 0;
}

void runThreadToEnd(LPTHREAD_START_ROUTINE entry)
{
    const KernelHandle thread(CreateThread(nullptr, 0, entry, nullptr, 0, nullptr));
    if (!thread)
        bench::fail("CreateThread");
    WaitForSingleObject(thread.get(), INFINITE);
}

// A worker signals DispatchSync before it has finished leaving (it still releases COM and
// its reference on the library), so the next sample could overlap that tail. Every sample
// starts from a process with no extra thread, as the floor's do, and the wait is untimed.
void settleThreads(DWORD baseline)
{
    const double deadline = bench::nowUs() + 1e6;
    while (testhost::processThreadCount() > baseline && bench::nowUs() < deadline)
        Sleep(0);
}
}

int main(int argc, char** argv)
{
    const bench::Options options = bench::parseOptions(argc, argv, bench::Options{20, 200});

    testhost::PluginLibrary plugin(L"TestPlugin.dll");
    if (!plugin.loaded())
        bench::fail("TestPlugin.dll did not load (it must sit beside this program)");
    if (plugin.onLoad(kAliasW) != 0)
        bench::fail("OnLoad");
    const DWORD baseline = testhost::processThreadCount();

    const Text returnCodeRequest = testhost::request(kAlias, u"returnCode", u"", {{u"code", u"0"}});
    const Text echoRequest = testhost::request(kAlias, u"echo", u"", {{u"text", u"ping"}, {u"result", u"r"}});
    // bareAsync may only be called asynchronously: DispatchSync refuses it with -5 after
    // parsing the request and looking up the alias and the command, before any thread.
    const Text refusedRequest = testhost::request(kAlias, u"bareAsync", u"", {{u"code", u"0"}});
    const Text emptyRecord = testhost::encodeFields({});

    bench::Bench bench;
    bench::Series& returnCode = bench.series("DispatchSync round trip: returnCode (no results)");
    bench::Series& echo = bench.series("DispatchSync round trip: echo (one result)");
    bench::Series& floor = bench.series("floor: CreateThread + WaitForSingleObject + CloseHandle");
    bench::Series& started = bench.series("reference: CreateThread until the new thread runs (no exit)");
    bench::Series& refused = bench.series("reference: DispatchSync refused before any thread (-5)");
    bench::Series& com = bench.series("reference: floor with CoInitialize + CoUninitialize inside");

    bench.addCase([&] {
        Text result;
        std::int32_t code = -100;
        returnCode.add(bench::timeUs([&] { code = plugin.dispatchSync(returnCodeRequest, result); }));
        if (code != 0 || result != emptyRecord)
            bench::fail("returnCode did not answer 0 with the empty record");
        settleThreads(baseline);
    });
    bench.addCase([&] {
        Text result;
        std::int32_t code = -100;
        echo.add(bench::timeUs([&] { code = plugin.dispatchSync(echoRequest, result); }));
        if (code != 0 || result != testhost::encodeFields({u"r", u"ping"}))
            bench::fail("echo did not answer 0 with (r, ping)");
        settleThreads(baseline);
    });
    bench.addCase([&] { floor.add(bench::timeUs([] { runThreadToEnd(doNothing); })); });
    bench.addCase([&] {
        const KernelHandle running(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        KernelHandle thread;
        started.add(bench::timeUs([&] {
            thread.reset(CreateThread(nullptr, 0, signalRunning, running.get(), 0, nullptr));
            if (!thread)
                bench::fail("CreateThread");
            WaitForSingleObject(running.get(), INFINITE);
        }));
        WaitForSingleObject(thread.get(), INFINITE);
    });
    bench.addCase([&] {
        Text result;
        std::int32_t code = 0;
        refused.add(bench::timeUs([&] { code = plugin.dispatchSync(refusedRequest, result); }));
        if (code != -5)
            bench::fail("bareAsync was not refused with -5");
    });
    bench.addCase([&] { com.add(bench::timeUs([] { runThreadToEnd(initialiseCom); })); });

    bench.run(options);

    bench.printHeader("dispatch_benchmark", options);
    for (const bench::Series* row : {&returnCode, &echo, &floor, &started, &refused, &com})
        bench.printRow(*row);
    bench.printRatio("returnCode round trip / floor", returnCode, floor);
    bench.printRatio("echo round trip / floor", echo, floor);
    bench.printRatio("returnCode round trip / thread start", returnCode, started);

    plugin.onUnload(kAliasW);
    return 0;
}
