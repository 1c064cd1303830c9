// Extra exports of the test plug-in, so that tests can post, trace and break thread
// creation inside a loaded DLL. The shipping DLL exports only the host's entry points.
#include <atomic>
#include <cstdint>

#include <windows.h>

#include "commands/framework_services.h"
#include "commands/worker_threads.h"
#include "messaging/event_posting.h"
#include "messaging/host_channel.h"
#include "messaging/trace_viewer.h"
#include "platform/library_reference.h"
#include "platform/thread_creation.h"
#include "platform/timer_proc_gate.h"
#include "tests/plugin/test_plugin_instance.h"

namespace {
const char16_t* wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// A sender held across the unload's start: woken for a message, it waits until shutdown has
// stopped the channel, then holds the queue's lock for a while with the message taken.
std::atomic<bool> holdNextTake{false};
std::atomic<bool> holdingTake{false};
std::atomic<DWORD> holdInsideLockMs{0};
std::atomic<HANDLE> shutdownBegunEvent{nullptr};
std::atomic<std::int32_t> heldSenders{0};

void senderBeforeTaking()
{
    if (!holdNextTake.exchange(false))
        return;
    heldSenders.fetch_add(1);
    WaitForSingleObject(shutdownBegunEvent.load(), 10000);
    CloseHandle(shutdownBegunEvent.exchange(nullptr));
    holdingTake.store(true);
}

void senderTook()
{
    if (holdingTake.exchange(false))
        Sleep(holdInsideLockMs.load());
}

// A sender held as its next send returns, before it says it is back; `holdDone` is set once
// it has sat the hold out (a sender ended meanwhile never sets it).
std::atomic<bool> holdNextReturn{false};
std::atomic<DWORD> holdReturnMs{0};
std::atomic<HANDLE> holdDone{nullptr};

void senderSent()
{
    if (!holdNextReturn.exchange(false))
        return;
    Sleep(holdReturnMs.load());
    SetEvent(holdDone.load());
}

void shutdownBegun()
{
    if (HANDLE event = shutdownBegunEvent.load())
        SetEvent(event);
}
// A timer whose first tick stays inside the library until the test lets it go.
std::atomic<HANDLE> heldTimerEntered{nullptr};
std::atomic<HANDLE> heldTimerRelease{nullptr};
std::atomic<int> heldTicksBack{0};

void CALLBACK heldTimerTick(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    SetEvent(heldTimerEntered.load());
    WaitForSingleObject(heldTimerRelease.load(), 20000);
    // Code of the library after the wait, as the poll's tick has on its way out.
    heldTicksBack.fetch_add(1);
}

// As every export of the library does, so that what these queue is sent even when they
// are the first calls into a freshly loaded copy.
void enterExport() { startHostChannelSender(); }
}

extern "C" {

void WINAPI TestRaiseEvent(const wchar_t* name, const wchar_t* data)
{
    enterExport();
    raiseEvent(BString(wide(name)), BString(wide(data)));
}

// Posts an event for an explicit window, as the poll of a plug-in would.
void WINAPI TestPostEventTo(std::intptr_t window, const wchar_t* name, const wchar_t* data)
{
    enterExport();
    PostEvent(window, BString(wide(name)), BString(wide(data)), nullptr);
}

void WINAPI TestTrace(const wchar_t* message)
{
    enterExport();
    TraceText(BString(wide(message)));
}
std::intptr_t WINAPI TestFindTraceViewer() { return FindTraceViewer(); }

void WINAPI TestFailThreadCreations(std::int32_t count, std::uint32_t error) { failNextThreadCreations(count, error); }
void WINAPI TestRefuseLibraryReferences(std::int32_t count) { refuseNextLibraryReferencesForTests(count); }
std::int32_t WINAPI TestPuntCount() { return puntCount.load(); }
std::int32_t WINAPI TestFailureCount() { return failureCount.load(); }
std::int32_t WINAPI TestChannelRunning()
{
    HostChannel* channel = hostChannel();
    return channel != nullptr && channel->isRunning() ? 1 : 0;
}

// The next message the sender is woken for is taken only once the unload has begun, and the
// sender then holds the queue's lock for `holdMs` with the message taken.
void WINAPI TestHoldSenderAcrossUnload(std::uint32_t holdMs)
{
    holdInsideLockMs.store(holdMs);
    shutdownBegunEvent.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    setHostChannelTestHooks(nullptr, shutdownBegun);
    setHostChannelSenderTestHooks(senderBeforeTaking, senderTook, senderSent);
    holdNextTake.store(true);
}

// The sender's next send, once it returns, is held for `holdMs`; then `done` (an event of the
// caller's) is set.
void WINAPI TestHoldSenderAfterSend(std::uint32_t holdMs, HANDLE done)
{
    holdReturnMs.store(holdMs);
    holdDone.store(done);
    setHostChannelSenderTestHooks(senderBeforeTaking, senderTook, senderSent);
    holdNextReturn.store(true);
}
std::int32_t WINAPI TestHeldSenders() { return heldSenders.load(); }

// A timer on `window`, set through the same gate as the poll's, whose first tick cancels
// it, sets `entered` and stays inside the library until `release` is set.
void WINAPI TestSetHeldTimer(HWND window, HANDLE entered, HANDLE release)
{
    heldTimerEntered.store(entered);
    heldTimerRelease.store(release);
    const auto tick = reinterpret_cast<TIMERPROC>(
        gatedTimerProc(reinterpret_cast<void*>(&heldTimerTick), GetWindowThreadProcessId(window, nullptr)));
    SetTimer(window, reinterpret_cast<UINT_PTR>(&heldTimerTick), 1, tick);
}
void WINAPI TestUseRuntimeAfterTheChannelAtUnload() { useRuntimeAfterTheChannelAtUnload(); }

void WINAPI TestReleaseBlocked() { releaseBlockedHandlers(); }
std::int32_t WINAPI TestBlockedCount() { return blockedHandlerCount(); }
std::int32_t WINAPI TestLiveInstances() { return liveInstanceCount(); }
std::int32_t WINAPI TestCreatedInstances() { return createdInstanceCount(); }
}
