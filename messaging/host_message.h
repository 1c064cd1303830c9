// One outgoing message: for the host channel a tagged field record for a window; for a
// synchronous call's event buffer a raw (name, data) pair that is never sent.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"
#include "platform/window_handle.h"
#include "platform/window_messages.h"

struct HostMessage {
    WindowHandle target = 0;
    // Who raised it, for events a plug-in instance raises on its own (its poll): they are
    // withdrawn when the instance is unloaded. Null for everything else.
    const void* origin = nullptr;
    // Its place in the host channel's queue, counted from 1.
    std::uint64_t sequence = 0;
    BString text;
    // What the window reads while it handles the message; see CopyDataRecord.
    CopyDataRecord copyData;
    BString eventName;
    BString eventData;
};
