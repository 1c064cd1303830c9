// What the unload may still meet once its own work is done: a timer procedure of the library
// under way on a window's thread, which must come back out of the library before it is
// unmapped; and what the host's handlers did while the teardown ran them, which the library
// must not undo afterwards (a thread-local slot they took).
#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel_handle.h"
#include "tests/windows/access_violation_watch.h"
#include "tests/windows/test_plugin.h"

namespace testhost {
namespace {

KernelHandle manualEvent() { return KernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

class AfterTheTeardown : public FreshTestPlugin {};

TEST_F(AfterTheTeardown, ATickInsideTheLibraryIsWaitedForAndComesBackThroughNothingUnmapped)
{
    HangGuard guard("a tick inside the library at unload");
    AccessViolationWatch watch;
    PumpingWindow window;
    const KernelHandle entered = manualEvent();
    const KernelHandle release = manualEvent();
    plugin.setHeldTimer(window.handle(), entered.get(), release.get());
    ASSERT_EQ(WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0) << "the timer never ticked";

    std::atomic<bool> freed{false};
    std::thread unloading([&] {
        plugin.free();
        freed.store(true);
    });
    // Whatever the wait, the unload cannot have finished: the tick is still inside.
    Sleep(200);
    EXPECT_FALSE(freed.load()) << "the library was unloaded under a tick still inside it";
    SetEvent(release.get());
    unloading.join();
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));

    // The window's thread came back from the tick and pumps on.
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(window.handle(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_EQ(watch.seen(), 0) << "the tick faulted on its way out of the library";
}

TEST_F(AfterTheTeardown, ThreadLocalSlotsTakenByAHandlerItRanAreLeftAlone)
{
    HangGuard guard("thread-local slots taken inside the unload");
    RecordingWindow window;
    ASSERT_EQ(plugin.useWindow(window.handle()), 0);
    plugin.useRuntimeAfterTheChannelAtUnload();
    // A library that the handler loads takes a slot; every free one is taken here, so that a
    // slot the unload gave back too early is among them, and left holding 0 (what TlsAlloc
    // gives), so that a write by the runtime shows as a change rather than as a crash of the
    // runtime reading our value as its own.
    std::vector<DWORD> taken;
    window.onMessage = [&](const ReceivedMessage&) {
        if (!taken.empty())
            return;
        for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc())
            taken.push_back(slot);
    };
    for (const wchar_t* data : {L"1", L"2", L"3"})
        plugin.postEventTo(window.handle(), L"queued", data);
    // On the window's thread, not pumping: the teardown delivers what is queued and runs the
    // handler itself.
    plugin.free();
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    ASSERT_FALSE(taken.empty()) << "the unload ran no handler";
    int changed = 0;
    for (DWORD slot : taken) {
        if (TlsGetValue(slot) != nullptr)
            ++changed;
        TlsFree(slot);
    }
    EXPECT_EQ(changed, 0) << "of the " << taken.size() << " slots the handler took, the library wrote into " << changed;
}

}  // namespace
}  // namespace testhost
