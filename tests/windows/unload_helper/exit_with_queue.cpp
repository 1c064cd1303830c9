// Helper of the unload tests: ends its process while the plug-in's sender is stuck inside
// SendMessageA to a window of this thread, which never pumps, with many messages still
// queued behind it. The process must end promptly with ExitProcess's code; exit codes
// other than 0 say which step failed before that.
#include "tests/windows/boundary/test_plugin.h"

int main()
{
    using namespace testhost;
    constexpr int kQueued = 1000;
    PluginLibrary plugin(kTestPluginFile);
    if (!plugin.loaded())
        return 2;
    RecordingWindow host;
    plugin.useWindow(host.handle());
    TestPluginExports exports(plugin);
    for (int event = 0; event < kQueued; ++event)
        exports.raiseEvent(L"queued", L"");
    // The sender has taken the first message and waits inside SendMessageA for this thread.
    if (!pendingReaches(plugin, kQueued - 1))
        return 3;
    ExitProcess(0);
}
