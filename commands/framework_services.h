// What the framework does for a plug-in beyond one request: raising events to the host
// window from any thread, the window itself (where a plug-in runs its timers), and the count
// of events on their way from a tick to another thread's decision. A plug-in's threads use
// this and not a request's view (command_context.h).
#pragma once

#include "foundation/bstring.h"
#include "platform/window_handle.h"

// Posts (name, data) to the host window, never to a synchronous call's collector; usable
// from any thread. An event raised on behalf of an instance names it as `origin`: once the
// instance is unloaded, what it raised and the host has not yet received is withdrawn.
void raiseEvent(BString name, BString data, const void* origin = nullptr);

// The window the host gave with Plugin_Window, where every event goes; null until it gives
// one. A plug-in runs its timers on it.
WindowHandle pluginWindow();

// Events that another thread will decide on for a tick of the host window's thread are on
// their way from the tick to their raising: the host's count of pending messages includes
// each such pass meanwhile, as it would have seen the events queued had the tick raised
// them itself. Every begin is matched by one end, whether or not the pass raised anything.
void beginEventsOnTheWay();
void endEventsOnTheWay();

// The library's unload had to end `count` threads of a plug-in where they stood, `inDriver`
// of them inside a driver's call: reported as a failure (messaging/failure_report.h), safe
// under the loader lock.
void reportThreadsEndedAtUnload(int count, int inDriver);
