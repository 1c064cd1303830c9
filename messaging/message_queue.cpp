/*
 * Keeps messages in a linked list and hands each out by moving its unique_ptr, so a popped message
 * belongs to the caller. The Locked methods need the mutex already held; the others hold it for
 * one call, so an answer from IsEmpty or count may be outdated on return.
 */
#include "messaging/message_queue.h"

#include "platform/window_messages.h"

bool deliverMessage(HostMessage& message)
{
    // Target 0 short-circuits to true: nothing is sent, yet the message counts as delivered.
    return message.target == 0 ||
           sendCopyData(message.target, message.text.Wide(), message.text.Length(), message.copyData);
}

void MessageQueue::appendLocked(std::unique_ptr<HostMessage> message) { items_.push_back(std::move(message)); }

std::unique_ptr<HostMessage> MessageQueue::popFrontLocked()
{
    if (items_.empty())
        return nullptr;
    // Moved out first, so that pop_front destroys only an emptied pointer, not the message.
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
    MutexLock lock(mutex_);
    return items_.empty();
}

std::unique_ptr<HostMessage> MessageQueue::PopFront()
{
    MutexLock lock(mutex_);
    return popFrontLocked();
}

int MessageQueue::count()
{
    MutexLock lock(mutex_);
    return countLocked();
}

int MessageQueue::removeFromLocked(const void* origin)
{
    // The size difference gives the count: 5 before and 3 after means 2 removed.
    const auto before = items_.size();
    items_.remove_if([origin](const std::unique_ptr<HostMessage>& message) { return message->origin == origin; });
    return static_cast<int>(before - items_.size());
}
