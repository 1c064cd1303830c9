// unload_benchmark: how long the host waits for the library at unload. FreeLibrary from the
// window's own thread when the library is idle, when its requests have just finished, and
// when messages for that window are still queued; LoadLibrary right after a FreeLibrary
// with requests still running (the unload then completes on the last worker's thread); and
// the worst case the unload allows itself, a window whose thread does not answer while
// messages are queued for it.
#include <atomic>
#include <string>
#include <thread>

#include "benchmarks/bench_harness.h"
#include "host/unique_module.h"
#include "tests/windows/plugin_host.h"

namespace {
using testhost::Text;

const wchar_t kPlugin[] = L"TestPlugin.dll";
constexpr int kRequests = 4;
constexpr int kQueued = 20;

Text echoRequest(int number)
{
    return testhost::request(u"app", u"echo", u"done",
                             {{u"text", testhost::widen(std::to_string(number))}, {u"result", u"r"}});
}

void raiseEvents(testhost::PluginLibrary& plugin, int count)
{
    auto raise = plugin.proc<void(WINAPI*)(const wchar_t*, const wchar_t*)>("TestRaiseEvent");
    if (raise == nullptr)
        bench::fail("TestPlugin.dll lacks TestRaiseEvent");
    for (int event = 0; event < count; ++event)
        raise(L"queued", L"x");
}

// Pumps `window` (a worker may finish the unload only once its results were received)
// until the library has gone.
void waitUntilUnloaded(testhost::RecordingWindow& window)
{
    if (!window.pumpUntil([] { return GetModuleHandleW(kPlugin) == nullptr; }, 20000))
        bench::fail("the library stayed loaded");
}

// A library loaded for `window`, with its instance.
void load(testhost::PluginLibrary& plugin, HWND window)
{
    if (!plugin.loaded())
        bench::fail("cannot load TestPlugin.dll");
    plugin.useWindow(window);
    if (plugin.onLoad(L"app") != 0)
        bench::fail("OnLoad");
}

// A window on a thread of its own that never pumps until told to end.
class DeafWindow {
public:
    DeafWindow()
    {
        thread_ = std::thread([this] {
            testhost::RecordingWindow window;
            handle_.store(window.handle());
            while (!stop_.load())
                Sleep(5);
            window.pumpFor(50);  // lets the last abandoned sends go before the window does
        });
        while (handle_.load() == nullptr)
            Sleep(1);
    }
    ~DeafWindow()
    {
        stop_.store(true);
        thread_.join();
    }
    HWND handle() const { return handle_.load(); }

private:
    std::thread thread_;
    std::atomic<HWND> handle_{nullptr};
    std::atomic<bool> stop_{false};
};
}

int main(int argc, char** argv)
{
    const bench::Options options = bench::parseOptions(argc, argv, bench::Options{3, 30});
    testhost::RecordingWindow window;
    DeafWindow deaf;
    bench::Bench bench;

    bench::Series& idle = bench.series("FreeLibrary, idle (window on this thread)");
    bench.addCase([&] {
        testhost::PluginLibrary plugin(kPlugin);
        load(plugin, window.handle());
        idle.add(bench::timeUs([&] { plugin.free(); }));
        waitUntilUnloaded(window);
    });

    bench::Series& finished = bench.series("FreeLibrary, 4 requests just answered");
    bench.addCase([&] {
        testhost::PluginLibrary plugin(kPlugin);
        load(plugin, window.handle());
        window.clear();
        for (int request = 0; request < kRequests; ++request)
            plugin.dispatch(echoRequest(request));
        window.pumpUntil([&] { return window.receivedCount() >= 2 * kRequests; });
        finished.add(bench::timeUs([&] { plugin.free(); }));
        waitUntilUnloaded(window);
    });

    bench::Series& queued = bench.series("FreeLibrary, 20 messages queued for this thread's window");
    bench.addCase([&] {
        testhost::PluginLibrary plugin(kPlugin);
        load(plugin, window.handle());
        raiseEvents(plugin, kQueued);
        queued.add(bench::timeUs([&] { plugin.free(); }));
        waitUntilUnloaded(window);
        window.clear();
    });

    bench::Series& reload = bench.series("LoadLibrary 1 ms after FreeLibrary, 4 requests running");
    bench.addCase([&] {
        {
            testhost::PluginLibrary plugin(kPlugin);
            load(plugin, window.handle());
            for (int request = 0; request < kRequests; ++request)
                plugin.dispatch(echoRequest(request));
        }
        window.pumpFor(1);
        host::UniqueModule again;
        reload.add(bench::timeUs([&] { again.reset(LoadLibraryW(kPlugin)); }));
        again.reset();
        waitUntilUnloaded(window);
        window.clear();
    });

    bench::Series& deafUnload = bench.series("FreeLibrary, 20 messages for a window that never answers");
    bench.addCase([&] {
        testhost::PluginLibrary plugin(kPlugin);
        load(plugin, deaf.handle());
        raiseEvents(plugin, kQueued);
        Sleep(5);  // the sender is inside its first send by now
        deafUnload.add(bench::timeUs([&] { plugin.free(); }));
        waitUntilUnloaded(window);
    });

    bench.run(options);
    bench.printHeader("unload_benchmark", options);
    for (bench::Series* row : {&idle, &finished, &queued, &reload, &deafUnload})
        bench.printRow(*row);
    return 0;
}
