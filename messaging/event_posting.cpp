/*
 * Routes an event either into the given buffer, name and data kept apart, or to the host channel
 * as one encoded record. Trace lines use only the channel.
 */
#include "messaging/event_posting.h"

#include "messaging/field_record.h"
#include "messaging/host_channel.h"
#include "messaging/trace_viewer.h"

void PostEvent(WindowHandle window, BString name, BString data, MessageQueue* buffer, const void* origin)
{
    if (buffer != nullptr) {
        auto item = std::make_unique<HostMessage>();
        item->eventName = std::move(name);
        item->eventData = std::move(data);
        MutexLock lock(buffer->mutex());
        buffer->appendLocked(std::move(item));
        return;
    }
    QueueMessage(kEventTag, window, EncodeFields(name, data), origin);
}

void TraceText(const BString& message)
{
    const WindowHandle viewer = FindTraceViewer();
    if (viewer == 0)
        return;
    // With the message "Hi" the record is 0000000002, then 0000000004Text, then 0000000002Hi.
    QueueMessage(kTraceTag, viewer, EncodeFields(BString(u"Text"), message));
}
