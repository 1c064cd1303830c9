#include "platform/library_thread.h"

#include <windows.h>

#include "platform/library_reference.h"
#include "platform/thread_creation.h"

// What the thread is started with; its owner keeps it until the thread has left, so the
// thread never frees anything on its way out.
struct LibraryThread::Start {
    Start(LibraryThreadBody body, HANDLE entered, HANDLE left) : body(std::move(body)), entered(entered), left(left) {}

    const LibraryThreadBody body;
    const HANDLE entered;
    const HANDLE left;
    std::atomic<bool> inOutsideCall{false};
    // A reference on the library handed to the thread by keepLibraryUntilLeft, or
    // kLeavingMark once the thread has decided how it leaves.
    std::atomic<void*> handedLibrary{nullptr};
    // Set only when the owner lets go of a thread that may still use this: it then keeps
    // itself for good, which needs no allocation (the process may be exiting, with the
    // heap's lock held by a thread ended inside it).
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
    const HANDLE left = start.left;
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
    void (*body)(void*);
    void* context;
    LibraryReference library;
};

void* runHoldingLibrary(void* parameter)
{
    std::unique_ptr<HoldingStart> start(static_cast<HoldingStart*>(parameter));
    start->body(start->context);
    return start->library.release();
}

DWORD WINAPI holdingLibraryMain(void* parameter) { releaseLibraryAndExitThread(runHoldingLibrary(parameter)); }
}  // namespace

void ThreadStance::signalEntered() const { SetEvent(static_cast<Start*>(start_)->entered); }

ThreadStance::OutsideCall::OutsideCall(const ThreadStance& stance) : start_(stance.start_)
{
    static_cast<Start*>(start_)->inOutsideCall.store(true);
}

ThreadStance::OutsideCall::~OutsideCall() { static_cast<Start*>(start_)->inOutsideCall.store(false); }

void LibraryThread::letGo()
{
    if (thread_ && !hasLeft()) {
        if (!mayStillRun_) {
            // Never resumed: it has run nothing, and would otherwise stay suspended for good.
            TerminateThread(thread_.get(), 0);
        } else {
            abandon();
        }
    }
    thread_.reset();
    left_.reset();
    entered_.reset();
    start_.reset();
    mayStillRun_ = false;
}

void LibraryThread::abandon()
{
    thread_.release();
    left_.release();
    entered_.release();
    // Kept for good: the thread may still read it.
    if (start_)
        start_->keptForGood = start_;
    start_.reset();
    mayStillRun_ = false;
}

LibraryThread LibraryThread::createSuspended(LibraryThreadBody body)
{
    LibraryThread made;
    made.left_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    made.entered_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!made.left_ || !made.entered_) {
        made.creationError_ = GetLastError();
        return made;
    }
    made.start_ = std::make_shared<Start>(std::move(body), made.entered_.get(), made.left_.get());
    CreatedThread created = createSuspendedThread(libraryThreadMain, made.start_.get());
    made.thread_ = std::move(created.handle);
    made.creationError_ = created.error;
    if (!made.thread_)
        made.start_.reset();
    return made;
}

void LibraryThread::runAtTimeCriticalPriority() { SetThreadPriority(thread_.get(), THREAD_PRIORITY_TIME_CRITICAL); }

void LibraryThread::resume()
{
    mayStillRun_ = true;
    ResumeThread(thread_.get());
}

bool LibraryThread::waitUntilEntered(unsigned timeoutMs)
{
    return WaitForSingleObject(entered_.get(), timeoutMs) == WAIT_OBJECT_0;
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

bool LibraryThread::hasLeft() const { return !thread_ || WaitForSingleObject(left_.get(), 0) == WAIT_OBJECT_0; }

bool LibraryThread::waitUntilLeft(unsigned timeoutMs)
{
    if (!thread_ || WaitForSingleObject(left_.get(), timeoutMs) == WAIT_OBJECT_0)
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
    if (thread_ && !endAndSeeGone(thread_.get())) {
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
    if (thread_)
        endAndSeeGone(thread_.get());
}

bool startThreadHoldingLibrary(void (*body)(void* context), void* context)
{
    auto start = std::make_unique<HoldingStart>(HoldingStart{body, context, LibraryReference::onThisLibrary()});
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
