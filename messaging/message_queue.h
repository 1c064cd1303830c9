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
    // Delivers what is still queued, in order, on the calling thread (a message for window
    // 0 goes nowhere), then takes the mutex and closes it.
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    bool collecting() const { return collecting_; }
    TableMutex& mutex() { return mutex_; }

    // The caller holds mutex().
    void appendLocked(std::unique_ptr<HostMessage> message);
    std::unique_ptr<HostMessage> popFrontLocked();
    std::unique_ptr<HostMessage> popBackLocked();
    int countLocked() const { return static_cast<int>(items_.size()); }

    // Each takes and releases the mutex.
    bool IsEmpty();
    std::unique_ptr<HostMessage> PopFront();
    int count();

    // Drops what is queued without sending it: for a process that is exiting, whose
    // windows' threads are already gone.
    void abandon();

private:
    TableMutex mutex_;
    std::list<std::unique_ptr<HostMessage>> items_;
    const bool collecting_;
};

// Sends one message the way the channel's sender does, waiting until it has been handled.
void deliverMessage(const HostMessage& message);
