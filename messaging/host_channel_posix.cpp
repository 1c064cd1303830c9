// The host channel in the native build: there is no sender thread. Each message is handed
// at once to the window standing in for its target (platform/window_messages.h), in the
// order queued, or dropped when no window stands in: nothing is ever left pending.
#include "messaging/host_channel.h"

void HostChannel::start()
{
    queue_ = std::make_unique<MessageQueue>();
    appendQueue_.store(queue_.get());
    running_.store(1);
}

void HostChannel::enqueue(std::unique_ptr<HostMessage> message)
{
    // Taken as the sender's queue would be, so that a stopped channel drops it here too.
    {
        MutexLock lock(appendQueue_.load()->mutex());
        if (!isRunning())
            return;
    }
    deliverMessage(*message);
}

void HostChannel::startSender() {}

void HostChannel::waitUntilDelivered(unsigned) {}

void HostChannel::withdraw(const void*) {}

void HostChannel::shutdown()
{
    {
        MutexLock lock(queue_->mutex());
        running_.store(0);
    }
    waitForAppends();
    releaseQueue();
}
