// MessageQueue: the mutex-guarded list of HostMessages behind the host channel and behind
// every synchronous call's event buffer.
#pragma once

#include <list>
#include <memory>

#include "messaging/host_message.h"
#include "platform/mutex.h"

class MessageQueue {
public:
    MessageQueue() = default;
    // Frees what is still queued without sending it; the host channel delivers its rest
    // itself, under its own bounds, before it lets its queue go.
    ~MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    Mutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

    void appendLocked(std::unique_ptr<HostMessage> message) REQUIRES(mutex_);
    std::unique_ptr<HostMessage> popFrontLocked() REQUIRES(mutex_);
    std::unique_ptr<HostMessage> popBackLocked() REQUIRES(mutex_);
    int countLocked() const REQUIRES(mutex_) { return static_cast<int>(items_.size()); }
    // Removes every message whose origin is `origin`; returns how many.
    int removeFromLocked(const void* origin) REQUIRES(mutex_);

    // Each takes and releases the mutex.
    bool IsEmpty() EXCLUDES(mutex_);
    std::unique_ptr<HostMessage> PopFront() EXCLUDES(mutex_);
    int count() EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    std::list<std::unique_ptr<HostMessage>> items_ GUARDED_BY(mutex_);
};

// Sends one message the way the channel's sender does, waiting until it has been handled.
// False when its window (not 0: a message for window 0 is lost by design) did not take it.
bool deliverMessage(HostMessage& message);
