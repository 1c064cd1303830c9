// The host channel on Windows: its sender thread and the protocol that stops it at unload.
//
// Stopping at unload. Shutdown runs in the library's static teardown, on the unloading
// thread, under the loader lock. There it must never wait for a thread to end (a thread's
// end takes the loader lock), never close a handle twice or wait on a closed one, never
// let two threads send at once, never leave a thread that can still run code of this
// library after it is unmapped, and it must still deliver the queued messages in order.
//
//  1. Under the queue's mutex, `running` becomes 0: every later QueueMessage drops its
//     message, and nobody touches the semaphores after this point but shutdown.
//  2. The stop semaphore is released. The sender, between messages, sees it before any
//     further item (it is first in the wait), leaves its loop and, as its very last act,
//     sets the `senderLeft_` event through a tail call into kernel32: after the signal no
//     instruction of this library runs on that thread. Its exit then waits for the loader
//     lock in kernel code, which is harmless.
//  3. Shutdown waits for that event, not for the thread. Meanwhile it processes messages
//     sent to this thread, because the sender may be inside SendMessageA to one of its
//     windows, which cannot complete otherwise. The wait is bounded: if the sender is stuck
//     in a window that never answers, it is terminated as a last resort; the message it
//     holds is leaked rather than freed under a receiver that may still read it.
//     The sender is made suspended while the library loads and resumed by the first
//     message, which then waits until it has entered its loop. So shutdown meets either a
//     sender inside its loop or one that was never resumed and has run nothing at all,
//     which can be terminated safely; never one in the middle of the system's thread
//     start-up, where terminating it could leave the system's own locks held.
//  4. Only now, with the sender out of the picture, shutdown closes the thread handle and
//     the semaphores, each exactly once (the sender itself closes nothing), and delivers
//     the remaining messages itself, in order, on the unloading thread.
//  At process exit every other thread is already gone: shutdown waits for nothing, sends
//  nothing and leaves the memory to the process's end.
#include "messaging/host_channel.h"

#include <windows.h>

#include "platform/process_exit.h"
#include "platform/thread_creation.h"

namespace {
constexpr int kStartAttempts = 10;
constexpr DWORD kStartRetryPauseMs = 10;
// How long shutdown lets a sender finish the message it is delivering.
constexpr DWORD kSenderStopTimeoutMs = 10000;

// Created: made suspended while the library loads, never resumed yet. Resuming: the first
// message's producer has resumed it. Running: it has entered its loop. Cancelled: shutdown
// came first and ended it before it ever ran.
enum SenderState : long { kCreated = 0, kResuming = 1, kRunning = 2, kCancelled = 3 };
// How long the first producer waits for the sender it resumed to start.
constexpr DWORD kSenderStartTimeoutMs = 5000;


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

    if (itemSemaphore_ != nullptr && stopSemaphore_ != nullptr && senderLeft_ != nullptr && senderEntered_ != nullptr) {
        for (int attempt = 0; attempt < kStartAttempts && senderThread_ == nullptr; ++attempt) {
            CreatedThread created = createSuspendedThread(senderMain, this);
            senderThread_ = created.handle;
            senderThreadId_ = created.id;
            if (senderThread_ == nullptr)
                Sleep(kStartRetryPauseMs);
        }
    }
    if (senderThread_ != nullptr) {
        // Resumed by the first message, not here: a thread resumed now could only start once
        // the load has finished, and an unload that came first would have to end it in the
        // middle of the system's thread start-up, where it may hold the system's own locks.
        SetThreadPriority(senderThread_, THREAD_PRIORITY_TIME_CRITICAL);
        running_.store(1);
        return;
    }

    // No sender: a library that works, except that nothing is ever sent. Everything is
    // released now, so shutdown finds nothing left to close.
    for (void** handle : {&itemSemaphore_, &stopSemaphore_, &senderLeft_, &senderEntered_}) {
        if (*handle != nullptr)
            CloseHandle(*handle);
        *handle = nullptr;
    }
    queue_.reset();
}

void* HostChannel::runSender()
{
    long expected = kResuming;
    if (!senderState_.compare_exchange_strong(expected, kRunning))
        return senderLeft_;
    SetEvent(senderEntered_);
    HANDLE handles[2] = {stopSemaphore_, itemSemaphore_};
    for (;;) {
        // With both signalled the stop semaphore wins: it is first.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        if (queue_->IsEmpty())
            continue;
        if (std::unique_ptr<HostMessage> message = queue_->PopFront())
            deliverMessage(*message);
    }
    return senderLeft_;
}

void HostChannel::queueMessage(const char* tag, WindowHandle window, const BString& record)
{
    if (!isRunning())
        return;
    std::unique_ptr<HostMessage> message = makeChannelMessage(tag, window, record);

    TableLock lock(queue_->mutex());
    if (!isRunning())
        return;
    queue_->appendLocked(std::move(message));
    // Released inside the hold so that shutdown, once it has cleared `running` under this
    // mutex, knows no producer will touch the semaphore again.
    ReleaseSemaphore(itemSemaphore_, 1, nullptr);
    if (senderState_.load() == kCreated)
        resumeSender();
}

void HostChannel::resumeSender()
{
    long expected = kCreated;
    if (!senderState_.compare_exchange_strong(expected, kResuming))
        return;
    ResumeThread(senderThread_);
    // Once the sender has entered its loop, an unload can always stop it the orderly way.
    WaitForSingleObject(senderEntered_, kSenderStartTimeoutMs);
}

bool HostChannel::waitForSenderToLeave()
{
    const DWORD deadline = GetTickCount() + kSenderStopTimeoutMs;
    for (;;) {
        const DWORD now = GetTickCount();
        const DWORD remaining = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        const DWORD result = MsgWaitForMultipleObjects(1, &senderLeft_, FALSE, remaining, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void HostChannel::shutdown()
{
    if (!queue_)
        return; // the start failed and released everything already
    if (processIsExiting()) {
        running_.store(0);
        queue_.release(); // the sender is gone, maybe holding the mutex; nothing to deliver to
        return;
    }

    {
        TableLock lock(queue_->mutex());
        running_.store(0);
    }
    ReleaseSemaphore(stopSemaphore_, 1, nullptr);

    long expected = kCreated;
    if (senderState_.compare_exchange_strong(expected, kCancelled)) {
        TerminateThread(senderThread_, 0); // never resumed: it has run nothing at all
    } else if (!waitForSenderToLeave()) {
        TerminateThread(senderThread_, 0);
        // The sender's in-flight message stays allocated: its receiver may still read it.
    }

    CloseHandle(senderThread_);
    senderThread_ = nullptr;
    CloseHandle(itemSemaphore_);
    itemSemaphore_ = nullptr;
    CloseHandle(stopSemaphore_);
    stopSemaphore_ = nullptr;
    CloseHandle(senderLeft_);
    senderLeft_ = nullptr;
    CloseHandle(senderEntered_);
    senderEntered_ = nullptr;

    queue_.reset(); // delivers what is left, in order, on this thread
}
