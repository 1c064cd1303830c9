// Event posting and trace: how events for the Flash application and diagnostic lines
// become host-channel messages.
#pragma once

#include "foundation/bstring.h"
#include "messaging/message_queue.h"
#include "platform/window_handle.h"

// Takes over `name` and `data`. With an event buffer (a synchronous call is running) the
// pair is appended to it and nothing is sent; otherwise it is queued for `window` as an
// event record, marked with `origin` (see HostChannel::withdraw).
void PostEvent(WindowHandle window, BString name, BString data, MessageQueue* buffer, const void* origin = nullptr);

// Sends one trace line to the trace viewer, if one is running; otherwise it goes nowhere.
void TraceText(const BString& message);

// Formats one trace line (the conventions of BString::Format) and sends it as TraceText does.
template <typename... Arguments>
void Trace(const char16_t* format, Arguments... arguments)
{
    BString message;
    message.Format(format, arguments...);
    TraceText(message);
}
