// HostChannel: the one WM_COPYDATA channel of the library. Producers (workers, the poll,
// trace callers) only append to its queue; one sender thread at time-critical priority
// delivers the messages in order, so no producer ever waits for a window.
//
// The channel is a static object of the library: constructed while the library loads
// (starting the sender), destroyed while it unloads (delivering what is left).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/bstring.h"
#include "messaging/message_queue.h"
#include "platform/window_handle.h"

// The 32-character kind tags in front of every message's field record.
inline constexpr char kEventTag[] = "B9A8638E9F624A5796B7BAFF89AD132C";
inline constexpr char kTraceTag[] = "EC42B487ABC84B7596BAD352123F45DA";

class HostChannel {
public:
    HostChannel();
    ~HostChannel();
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    // Appends tag + record for `window`; dropped when the channel is not running.
    void queueMessage(const char* tag, WindowHandle window, const BString& record);
    // Messages appended and not yet taken by the sender.
    std::int32_t pendingCount();
    bool isRunning() const { return running_.load() != 0; }
    // The queue itself, for tests that inspect what was appended (natively nothing sends).
    MessageQueue& queue() { return *queue_; }

    // The sender thread's body; returns the event to signal as its very last act.
    void* runSender();

private:
    void start();
    void shutdown();
    // Waits for the sender to leave its loop, processing messages sent to this thread
    // meanwhile (the sender may be inside a send to one of its windows). False when it did
    // not leave in time.
    bool waitForSenderToLeave();
    // Resumes the sender for the first message and waits until it has entered its loop.
    void resumeSender();

    std::atomic<std::int32_t> running_{0};
    void* itemSemaphore_ = nullptr;
    void* stopSemaphore_ = nullptr;
    std::unique_ptr<MessageQueue> queue_;
    void* senderThread_ = nullptr;
    std::uint32_t senderThreadId_ = 0;
    // Set by the sender as the last thing it does; see the shutdown protocol.
    void* senderLeft_ = nullptr;
    // Set by the sender once it has entered its loop.
    void* senderEntered_ = nullptr;
    std::atomic<long> senderState_{0};
};

// The library's channel while it exists, else null.
HostChannel* hostChannel();
// Set by the channel itself when it starts and stops.
void setHostChannel(HostChannel* channel);
// A channel message: the tag, then the record, for `window`.
std::unique_ptr<HostMessage> makeChannelMessage(const char* tag, WindowHandle window, const BString& record);

// The channel operations the other layers use; both are safe when there is no channel.
void QueueMessage(const char* tag, WindowHandle window, const BString& record);
std::int32_t PendingCount();
