/*
 * Both counting calls adjust one shared count by one, so a missed end leaves it raised, while
 * events and timers share the host window.
 */
#include "commands/framework_services.h"

#include <utility>

#include "messaging/event_posting.h"
#include "messaging/host_channel.h"
#include "messaging/host_window.h"

void raiseEvent(BString name, BString data, const void* origin)
{
    PostEvent(hostWindow(), std::move(name), std::move(data), nullptr, origin);
}

WindowHandle pluginWindow() { return hostWindow(); }

void beginEventsOnTheWay() { addMessagesOnTheWay(1); }
void endEventsOnTheWay() { addMessagesOnTheWay(-1); }
