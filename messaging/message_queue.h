// MessageQueue: the mutex-guarded list of HostMessages behind the host channel and behind
// every synchronous call's event buffer (`collecting` set).
#pragma once

#include <list>
#include <memory>

#include "messaging/host_message.h"
#include "platform/table_mutex.h"

class MessageQueue {
public:
    explicit MessageQueue(bool collecting) : collecting_(collecting) {}
    // Frees what is still queued without sending it; the host channel delivers its rest
    // itself, under its own bounds, before it lets its queue go.
    ~MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    bool collecting() const { return collecting_; }
    TableMutex& mutex() { return mutex_; }

    // The caller holds mutex().
    void appendLocked(std::unique_ptr<HostMessage> message);
    std::unique_ptr<HostMessage> popFrontLocked();
    std::unique_ptr<HostMessage> popBackLocked();
    int countLocked() const { return static_cast<int>(items_.size()); }
    // Removes every message whose origin is `origin`; returns how many.
    int removeFromLocked(const void* origin);

    // Each takes and releases the mutex.
    bool IsEmpty();
    std::unique_ptr<HostMessage> PopFront();
    int count();

private:
    TableMutex mutex_;
    std::list<std::unique_ptr<HostMessage>> items_;
    const bool collecting_;
};

// Sends one message the way the channel's sender does, waiting until it has been handled.
void deliverMessage(const HostMessage& message);
