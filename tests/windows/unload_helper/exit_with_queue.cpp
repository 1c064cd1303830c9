// Helper of the unload tests: ends its process while the plug-in is busy, in the way its one
// argument names:
//   queued     the sender stuck inside SendMessageA to a window of this thread, which never
//              pumps, with many messages queued behind it (the default);
//   requests   requests just dispatched, some still starting;
//   freed      requests just dispatched and the library already freed by the host, so that
//              the unload is left to the workers, which the exit ends;
//   blocked    a handler that never returns, the library freed.
// The process must end promptly with ExitProcess's code; exit codes other than 0 say which
// step failed before that.
#include <cstring>

#include "tests/windows/test_plugin.h"

int main(int argc, char** argv)
{
    using namespace testhost;
    const char* mode = argc > 1 ? argv[1] : "queued";
    constexpr int kQueued = 1000;
    PluginLibrary plugin(kTestPluginFile);
    if (!plugin.loaded())
        return 2;
    RecordingWindow host;
    plugin.useWindow(host.handle());
    TestPluginExports exports(plugin);
    if (std::strcmp(mode, "queued") == 0) {
        for (int event = 0; event < kQueued; ++event)
            exports.raiseEvent(L"queued", L"");
        // The sender has taken the first message and waits inside SendMessageA for this thread.
        if (!pendingReaches(plugin, kQueued - 1))
            return 3;
        ExitProcess(0);
    }
    if (plugin.onLoad(L"app") != 0)
        return 4;
    if (std::strcmp(mode, "blocked") == 0) {
        plugin.dispatch(request(u"app", u"block", u"done", {{u"result", u"r"}}));
        while (exports.blockedCount() == 0)
            Sleep(1);
        plugin.free();
        ExitProcess(0);
    }
    for (int number = 0; number < 8; ++number)
        plugin.dispatch(request(u"app", u"echo", u"done", {{u"text", u"x"}, {u"result", u"r"}}));
    if (std::strcmp(mode, "freed") == 0)
        plugin.free();
    else if (std::strcmp(mode, "requests") != 0)
        return 5;
    ExitProcess(0);
}
