#include "messaging/message_queue.h"

#include "platform/window_messages.h"

void deliverMessage(const HostMessage& message)
{
    if (message.target != 0)
        sendCopyData(message.target, message.text.Wide(), message.text.Length());
}

MessageQueue::~MessageQueue()
{
    while (std::unique_ptr<HostMessage> message = PopFront())
        deliverMessage(*message);
    // TableMutex's own destructor takes the mutex and closes it without releasing it.
}

void MessageQueue::appendLocked(std::unique_ptr<HostMessage> message) { items_.push_back(std::move(message)); }

std::unique_ptr<HostMessage> MessageQueue::popFrontLocked()
{
    if (items_.empty())
        return nullptr;
    std::unique_ptr<HostMessage> message = std::move(items_.front());
    items_.pop_front();
    return message;
}

std::unique_ptr<HostMessage> MessageQueue::popBackLocked()
{
    if (items_.empty())
        return nullptr;
    std::unique_ptr<HostMessage> message = std::move(items_.back());
    items_.pop_back();
    return message;
}

bool MessageQueue::IsEmpty()
{
    TableLock lock(mutex_);
    return items_.empty();
}

std::unique_ptr<HostMessage> MessageQueue::PopFront()
{
    TableLock lock(mutex_);
    return popFrontLocked();
}

int MessageQueue::count()
{
    TableLock lock(mutex_);
    return countLocked();
}

void MessageQueue::abandon()
{
    TableLock lock(mutex_);
    items_.clear();
}
