// The host channel in the native build: there are no windows, so nothing is ever sent.
// Messages stay queued, which lets the portable tests inspect what would have been sent.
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
    MutexLock lock(queue_->mutex());
    if (isRunning())
        queue_->appendLocked(std::move(message));
}

void HostChannel::startSender() {}

void HostChannel::waitUntilDelivered(unsigned) {}

void HostChannel::withdraw(const void* origin)
{
    if (!queue_)
        return;
    MutexLock lock(queue_->mutex());
    queue_->removeFromLocked(origin);
}

void HostChannel::shutdown()
{
    running_.store(0);
    queue_.reset();
}
