// A send that the unload claims because it ran past its bound, though the window answered:
// the sender comes back from it within the grace, and must then leave as a sender leaves at
// any stop. A sender ended instead takes with it what the system keeps for the thread's
// message queue, one handle per such unload, for the rest of the process.
#include <cstdio>

#include "platform/kernel_handle.h"
#include "tests/windows/debug_output_recorder.h"
#include "tests/windows/test_plugin.h"
#include "tests/windows/unload/open_handles.h"

namespace testhost {
namespace {

// Past the unload's 200 ms bound for a send, so that it claims the send, and well within the
// 50 ms it then gives the sender to come back.
constexpr std::uint32_t kHeldPastTheBoundMs = 215;
constexpr int kUnloads = 5;

// One load whose single event the window answers at once, while the sender is held on its way
// back from the send past the bound, and an unload from this thread, not the window's.
// Returns whether the unload reported giving anything up.
bool unloadWithTheSenderHeldAfterItsSend(PumpingWindow& window)
{
    DebugOutputRecorder debugOutput;
    KernelHandle holdSatOut(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const std::size_t arrivedBefore = window.window().receivedCount();
    {
        TestPlugin plugin;
        EXPECT_TRUE(plugin.loaded());
        plugin.useWindow(window.handle());
        plugin.holdSenderAfterSend(kHeldPastTheBoundMs, holdSatOut.get());
        plugin.raiseEvent(L"claimed", L"0");
        EXPECT_TRUE(window.waitForCount(arrivedBefore + 1)) << "the event never arrived";
        plugin.free();
    }
    EXPECT_TRUE(libraryUnloads(kTestPluginFile));
    return debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count != 0;
}

TEST(UnloadWithASendClaimedLate, TheSenderThatCameBackLeavesNothingBehind)
{
    HangGuard guard("a send claimed after its window answered");
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    PumpingWindow window;
    // What the system sets up once for the process along the way is not the library's.
    unloadWithTheSenderHeldAfterItsSend(window);
    const ResourceCounts before = ResourceCounts::now();
    int gaveUp = 0;
    for (int unload = 0; unload < kUnloads; ++unload)
        gaveUp += unloadWithTheSenderHeldAfterItsSend(window) ? 1 : 0;
    // A sender starved past the grace is still inside its send as far as the unload can tell:
    // it is ended there, reported, and leaves its queue's record behind.
    if (gaveUp != 0)
        std::printf("note: %d of %d unloads found the sender still sending after the grace\n", gaveUp, kUnloads);
    ResourceCounts allowed = before;
    allowed.handles += static_cast<DWORD>(gaveUp);
    const bool settled = resourcesSettle(allowed);
    const ResourceCounts after = ResourceCounts::now();
    EXPECT_TRUE(settled) << "threads " << before.threads << " -> " << after.threads << ", handles " << before.handles
                         << " -> " << after.handles << " after " << kUnloads << " unloads";
}

}  // namespace
}  // namespace testhost
