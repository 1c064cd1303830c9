// The host channel on Windows: its sender thread and the protocol that stops it at unload.
// docs/lifetime.md sets this in the library's whole lifetime model.
//
// Starting. The sender is made suspended while the library loads and let run by the first
// export the host calls, which waits until it is inside its loop. Exports never run under
// the loader lock, so that wait cannot meet an unload; and an unload therefore finds a
// sender either inside its loop or never resumed (it has run nothing and holds nothing, so
// ending it is safe). A sender caught in the middle of the system's thread start-up, which
// needs the loader lock, is never waited for and never ended.
//
// Stopping at unload. Shutdown runs in the library's static teardown, under the loader
// lock, on whichever thread dropped the last reference to the library: a host thread in
// FreeLibrary, or the last worker leaving through FreeLibraryAndExitThread. So it may
// neither wait for anything that needs the host's threads or the loader lock, nor send to
// a window without a bound.
//
//  1. Under the queue's mutex, `running` becomes 0: every later QueueMessage drops its
//     message, and nobody touches the semaphores after this point but shutdown.
//  2. The stop semaphore is released. The sender, between messages, sees it before any
//     further item (it is first in the wait), leaves its loop and, as its very last act,
//     sets `senderLeft_` through a tail call into kernel32: after the signal no instruction
//     of this library runs on that thread. Its exit then waits for the loader lock in
//     system code, which is harmless.
//  3. Shutdown waits for that event, not for the thread, processing messages sent to this
//     thread meanwhile (the sender may be inside SendMessageA to one of its windows). The
//     sender needs nothing but a processor to get there, except inside a send: a window
//     whose thread does not answer (it may be waiting for the very loader lock we hold)
//     keeps it there. So when the sender has been inside one send for kStuckSendMs, shutdown
//     claims that send. A sender that comes back from a claimed send parks at once, touching
//     nothing; shutdown then ends the thread, parked or still inside SendMessageA. Either
//     way it holds no lock of ours (none is held while sending) and none of the system's
//     (it is waiting for a reply). Its message stays allocated: the window may still read it.
//  4. Only now, with the sender out of the picture, shutdown closes the thread handle, the
//     semaphores and the events, each exactly once (the sender itself closes nothing), and
//     delivers the remaining messages itself, in order, within kRemainingBudgetMs in all.
//     Once one send times out, the rest are dropped whole: never half a record, never one
//     twice, never out of order.
//  At process exit every other thread is already gone: shutdown waits for nothing, sends
//  nothing, takes no lock and leaves the memory to the process's end.
#include "messaging/host_channel.h"

#include <windows.h>

#include "platform/process_exit.h"
#include "platform/thread_creation.h"
#include "platform/window_messages.h"

namespace {
constexpr int kStartAttempts = 10;
constexpr DWORD kStartRetryPauseMs = 10;

// Created: made suspended while the library loads. Starting: an export has resumed it.
// Running: it has entered its loop. Cancelled: shutdown came first and ended it before it
// ever ran.
enum SenderState : long { kCreated = 0, kStarting = 1, kRunning = 2, kCancelled = 3 };
// Idle: between sends. Sending: inside a send. Claimed: shutdown has taken the send over.
enum SendState : long { kIdle = 0, kSending = 1, kClaimed = 2 };

// How long one send may take during an unload before shutdown gives up on its window.
constexpr DWORD kStuckSendMs = 200;
// How long a claimed sender gets to come back from its send and park.
constexpr DWORD kParkGraceMs = 50;
// Shutdown's granularity while it waits for the sender.
constexpr DWORD kStopSliceMs = 5;
// Beyond this the sender is not inside a send yet still has not left: it is waiting for
// something no sender of ours waits for (a host that calls an export while it frees the
// library). Shutdown then leaves it and everything it could touch alone.
constexpr DWORD kSenderStopLimitMs = 2000;
// All that delivering the remaining messages at unload may take.
constexpr DWORD kRemainingBudgetMs = 300;
// How long withdraw() waits for a message of the origin that the sender is delivering.
constexpr DWORD kWithdrawLimitMs = 1000;

DWORD elapsedSince(DWORD start) { return GetTickCount() - start; }

// Processes the messages sent to this thread, if any.
void processSentMessages()
{
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Waits for `handle` for at most `timeoutMs`, processing messages sent to this thread.
bool waitProcessingSentMessages(HANDLE handle, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = elapsedSince(start);
        const DWORD remaining = spent < timeoutMs ? timeoutMs - spent : 0;
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, remaining, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        processSentMessages();
    }
}

// Nothing with a destructor lives in this frame, so the final call compiles to a tail
// jump into kernel32 (checked by the build's disassembly test): once the event is set, the
// thread never returns into this library.
DWORD WINAPI senderMain(void* parameter)
{
    HANDLE left = static_cast<HostChannel*>(parameter)->runSender();
    return SetEvent(left);
}
}

void HostChannel::start()
{
    queue_ = std::make_unique<MessageQueue>(false);
    itemSemaphore_ = CreateSemaphoreA(nullptr, 0, 2147483647, nullptr);
    stopSemaphore_ = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    senderLeft_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    senderEntered_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    senderParked_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    if (itemSemaphore_ != nullptr && stopSemaphore_ != nullptr && senderLeft_ != nullptr && senderEntered_ != nullptr &&
        senderParked_ != nullptr) {
        for (int attempt = 0; attempt < kStartAttempts && senderThread_ == nullptr; ++attempt) {
            CreatedThread created = createSuspendedThread(senderMain, this);
            senderThread_ = created.handle;
            senderThreadId_ = created.id;
            if (senderThread_ == nullptr)
                Sleep(kStartRetryPauseMs);
        }
    }
    if (senderThread_ != nullptr) {
        SetThreadPriority(senderThread_, THREAD_PRIORITY_TIME_CRITICAL);
        running_.store(1);
        return;
    }

    // No sender: a library that works, except that nothing is ever sent. Everything is
    // released now, so shutdown finds nothing left to close.
    closeHandles();
    queue_.reset();
}

void HostChannel::closeHandles()
{
    for (void** handle : {&senderThread_, &itemSemaphore_, &stopSemaphore_, &senderLeft_, &senderEntered_, &senderParked_}) {
        if (*handle != nullptr)
            CloseHandle(*handle);
        *handle = nullptr;
    }
}

void HostChannel::startSender()
{
    if (!queue_ || senderState_.load() == kRunning)
        return;
    long expected = kCreated;
    if (senderState_.compare_exchange_strong(expected, kStarting))
        ResumeThread(senderThread_);
    else if (expected != kStarting)
        return;  // running already, or cancelled by an unload
    WaitForSingleObject(senderEntered_, INFINITE);
}

void* HostChannel::runSender()
{
    senderState_.store(kRunning);
    SetEvent(senderEntered_);
    HANDLE handles[2] = {stopSemaphore_, itemSemaphore_};
    for (;;) {
        // With both signalled the stop semaphore wins: it is first.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        std::unique_ptr<HostMessage> message;
        {
            // Taken and marked as one step, so that nobody sees the queue empty and the
            // sender idle while it holds a message.
            TableLock lock(queue_->mutex());
            message = queue_->popFrontLocked();
            if (!message)
                continue;
            sendingOrigin_.store(message->origin);
            sendStartedAt_.store(GetTickCount());
            sendState_.store(kSending);
        }
        deliverMessage(*message);
        doneSequence_.store(message->sequence);
        long expected = kSending;
        if (!sendState_.compare_exchange_strong(expected, kIdle)) {
            // Shutdown has claimed this send and is about to end the thread: touch nothing,
            // not even the heap, whose lock the thread could otherwise take with it.
            message.release();
            SetEvent(senderParked_);
            for (;;)
                Sleep(INFINITE);
        }
        sendingOrigin_.store(nullptr);
    }
    return senderLeft_;
}

void HostChannel::queueMessage(const char* tag, WindowHandle window, const BString& record, const void* origin)
{
    if (!isRunning())
        return;
    std::unique_ptr<HostMessage> message = makeChannelMessage(tag, window, record);
    message->origin = origin;

    TableLock lock(queue_->mutex());
    if (!isRunning())
        return;
    message->sequence = ++queuedSequence_;
    queue_->appendLocked(std::move(message));
    // Released inside the hold so that shutdown, once it has cleared `running` under this
    // mutex, knows no producer will touch the semaphore again.
    ReleaseSemaphore(itemSemaphore_, 1, nullptr);
}

void HostChannel::withdraw(const void* origin)
{
    if (!queue_ || origin == nullptr)
        return;
    {
        TableLock lock(queue_->mutex());
        queue_->removeFromLocked(origin);
    }
    // The sender marks the origin of what it takes under the same mutex, so from here on
    // it can only be busy with one message of `origin` that it took before.
    const DWORD start = GetTickCount();
    while (sendingOrigin_.load() == origin && elapsedSince(start) < kWithdrawLimitMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        processSentMessages();
    }
}

void HostChannel::waitUntilDelivered(unsigned timeoutMs)
{
    if (!queue_ || senderState_.load() != kRunning)
        return;
    std::uint64_t target;
    {
        TableLock lock(queue_->mutex());
        target = queuedSequence_;
    }
    const DWORD start = GetTickCount();
    while (doneSequence_.load() < target && elapsedSince(start) < timeoutMs) {
        {
            // Withdrawn messages are never sent: an idle sender with nothing queued is done.
            TableLock lock(queue_->mutex());
            if (queue_->countLocked() == 0 && sendState_.load() != kSending)
                return;
        }
        Sleep(1);
    }
}

HostChannel::SenderEnd HostChannel::stopSender()
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (waitProcessingSentMessages(senderLeft_, kStopSliceMs))
            return SenderEnd::Left;
        if (sendState_.load() == kSending && elapsedSince(sendStartedAt_.load()) >= kStuckSendMs) {
            long expected = kSending;
            if (sendState_.compare_exchange_strong(expected, kClaimed)) {
                waitProcessingSentMessages(senderParked_, kParkGraceMs);
                TerminateThread(senderThread_, 0);
                return SenderEnd::Ended;
            }
            continue;  // it came back just now and is on its way out
        }
        if (sendState_.load() != kSending && elapsedSince(start) >= kSenderStopLimitMs)
            return SenderEnd::Abandoned;
    }
}

void HostChannel::deliverRemaining()
{
    const DWORD start = GetTickCount();
    bool dropping = false;
    while (std::unique_ptr<HostMessage> message = queue_->PopFront()) {
        const DWORD spent = elapsedSince(start);
        if (dropping || spent >= kRemainingBudgetMs) {
            dropping = true;
            continue;
        }
        const BoundedSend sent =
            sendCopyDataWithin(message->target, message->text.Wide(), message->text.Length(), kRemainingBudgetMs - spent);
        if (sent == BoundedSend::TimedOut) {
            message.release();  // the window may still read it
            dropping = true;
        }
    }
}

void HostChannel::shutdown()
{
    if (!queue_)
        return;  // the start failed and released everything already
    if (processIsExiting()) {
        running_.store(0);
        queue_.release();  // the sender is gone, maybe holding the mutex; nothing to deliver to
        return;
    }

    {
        TableLock lock(queue_->mutex());
        running_.store(0);
    }
    ReleaseSemaphore(stopSemaphore_, 1, nullptr);

    long expected = kCreated;
    if (senderState_.compare_exchange_strong(expected, kCancelled)) {
        TerminateThread(senderThread_, 0);  // never resumed: it has run nothing at all
    } else if (stopSender() == SenderEnd::Abandoned) {
        queue_.release();  // it may still use all of it
        return;
    }
    closeHandles();
    deliverRemaining();
    queue_.reset();
}
