// The host channel on Windows: its sender thread, and the protocol that stops it at unload
// under the loader lock (docs/lifetime.md, "The sender" and "The teardown's order", says why
// each step is there).
#include "messaging/host_channel.h"

#include <windows.h>

#include <algorithm>

#include "messaging/failure_report.h"
#include "platform/process_exit.h"
#include "platform/deadline.h"
#include "platform/library_thread_win32.h"
#include "platform/window_messages.h"

namespace {
constexpr int kStartAttempts = 10;
constexpr DWORD kStartRetryPauseMs = 10;

// Created: made suspended while the library loads. Starting: an export has resumed it.
// Running: it has entered its loop. Cancelled: shutdown came first and ended it before it
// ever ran.
enum SenderState : long { kCreated = 0, kStarting = 1, kRunning = 2, kCancelled = 3 };
// Idle: between sends. Taken: it has taken a message off the queue, inside the queue's lock
// or just out of it; it needs only a processor to get to the send, and is never ended here.
// Sending: inside a send, holding no lock of ours. Claimed: shutdown has taken the send over.
enum SendState : long { kIdle = 0, kSending = 1, kClaimed = 2, kTaken = 3 };

std::atomic<void (*)()> senderBeforeTakingHook{nullptr};
std::atomic<void (*)()> senderTookHook{nullptr};
std::atomic<void (*)()> senderSentHook{nullptr};

void runHook(const std::atomic<void (*)()>& hook)
{
    if (void (*function)() = hook.load())
        function();
}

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

bool sentMessageWaiting() { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }

DWORD threadOfWindow(WindowHandle window)
{
    return window != 0 ? GetWindowThreadProcessId(reinterpret_cast<HWND>(window), nullptr) : 0;
}

bool isWindowOfThisThread(WindowHandle target) { return target != 0 && threadOfWindow(target) == GetCurrentThreadId(); }

// A thread that waits for the sender lets in the messages sent to it, ours among them. What
// it let in tells whether the send under way can be the one whose handler this very thread
// is running further up its stack (docs/lifetime.md, "The sender": a send this thread is
// handling).
class SentMessagesLetIn {
public:
    // `sendingSequence` is the send under way as the wait begins, 0 for none: a send begun
    // later cannot be up the stack.
    explicit SentMessagesLetIn(std::uint64_t sendingSequence) : sendingAtStart_(sendingSequence) {}

    void process()
    {
        if (sentMessageWaiting())
            letInAny_ = true;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // A sent message arrived while this thread waited and is being let in.
    void noteArrival() { letInAny_ = true; }

    // Whether send `sequence` (to `target`, under way since `startedAt`) is handled up this
    // stack, by the conditions docs/lifetime.md lists under "A send this thread is handling".
    bool handledUpThisStack(std::uint64_t sequence, WindowHandle target, DWORD startedAt)
    {
        if (sequence == 0 || sequence != sendingAtStart_ || !isWindowOfThisThread(target))
            return false;
        if ((InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) != ISMEX_SEND)
            return false;
        process();
        return !letInAny_ && elapsedSince(startedAt) >= kSendQueuedGraceMs;
    }

private:
    std::uint64_t sendingAtStart_;
    bool letInAny_ = false;
};

// Waits for `handle` for at most `timeoutMs`; with `letInSent`, letting in the messages
// sent to this thread meanwhile. `answeredAt`, if given, becomes the time this thread last
// finished processing some.
bool waitProcessingSentMessages(HANDLE handle, DWORD timeoutMs, bool letInSent, SentMessagesLetIn& letIn,
                                DWORD* answeredAt = nullptr)
{
    const Deadline deadline(timeoutMs);
    for (;;) {
        const DWORD result =
            MsgWaitForMultipleObjects(1, &handle, FALSE, deadline.remainingMs(), letInSent ? QS_SENDMESSAGE : 0);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        letIn.noteArrival();
        letIn.process();
        if (answeredAt != nullptr)
            *answeredAt = GetTickCount();
    }
}
}

void HostChannel::start()
{
    queue_ = std::make_unique<MessageQueue>();
    appendQueue_.store(queue_.get());
    sender_.itemSemaphore.reset(CreateSemaphoreA(nullptr, 0, 2147483647, nullptr));
    sender_.stopSemaphore.reset(CreateSemaphoreA(nullptr, 0, 1, nullptr));
    sender_.parked.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    sender_.mayLeave.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD failure = ERROR_SUCCESS;

    if (sender_.itemSemaphore && sender_.stopSemaphore && sender_.parked && sender_.mayLeave) {
        for (int attempt = 0; attempt < kStartAttempts && !sender_.thread; ++attempt) {
            sender_.thread = LibraryThread::createSuspended([this](const ThreadStance& stance) { runSender(stance); });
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

void setHostChannelSenderTestHooks(void (*beforeTaking)(), void (*took)(), void (*sent)())
{
    senderBeforeTakingHook.store(beforeTaking);
    senderTookHook.store(took);
    senderSentHook.store(sent);
}

void HostChannel::SenderHandles::abandon()
{
    thread.abandon();
    for (KernelHandle* handle : {&itemSemaphore, &stopSemaphore, &parked, &mayLeave})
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

void HostChannel::runSender(const ThreadStance& stance)
{
    senderState_.store(kRunning);
    stance.signalEntered();
    HANDLE handles[2] = {sender_.stopSemaphore.get(), sender_.itemSemaphore.get()};
    for (;;) {
        // With both signalled the stop semaphore wins: it is first.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        runHook(senderBeforeTakingHook);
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
            sendingSequence_.store(message->sequence);
            sendState_.store(kTaken);
            runHook(senderTookHook);
        }
        // Claimable only from here, outside every lock of ours: shutdown may end the thread
        // in the send, and a thread ended holding the queue's lock would hang the unload.
        sendStartedAt_.store(GetTickCount());
        sendState_.store(kSending);
        const bool delivered = deliverMessage(*message);
        const DWORD error = GetLastError();
        runHook(senderSentHook);
        doneSequence_.store(message->sequence);
        long expected = kSending;
        if (!sendState_.compare_exchange_strong(expected, kIdle)) {
            // Shutdown has claimed this send and may end the thread at any moment until it
            // sees it parked: touch nothing, not even the heap, whose lock the thread could
            // otherwise take with it. Once let go, it leaves as at any stop.
            message.release();
            claimedSendDelivered_.store(delivered);
            SetEvent(sender_.parked.get());
            WaitForSingleObject(sender_.mayLeave.get(), INFINITE);
            return;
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
    SentMessagesLetIn letIn(sendUnderWay());
    while (sendingOrigin_.load() == origin && elapsedSince(start) < kWithdrawLimitMs) {
        // The host's handler of that very message is what called: it has arrived.
        if (letIn.handledUpThisStack(sendUnderWay(), sendingTarget_.load(), sendStartedAt_.load()))
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        letIn.process();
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
            if (queue_->countLocked() == 0 && sendState_.load() == kIdle)
                return;
        }
        Sleep(1);
    }
}

bool HostChannel::sendingToThisThread() const
{
    const long state = sendState_.load();
    return (state == kSending || state == kTaken) && isWindowOfThisThread(sendingTarget_.load());
}

std::uint64_t HostChannel::sendUnderWay() const
{
    const std::uint64_t sequence = sendingSequence_.load();
    return sendState_.load() == kSending ? sequence : 0;
}

HostChannel::SenderEnd HostChannel::stopSender()
{
    const DWORD start = GetTickCount();
    DWORD answeredAt = start;
    SentMessagesLetIn letIn(sendUnderWay());
    for (;;) {
        // Under the loader lock only our own send is let in: another's handler (an
        // accessibility client's, an input method's) may load a library or start a thread
        // and wait for it, which would hang the host for good.
        if (waitProcessingSentMessages(leftEventOf(sender_.thread), kStopSliceMs, sendingToThisThread(), letIn,
                                       &answeredAt))
            return SenderEnd::Left;
        // Between sends, and holding a message it has taken, the sender needs only a
        // processor; it is never ended there, only left alone once it has had far longer
        // than that takes.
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
        const bool handledHere = letIn.handledUpThisStack(sendUnderWay(), target, sendStartedAt_.load());
        const bool stuck = isWindowOfThisThread(target)
                               ? std::min(sendingFor, elapsedSince(answeredAt)) >= kOwnWindowReturnLimitMs
                               : sendingFor >= kStuckSendMs;
        if (!handledHere && !stuck)
            continue;
        long expected = kSending;
        if (!sendState_.compare_exchange_strong(expected, kClaimed))
            continue;  // it came back just now and is on its way out
        // A claimed sender that comes back parks, so whether it did tells whether the send
        // has returned: only then may a later message go to that window's thread.
        if (!handledHere &&
            waitProcessingSentMessages(sender_.parked.get(), kParkGraceMs, sendingToThisThread(), letIn)) {
            // Back from its send, it needs nothing but a processor to leave. Ended instead, it
            // would take what the system keeps for its message queue with it, for good.
            SetEvent(sender_.mayLeave.get());
            if (!waitProcessingSentMessages(leftEventOf(sender_.thread), kSenderStopLimitMs, false, letIn))
                senderGone_ = sender_.thread.endWhereItStands();  // starved on its way out, holding nothing
            return SenderEnd::BackFromClaimedSend;
        }
        senderGone_ = sender_.thread.endWhereItStands();
        return handledHere ? SenderEnd::EndedInHandledSend : SenderEnd::Ended;
    }
}

void HostChannel::Undelivered::add(WindowHandle target)
{
    if (count++ == 0)
        window = target;
}

void HostChannel::Undelivered::addUnconfirmed(WindowHandle target)
{
    if (unconfirmed++ == 0)
        unconfirmedWindow = target;
}

void HostChannel::deliverRemaining(Undelivered& undelivered, std::uint32_t blockedThread)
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
        if (blockedThread != 0 && threadOfWindow(message->target) == blockedThread) {
            undelivered.add(message->target);
            continue;
        }
        const BoundedSend sent =
            sendCopyDataWithin(message->target, message->text.Wide(), message->text.Length(), message->copyData,
                               std::min<DWORD>(kRemainingSendLimitMs, kRemainingLimitMs - spent));
        if (sent == BoundedSend::Failed && message->target != 0)
            reportFailure(FailureKind::MessageNotDelivered, GetLastError(), message->target);
        if (sent == BoundedSend::TimedOut) {
            undelivered.addUnconfirmed(message->target);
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
    DWORD blockedThread = 0;
    long expected = kCreated;
    if (senderState_.compare_exchange_strong(expected, kCancelled)) {
        senderGone_ = sender_.thread.endWhereItStands();  // never resumed: it has run nothing at all
    } else {
        const SenderEnd end = stopSender();
        if (end == SenderEnd::Abandoned) {
            // It may still use all of it, the queue's mutex included, so not even the count
            // of what stays queued is taken.
            queue_.release();
            sender_.abandon();
            return;
        }
        const WindowHandle target = sendingTarget_.load();
        switch (end) {
        case SenderEnd::Ended:
            // Its window may still be handling it, or not have begun: whatever follows for
            // that window's thread would overtake it there.
            undelivered.addUnconfirmed(target);
            blockedThread = threadOfWindow(target);
            break;
        case SenderEnd::EndedInHandledSend:
            // It has arrived, and its handler is the one that freed the library, further up
            // this stack: what follows for this thread would run inside it.
            blockedThread = GetCurrentThreadId();
            break;
        case SenderEnd::BackFromClaimedSend:
            if (!claimedSendDelivered_.load())
                undelivered.add(target);
            break;
        default: break;
        }
    }
    if (senderGone_)
        sender_ = SenderHandles();
    else
        sender_.abandon();  // not seen gone: what it may still touch stays
    deliverRemaining(undelivered, blockedThread);
    releaseQueue();
    reportUndelivered(undelivered);
}

void HostChannel::reportUndelivered(const Undelivered& undelivered)
{
    if (undelivered.count != 0)
        reportFailure(FailureKind::UndeliveredAtUnload, 0, undelivered.window, undelivered.count);
    if (undelivered.unconfirmed != 0)
        reportFailure(FailureKind::UnconfirmedAtUnload, 0, undelivered.unconfirmedWindow, undelivered.unconfirmed);
}
