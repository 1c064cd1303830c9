// HostChannel: the library's one WM_COPYDATA channel. Producers only append to its queue; one
// sender thread delivers the messages in order, so no producer waits for a window. A static
// of the library: its start and stop are docs/lifetime.md, "The sender".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/bstring.h"
#include "messaging/message_queue.h"
#include "platform/kernel_handle.h"
#include "platform/library_thread.h"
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

    // Appends tag + record for `window`; dropped when the channel is not running. `origin`
    // marks what withdraw() may take back. Safe against a shutdown on another thread
    // (docs/lifetime.md, "The teardown's order": the appends under way).
    void append(const char* tag, WindowHandle window, const BString& record, const void* origin = nullptr);
    // Messages appended and not yet taken by the sender, and messages on their way to the
    // queue (see addOnTheWay).
    std::int32_t waitingCount();
    // Counts work that will queue messages as pending until it has, so that a host reading
    // zero knows nothing it set off is still on its way.
    void addOnTheWay(std::int32_t delta) { onTheWay_.fetch_add(delta); }
    bool isRunning() const { return running_.load() != 0; }

    // Lets the sender run, the first time only, and waits until it is inside its loop. Called
    // at the start of every export, outside the loader lock.
    void startSender();
    // Drops `origin`'s messages that are still queued and, if the sender is delivering one
    // of them, waits (processing messages sent to this thread) until it has been handled,
    // for at most a second. Afterwards nothing of `origin` that was queued reaches a window.
    void withdraw(const void* origin);

    // Waits, for at most `timeoutMs`, until the sender is done with every message queued
    // before the call (later ones are not waited for).
    void waitUntilDelivered(unsigned timeoutMs);

    // The sender thread's body; signals `entrance` once inside its loop.
    void runSender(const ThreadStance& stance);

private:
    void start();
    void shutdown();
    // The platform's half of append: queues `message` unless the channel stopped meanwhile.
    // Runs only while append is counted in appending_.
    void enqueue(std::unique_ptr<HostMessage> message);
    // Called by shutdown once `running` is 0: waits, boundedly, until no append is under way.
    void waitForAppends();
    // The end of shutdown: frees the queue, or leaves it to the last append still under way.
    void releaseQueue();
    enum class SenderEnd {
        Left,                 // it left its loop
        Ended,                // ended inside a send given up on, whose window may still read it
        BackFromClaimedSend,  // back within the grace from a send given up on, and let go
        EndedInHandledSend,   // ended inside a send whose handler this thread is running
        Abandoned             // left alone
    };
    // Waits for the sender to leave its loop, processing messages sent to this thread
    // meanwhile; ends it only when it has been stuck in one send for too long.
    SenderEnd stopSender();
    // The sequence of the message the sender is inside a send of, else 0.
    std::uint64_t sendUnderWay() const;
    // Whether the sender is sending, or about to send, to a window of the calling thread.
    bool sendingToThisThread() const;
    // What an unload gave up on: how many messages it never sent, and how many it sent
    // without seeing their handler return (the window may still read them), each with the
    // window of the first.
    struct Undelivered {
        std::uint32_t count = 0;
        WindowHandle window = 0;
        std::uint32_t unconfirmed = 0;
        WindowHandle unconfirmedWindow = 0;
        void add(WindowHandle target);
        void addUnconfirmed(WindowHandle target);
    };
    // Delivers what is still queued, in order, while each window answers in time and within
    // one overall bound; adds what it drops to `undelivered`. Nothing goes to a window of
    // `blockedThread` (0: none), which may still be handling a message sent before: a later
    // one would overtake it there.
    void deliverRemaining(Undelivered& undelivered, std::uint32_t blockedThread);
    void reportUndelivered(const Undelivered& undelivered);

    // The sender's thread and what it waits on and signals (Windows only). Closed together
    // once the sender is out of the picture, or left open for good when it may still use them.
    struct SenderHandles {
        LibraryThread thread;
        KernelHandle itemSemaphore;
        KernelHandle stopSemaphore;
        // Set by a sender whose send shutdown has claimed, once it touches nothing any more;
        // it then waits for mayLeave, set by shutdown when it lets the sender go.
        KernelHandle parked;
        KernelHandle mayLeave;
        void abandon();
    };

    std::atomic<std::int32_t> running_{0};
    std::atomic<std::int32_t> onTheWay_{0};
    // Appends under way: each counts itself before it checks `running` and uncounts itself
    // when it has let go of the queue.
    std::atomic<std::int32_t> appending_{0};
    std::unique_ptr<MessageQueue> queue_;
    // The queue as appends reach it: set once at start and never cleared, so that an append
    // a shutdown gave up waiting for finds the queue still allocated; the queue is then the
    // orphan, which the last such append frees.
    std::atomic<MessageQueue*> appendQueue_{nullptr};
    std::atomic<MessageQueue*> orphanQueue_{nullptr};
    SenderHandles sender_;
    // Whether an ended sender was seen gone, so that what it used may be closed.
    bool senderGone_ = true;
    std::atomic<long> senderState_{0};
    // Whether the sender holds a message or is inside a send, since when, and which message,
    // whose and for which window it is.
    std::atomic<long> sendState_{0};
    std::atomic<unsigned long> sendStartedAt_{0};
    std::atomic<std::uint64_t> sendingSequence_{0};
    std::atomic<const void*> sendingOrigin_{nullptr};
    std::atomic<WindowHandle> sendingTarget_{0};
    // Set by a sender that came back from a claimed send, before it parks: whether the window
    // took the message.
    std::atomic<bool> claimedSendDelivered_{false};
    // The sequence of the last message queued (under the queue's mutex), and of the last one
    // the sender is done with.
    std::uint64_t queuedSequence_ = 0;
    std::atomic<std::uint64_t> doneSequence_{0};
};

// The library's channel while it exists, else null.
HostChannel* hostChannel();
// Set by the channel itself when it starts and stops.
void setHostChannel(HostChannel* channel);
// A channel message: the tag, then the record, for `window`.
std::unique_ptr<HostMessage> makeChannelMessage(const char* tag, WindowHandle window, const BString& record);

// Test seam: `appendChecked` runs inside every append that has found the channel running,
// before it takes the queue's lock; `shutdownBegun` runs in every shutdown once the channel
// has stopped taking messages, before it waits for the appends under way. Null for none.
void setHostChannelTestHooks(void (*appendChecked)(), void (*shutdownBegun)());
// Test seam of the sender (Windows only): `beforeTaking` runs each time it has been woken
// for a message, before it takes the queue's lock; `took` runs with that lock held, once it
// has taken the message and said so; `sent` runs as a send returns, before the sender says
// it is back. Null for none.
void setHostChannelSenderTestHooks(void (*beforeTaking)(), void (*took)(), void (*sent)());

// The channel operations the other layers use; all are safe when there is no channel.
void QueueMessage(const char* tag, WindowHandle window, const BString& record, const void* origin = nullptr);
std::int32_t PendingCount();
void addMessagesOnTheWay(std::int32_t delta);
void startHostChannelSender();
void waitForHostChannelDelivery(unsigned timeoutMs);
void withdrawMessagesFrom(const void* origin);
