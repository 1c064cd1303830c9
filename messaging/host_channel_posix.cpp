// The host channel in the native build: there is no sender thread. Each message is handed
// at once to the window standing in for its target (platform/window_messages.h), in the
// order queued, or dropped when no window stands in: nothing is ever left pending.
#include "messaging/host_channel.h"

void HostChannel::start()
{
    queue_ = std::make_unique<MessageQueue>();
    running_.store(1);
}

void HostChannel::append(const char* tag, WindowHandle window, const BString& record, const void* origin)
{
    if (!isRunning())
        return;
    std::unique_ptr<HostMessage> message = makeChannelMessage(tag, window, record);
    message->origin = origin;
    deliverMessage(*message);
}

void HostChannel::startSender() {}

void HostChannel::waitUntilDelivered(unsigned) {}

void HostChannel::withdraw(const void*) {}

void HostChannel::shutdown()
{
    running_.store(0);
    queue_.reset();
}
