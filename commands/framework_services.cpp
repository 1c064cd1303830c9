#include "commands/framework_services.h"

#include <utility>

#include "messaging/event_posting.h"
#include "messaging/failure_report.h"
#include "messaging/host_channel.h"
#include "messaging/host_window.h"

void raiseEvent(BString name, BString data, const void* origin)
{
    PostEvent(hostWindow(), std::move(name), std::move(data), nullptr, origin);
}

WindowHandle pluginWindow() { return hostWindow(); }

void beginEventsOnTheWay() { addMessagesOnTheWay(1); }
void endEventsOnTheWay() { addMessagesOnTheWay(-1); }

void reportThreadsEndedAtUnload(int count, int inDriver)
{
    reportFailure(FailureKind::ThreadsEndedAtUnload, static_cast<std::uint32_t>(inDriver), 0,
                  static_cast<std::uint32_t>(count));
}
