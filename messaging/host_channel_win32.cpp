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
//     message, and nobody touches the semaphores after this point but shutdown. An append
//     that passed its check before is counted, and shutdown waits (200 ms at most) until
//     none is under way; if one still is, the last such append frees the queue at the end.
//     (By now the plug-in's instances are retired: no poll pass appends any more.)
//  2. The stop semaphore is released. The sender, between messages, sees it before any
//     further item (it is first in the wait), leaves its loop and, as its very last act,
//     sets its `left` event through a tail call into kernel32: after the signal no instruction
//     of this library runs on that thread. Its exit then waits for the loader lock in
//     system code, which is harmless.
//  3. Shutdown waits for that event, not for the thread, processing messages sent to this
//     thread meanwhile (the sender may be inside SendMessageA to one of its windows). A send
//     to a window of this thread whose handler this thread is running further up its stack
//     (the host frees the library from its handler of one of our messages) can never end
//     before shutdown does: it is claimed at once, and not counted as undelivered. The
//     sender needs nothing but a processor to get there, except inside a send: a window
//     whose thread does not answer (it may be waiting for the very loader lock we hold)
//     keeps it there. So when the sender has been inside one send for kStuckSendMs, shutdown
//     claims that send. A sender that comes back from a claimed send parks at once, touching
//     nothing; shutdown then ends the thread, parked or still inside SendMessageA. Either
//     way it holds no lock of ours (none is held while sending) and none of the system's
//     (it is waiting for a reply). Its message stays allocated: the window may still read it.
//     A window of this very thread always answers: shutdown runs its handler as it waits,
//     however long that takes, so a send to it is never claimed for its length; only a
//     sender that has not come back kOwnWindowReturnLimitMs after the handler ran (or after
//     its send began) is, since then it is not getting a processor at all.
//  4. Only now, with the sender out of the picture, shutdown closes the thread handle, the
//     semaphores and the events, each exactly once (the sender itself closes nothing), and
//     delivers the remaining messages itself, in order. The bound is on a window that does
//     not answer, not on one that is merely slow: each send may take kRemainingSendLimitMs,
//     and all of them kRemainingLimitMs. Once one send times out or the whole bound is used
//     up, the rest are dropped whole: never half a record, never one twice, never out of
//     order.
//  5. What the unload gave up on (a claimed send, a send that timed out, the messages
//     dropped after it) is reported once, with its count, to the debug output.
//  At process exit every other thread is already gone: shutdown waits for nothing, sends
//  nothing, takes no lock and leaves the memory to the process's end.
#include "messaging/host_channel.h"

#include <windows.h>

#include <algorithm>

#include "messaging/failure_report.h"
#include "platform/process_exit.h"
#include "platform/deadline.h"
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
// How long a sender whose send went to a window of the unloading thread gets to come back
// once that thread has answered: it needs nothing but a processor, which an emulated or
// crowded machine can withhold for far longer than a send's bound.
constexpr DWORD kOwnWindowReturnLimitMs = 2000;
// How long a claimed sender gets to come back from its send and park.
constexpr DWORD kParkGraceMs = 50;
// Shutdown's granularity while it waits for the sender.
constexpr DWORD kStopSliceMs = 5;
// Beyond this the sender is not inside a send yet still has not left: it is waiting for
// something no sender of ours waits for (a host that calls an export while it frees the
// library). Shutdown then leaves it and everything it could touch alone.
constexpr DWORD kSenderStopLimitMs = 2000;
// How long one of the remaining messages may take to be handled at unload. A window whose
// thread pumps answers within it even on a busy machine; one whose thread waits for the
// loader lock we hold never would.
constexpr DWORD kRemainingSendLimitMs = 200;
// All that delivering the remaining messages at unload may take, for windows that answer
// each in time but slowly: a thread that needs the loader lock waits for us meanwhile.
constexpr DWORD kRemainingLimitMs = 2000;
// How long withdraw() waits for a message of the origin that the sender is delivering.
constexpr DWORD kWithdrawLimitMs = 1000;
// How long a send must have been under way, with nothing sent waiting for this thread,
// before it counts as the one this thread is handling further up its stack: the sender
// marks a send as under way just before the system queues it.
constexpr DWORD kSendQueuedGraceMs = 20;

DWORD elapsedSince(DWORD start) { return GetTickCount() - start; }

// Processes the messages sent to this thread, if any.
void processSentMessages()
{
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Whether the send under way (to `target`, since `startedAt`) is the message whose handler
// this very thread is running further up its stack: a host reacts to an event inside its
// WM_COPYDATA handler (it unloads, or frees the library), and that send cannot end before
// the handler returns. Waiting for it would only stall the host, and then give up. A send
// of ours that merely waits in this thread's queue is handled here instead, nested.
bool isWindowOfThisThread(WindowHandle target)
{
    return target != 0 && GetWindowThreadProcessId(reinterpret_cast<HWND>(target), nullptr) == GetCurrentThreadId();
}

bool sendIsHandledUpThisStack(WindowHandle target, DWORD startedAt)
{
    if (!isWindowOfThisThread(target) || !InSendMessage())
        return false;
    processSentMessages();
    if ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0)
        return false;
    return elapsedSince(startedAt) >= kSendQueuedGraceMs;
}

// Waits for `handle` for at most `timeoutMs`, processing messages sent to this thread;
// `answeredAt`, if given, becomes the time this thread last finished processing some.
bool waitProcessingSentMessages(HANDLE handle, DWORD timeoutMs, DWORD* answeredAt = nullptr)
{
    const Deadline deadline(timeoutMs);
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, deadline.remainingMs(), QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        processSentMessages();
        if (answeredAt != nullptr)
            *answeredAt = GetTickCount();
    }
}

void runSenderThread(void* channel, const ThreadEntrance& entrance)
{
    static_cast<HostChannel*>(channel)->runSender(entrance);
}
}

void HostChannel::start()
{
    queue_ = std::make_unique<MessageQueue>();
    appendQueue_.store(queue_.get());
    sender_.itemSemaphore.reset(CreateSemaphoreA(nullptr, 0, 2147483647, nullptr));
    sender_.stopSemaphore.reset(CreateSemaphoreA(nullptr, 0, 1, nullptr));
    sender_.parked.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD failure = ERROR_SUCCESS;

    if (sender_.itemSemaphore && sender_.stopSemaphore && sender_.parked) {
        for (int attempt = 0; attempt < kStartAttempts && !sender_.thread; ++attempt) {
            sender_.thread = LibraryThread::createSuspended(runSenderThread, this);
            failure = sender_.thread.creationError();
            if (!sender_.thread)
                Sleep(kStartRetryPauseMs);
        }
    } else {
        failure = GetLastError();
    }
    if (sender_.thread) {
        sender_.thread.runAtTimeCriticalPriority();
        running_.store(1);
        return;
    }

    // No sender: a library that works, except that nothing is ever sent. Everything is
    // released now, so shutdown finds nothing left to close.
    reportFailure(FailureKind::SenderNotCreated, failure);
    sender_ = SenderHandles();
    appendQueue_.store(nullptr);
    queue_.reset();
}

void HostChannel::SenderHandles::abandon()
{
    thread.abandon();
    for (KernelHandle* handle : {&itemSemaphore, &stopSemaphore, &parked})
        handle->release();
}

void HostChannel::startSender()
{
    if (!queue_ || senderState_.load() == kRunning)
        return;
    long expected = kCreated;
    if (senderState_.compare_exchange_strong(expected, kStarting))
        sender_.thread.resume();
    else if (expected != kStarting)
        return;  // running already, or cancelled by an unload
    if (!sender_.thread.waitUntilEntered(LibraryThread::kForever))
        reportFailure(FailureKind::SenderStartWaitFailed, GetLastError());
}

void HostChannel::runSender(const ThreadEntrance& entrance)
{
    senderState_.store(kRunning);
    entrance.signal();
    HANDLE handles[2] = {sender_.stopSemaphore.get(), sender_.itemSemaphore.get()};
    for (;;) {
        // With both signalled the stop semaphore wins: it is first.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        std::unique_ptr<HostMessage> message;
        {
            // Taken and marked as one step, so that nobody sees the queue empty and the
            // sender idle while it holds a message.
            MutexLock lock(queue_->mutex());
            message = queue_->popFrontLocked();
            if (!message)
                continue;
            sendingOrigin_.store(message->origin);
            sendingTarget_.store(message->target);
            sendStartedAt_.store(GetTickCount());
            sendState_.store(kSending);
        }
        const bool delivered = deliverMessage(*message);
        const DWORD error = GetLastError();
        doneSequence_.store(message->sequence);
        long expected = kSending;
        if (!sendState_.compare_exchange_strong(expected, kIdle)) {
            // Shutdown has claimed this send and is about to end the thread: touch nothing,
            // not even the heap, whose lock the thread could otherwise take with it.
            message.release();
            SetEvent(sender_.parked.get());
            for (;;)
                Sleep(INFINITE);
        }
        sendingOrigin_.store(nullptr);
        if (!delivered)
            reportFailure(FailureKind::MessageNotDelivered, error, message->target);
    }
}

void HostChannel::enqueue(std::unique_ptr<HostMessage> message)
{
    MutexLock lock(appendQueue_.load()->mutex());
    if (!isRunning())
        return;
    message->sequence = ++queuedSequence_;
    appendQueue_.load()->appendLocked(std::move(message));
    // Released inside the hold so that shutdown, once it has cleared `running` under this
    // mutex, knows no producer will touch the semaphore again.
    ReleaseSemaphore(sender_.itemSemaphore.get(), 1, nullptr);
}

void HostChannel::withdraw(const void* origin)
{
    if (!queue_ || origin == nullptr)
        return;
    {
        MutexLock lock(queue_->mutex());
        queue_->removeFromLocked(origin);
    }
    // The sender marks the origin of what it takes under the same mutex, so from here on
    // it can only be busy with one message of `origin` that it took before.
    const DWORD start = GetTickCount();
    while (sendingOrigin_.load() == origin && elapsedSince(start) < kWithdrawLimitMs) {
        // The host's handler of that very message is what called: it has arrived.
        if (sendIsHandledUpThisStack(sendingTarget_.load(), sendStartedAt_.load()))
            return;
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
        MutexLock lock(queue_->mutex());
        target = queuedSequence_;
    }
    const DWORD start = GetTickCount();
    while (doneSequence_.load() < target && elapsedSince(start) < timeoutMs) {
        {
            // Withdrawn messages are never sent: an idle sender with nothing queued is done.
            MutexLock lock(queue_->mutex());
            if (queue_->countLocked() == 0 && sendState_.load() != kSending)
                return;
        }
        Sleep(1);
    }
}

HostChannel::SenderEnd HostChannel::stopSender()
{
    const DWORD start = GetTickCount();
    DWORD answeredAt = start;
    for (;;) {
        if (waitProcessingSentMessages(sender_.thread.leftEvent(), kStopSliceMs, &answeredAt))
            return SenderEnd::Left;
        if (sendState_.load() != kSending) {
            if (elapsedSince(start) >= kSenderStopLimitMs)
                return SenderEnd::Abandoned;
            continue;
        }
        // A send that can only end once this thread has returned (the host frees the library
        // from its handler of that very message) is given up on at once: the message has
        // arrived, and its sender cannot come back before the library is gone.
        const WindowHandle target = sendingTarget_.load();
        const DWORD sendingFor = elapsedSince(sendStartedAt_.load());
        const bool handledHere = sendIsHandledUpThisStack(target, sendStartedAt_.load());
        const bool stuck = isWindowOfThisThread(target)
                               ? std::min(sendingFor, elapsedSince(answeredAt)) >= kOwnWindowReturnLimitMs
                               : sendingFor >= kStuckSendMs;
        if (handledHere || stuck) {
            long expected = kSending;
            if (sendState_.compare_exchange_strong(expected, kClaimed)) {
                if (!handledHere)
                    waitProcessingSentMessages(sender_.parked.get(), kParkGraceMs);
                sender_.thread.endWhereItStands();
                return handledHere ? SenderEnd::EndedInHandledSend : SenderEnd::Ended;
            }
            continue;  // it came back just now and is on its way out
        }
    }
}

void HostChannel::Undelivered::add(WindowHandle target)
{
    if (count++ == 0)
        window = target;
}

void HostChannel::deliverRemaining(Undelivered& undelivered)
{
    const DWORD start = GetTickCount();
    bool dropping = false;
    while (std::unique_ptr<HostMessage> message = queue_->PopFront()) {
        const DWORD spent = elapsedSince(start);
        if (dropping || spent >= kRemainingLimitMs) {
            dropping = true;
            undelivered.add(message->target);
            continue;
        }
        const BoundedSend sent =
            sendCopyDataWithin(message->target, message->text.Wide(), message->text.Length(), message->copyData,
                               std::min<DWORD>(kRemainingSendLimitMs, kRemainingLimitMs - spent));
        if (sent == BoundedSend::Failed && message->target != 0)
            reportFailure(FailureKind::MessageNotDelivered, GetLastError(), message->target);
        if (sent == BoundedSend::TimedOut) {
            undelivered.add(message->target);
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
        sender_.abandon();
        return;
    }

    {
        MutexLock lock(queue_->mutex());
        running_.store(0);
    }
    // From here on no append queues anything; one already past its check may still be on
    // its way to the queue's lock, and the queue stays allocated for as long as it may be.
    waitForAppends();
    ReleaseSemaphore(sender_.stopSemaphore.get(), 1, nullptr);

    Undelivered undelivered;
    long expected = kCreated;
    if (senderState_.compare_exchange_strong(expected, kCancelled)) {
        sender_.thread.endWhereItStands();  // never resumed: it has run nothing at all
    } else {
        const SenderEnd end = stopSender();
        if (end == SenderEnd::Abandoned) {
            // It may still use all of it, the queue's mutex included, so not even the count
            // of what stays queued is taken.
            queue_.release();
            sender_.abandon();
            return;
        }
        if (end == SenderEnd::Ended)
            undelivered.add(sendingTarget_.load());  // a handled send has arrived: not counted
    }
    sender_ = SenderHandles();
    deliverRemaining(undelivered);
    releaseQueue();
    reportUndelivered(undelivered);
}

void HostChannel::reportUndelivered(const Undelivered& undelivered)
{
    if (undelivered.count != 0)
        reportFailure(FailureKind::UndeliveredAtUnload, 0, undelivered.window, undelivered.count);
}
