// What the host channel does the same way on every platform: reaching the one channel,
// and building a channel message.
#include "messaging/host_channel.h"

namespace {
std::atomic<HostChannel*> currentChannel{nullptr};
}

HostChannel* hostChannel() { return currentChannel.load(); }
void setHostChannel(HostChannel* channel) { currentChannel.store(channel); }

std::unique_ptr<HostMessage> makeChannelMessage(const char* tag, WindowHandle window, const BString& record)
{
    auto message = std::make_unique<HostMessage>();
    message->target = window;
    message->text.Assign(tag);
    message->text.Append(record);
    return message;
}

HostChannel::HostChannel()
{
    start();
    if (isRunning())
        setHostChannel(this);
}

HostChannel::~HostChannel()
{
    setHostChannel(nullptr);
    shutdown();
}

std::int32_t HostChannel::waitingCount() { return (queue_ ? queue_->count() : 0) + onTheWay_.load(); }

void QueueMessage(const char* tag, WindowHandle window, const BString& record, const void* origin)
{
    if (HostChannel* channel = hostChannel())
        channel->append(tag, window, record, origin);
}

std::int32_t PendingCount()
{
    HostChannel* channel = hostChannel();
    return channel != nullptr ? channel->waitingCount() : 0;
}

void addMessagesOnTheWay(std::int32_t delta)
{
    if (HostChannel* channel = hostChannel())
        channel->addOnTheWay(delta);
}

void startHostChannelSender()
{
    if (HostChannel* channel = hostChannel())
        channel->startSender();
}

void withdrawMessagesFrom(const void* origin)
{
    if (HostChannel* channel = hostChannel())
        channel->withdraw(origin);
}

void waitForHostChannelDelivery(unsigned timeoutMs)
{
    if (HostChannel* channel = hostChannel())
        channel->waitUntilDelivered(timeoutMs);
}
