#include "platform/library_thread.h"
#include "platform/library_thread_win32.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/kernel_handle.h"
#include "platform/library_reference.h"
#include "platform/thread_creation.h"

// What the thread is started with, and the kernel objects behind it; its owner keeps it
// until the thread has left (or for good, when it may never leave: closing a handle the
// thread may still signal could have the signal land on one reused meanwhile), so the
// thread never frees anything on its way out.
struct LibraryThread::Start {
    Start(LibraryThreadBody body, KernelHandle entered, KernelHandle left)
        : body(std::move(body)), entered(std::move(entered)), left(std::move(left))
    {
    }

    const LibraryThreadBody body;
    const KernelHandle entered;
    const KernelHandle left;
    KernelHandle thread;
    std::atomic<bool> inOutsideCall{false};
    // A reference on the library handed to the thread by keepLibraryUntilLeft, or
    // kLeavingMark once the thread has decided how it leaves.
    std::atomic<void*> handedLibrary{nullptr};
    // Set only when the owner lets go of a thread that may still use this: it then keeps
    // itself, its handles with it, for good, which needs no allocation (the process may be
    // exiting, with the heap's lock held by a thread ended inside it).
    std::shared_ptr<Start> keptForGood;
};

namespace {
using Start = LibraryThread::Start;

void* const kLeavingMark = reinterpret_cast<void*>(static_cast<std::uintptr_t>(1));

// Kept out of line: whatever has a destructor lives here, and has run before the entry
// function's tail jump. A thread handed a reference leaves here instead, through
// FreeLibraryAndExitThread: after its signal the reference keeps the code it returns to.
__attribute__((noinline)) HANDLE runLibraryThread(void* parameter)
{
    Start& start = *static_cast<Start*>(parameter);
    const HANDLE left = start.left.get();
    start.body(ThreadStance(&start));
    if (void* library = start.handedLibrary.exchange(kLeavingMark); library != nullptr) {
        SetEvent(left);  // the owner may free `start` from here on
        releaseLibraryAndExitThread(library);
    }
    return left;
}

// Nothing with a destructor lives in this frame, so the final call compiles to a tail jump
// into kernel32 (checked by the build's disassembly test): once the event is set, the
// thread never returns into this library.
DWORD WINAPI libraryThreadMain(void* parameter)
{
    HANDLE left = runLibraryThread(parameter);
    return SetEvent(left);
}

struct HoldingStart {
    std::function<void()> body;
    LibraryReference library;
};

void* runHoldingLibrary(void* parameter)
{
    std::unique_ptr<HoldingStart> start(static_cast<HoldingStart*>(parameter));
    start->body();
    return start->library.release();
}

DWORD WINAPI holdingLibraryMain(void* parameter) { releaseLibraryAndExitThread(runHoldingLibrary(parameter)); }
}  // namespace

void ThreadStance::signalEntered() const { SetEvent(static_cast<Start*>(start_)->entered.get()); }

ThreadStance::OutsideCall::OutsideCall(const ThreadStance& stance) : start_(stance.start_)
{
    static_cast<Start*>(start_)->inOutsideCall.store(true);
}

ThreadStance::OutsideCall::~OutsideCall() { static_cast<Start*>(start_)->inOutsideCall.store(false); }

void LibraryThread::letGo()
{
    if (start_ && !hasLeft()) {
        if (!mayStillRun_) {
            // Never resumed: it has run nothing, and would otherwise stay suspended for good.
            TerminateThread(start_->thread.get(), 0);
        } else {
            abandon();
        }
    }
    start_.reset();
    mayStillRun_ = false;
}

void LibraryThread::abandon()
{
    // Kept for good, its handles open: the thread may still read it, and signal them.
    if (start_)
        start_->keptForGood = start_;
    start_.reset();
    mayStillRun_ = false;
}

LibraryThread LibraryThread::createSuspended(LibraryThreadBody body)
{
    LibraryThread made;
    KernelHandle left(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    KernelHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!left || !entered) {
        made.creationError_ = GetLastError();
        return made;
    }
    auto start = std::make_shared<Start>(std::move(body), std::move(entered), std::move(left));
    CreatedThread created = createSuspendedThread(libraryThreadMain, start.get());
    made.creationError_ = created.error;
    if (!created.handle)
        return made;
    start->thread = std::move(created.handle);
    made.start_ = std::move(start);
    return made;
}

void LibraryThread::runAtTimeCriticalPriority()
{
    if (start_)
        SetThreadPriority(start_->thread.get(), THREAD_PRIORITY_TIME_CRITICAL);
}

void LibraryThread::resume()
{
    if (!start_)
        return;
    mayStillRun_ = true;
    ResumeThread(start_->thread.get());
}

bool LibraryThread::waitUntilEntered(unsigned timeoutMs)
{
    return !start_ || WaitForSingleObject(start_->entered.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool LibraryThread::isInOutsideCall() const { return start_ && start_->inOutsideCall.load(); }

bool LibraryThread::keepLibraryUntilLeft()
{
    if (!start_ || hasLeft())
        return false;
    LibraryReference library = LibraryReference::onThisLibrary();
    if (!library)
        return false;
    void* expected = nullptr;
    if (!start_->handedLibrary.compare_exchange_strong(expected, library.get()))
        return expected != kLeavingMark;  // this one goes back here, never the last reference
    library.release();                    // the thread's now
    return true;
}

bool LibraryThread::hasLeft() const { return !start_ || WaitForSingleObject(start_->left.get(), 0) == WAIT_OBJECT_0; }

bool LibraryThread::waitUntilLeft(unsigned timeoutMs)
{
    if (!start_ || WaitForSingleObject(start_->left.get(), timeoutMs) == WAIT_OBJECT_0)
        return true;
    waitedOut_.store(true);
    return false;
}

namespace {
// How long the ending side waits for an ended thread to be gone. Termination is
// asynchronous: until the thread's handle is signalled it may still run, so nothing it used
// may be closed or freed before then. It needs no lock of ours nor the loader lock (an
// ended thread runs no detach notifications), only the system's time to take it down.
constexpr DWORD kEndedThreadGoneLimitMs = 1000;

bool endAndSeeGone(HANDLE thread)
{
    TerminateThread(thread, 0);
    return WaitForSingleObject(thread, kEndedThreadGoneLimitMs) == WAIT_OBJECT_0;
}
}  // namespace

bool LibraryThread::endWhereItStands()
{
    if (start_ && !endAndSeeGone(start_->thread.get())) {
        // Still not gone: it keeps what it may yet touch.
        abandon();
        return false;
    }
    mayStillRun_ = false;
    letGo();
    return true;
}

void LibraryThread::endAsLastResort()
{
    if (start_)
        endAndSeeGone(start_->thread.get());
}

void* leftEventOf(const LibraryThread& thread) { return thread.start_ ? thread.start_->left.get() : nullptr; }

bool startThreadHoldingLibrary(std::function<void()> body)
{
    auto start = std::make_unique<HoldingStart>(HoldingStart{std::move(body), LibraryReference::onThisLibrary()});
    if (!start->library)
        return false;
    const CreatedThread created = createSuspendedThread(holdingLibraryMain, start.get());
    // On failure the reference goes back with `start`: never the last one, as the caller
    // runs code of this library under a reference of its own.
    if (!created.handle)
        return false;
    start.release();  // the thread's now, with its reference
    ResumeThread(created.handle.get());
    return true;
}
