// Extra exports of the test plug-in, so that tests can post, trace and break thread
// creation inside a loaded DLL. The shipping DLL exports only the host's entry points.
#include <cstdint>

#include <windows.h>

#include "commands/framework_services.h"
#include "commands/worker_threads.h"
#include "messaging/event_posting.h"
#include "messaging/host_channel.h"
#include "messaging/trace_viewer.h"
#include "platform/thread_creation.h"
#include "tests/plugin/test_plugin_instance.h"

namespace {
const char16_t* wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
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
std::int32_t WINAPI TestPuntCount() { return puntCount.load(); }
std::int32_t WINAPI TestFailureCount() { return failureCount.load(); }
std::int32_t WINAPI TestChannelRunning()
{
    HostChannel* channel = hostChannel();
    return channel != nullptr && channel->isRunning() ? 1 : 0;
}

void WINAPI TestReleaseBlocked() { releaseBlockedHandlers(); }
std::int32_t WINAPI TestBlockedCount() { return blockedHandlerCount(); }
std::int32_t WINAPI TestLiveInstances() { return liveInstanceCount(); }
std::int32_t WINAPI TestCreatedInstances() { return createdInstanceCount(); }
}
