// Library threads natively: a detached std::thread that shares what it was started with,
// so that its owner and it may let go in either order. Nothing is unloaded natively: a
// thread that does not leave when asked is left to run, and none holds a library.
#include "platform/library_thread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/thread_creation_failures.h"

struct LibraryThread::Start {
    explicit Start(LibraryThreadBody body) : body(std::move(body)) {}

    const LibraryThreadBody body;
    std::atomic<bool> inOutsideCall{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool resumed = false;
    bool cancelled = false;  // never to run: ended before it was resumed
    bool entered = false;
    bool left = false;
};

namespace {
using Start = LibraryThread::Start;

void markLeft(Start& start)
{
    std::lock_guard<std::mutex> hold(start.mutex);
    start.left = true;
    start.changed.notify_all();
}

void runLibraryThread(const std::shared_ptr<Start>& start)
{
    {
        std::unique_lock<std::mutex> hold(start->mutex);
        start->changed.wait(hold, [&] { return start->resumed || start->cancelled; });
        if (start->cancelled) {
            start->left = true;
            start->changed.notify_all();
            return;
        }
    }
    start->body(ThreadStance(start.get()));
    markLeft(*start);
}

// Waits until `done` holds of `start`, for at most `timeoutMs` (kForever: no limit).
template <typename Condition>
bool waitFor(Start& start, unsigned timeoutMs, Condition done)
{
    std::unique_lock<std::mutex> hold(start.mutex);
    if (timeoutMs == LibraryThread::kForever) {
        start.changed.wait(hold, done);
        return true;
    }
    return start.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), done);
}
}  // namespace

void ThreadStance::signalEntered() const
{
    auto& start = *static_cast<Start*>(start_);
    std::lock_guard<std::mutex> hold(start.mutex);
    start.entered = true;
    start.changed.notify_all();
}

ThreadStance::OutsideCall::OutsideCall(const ThreadStance& stance) : start_(stance.start_)
{
    static_cast<Start*>(start_)->inOutsideCall.store(true);
}

ThreadStance::OutsideCall::~OutsideCall() { static_cast<Start*>(start_)->inOutsideCall.store(false); }

LibraryThread LibraryThread::createSuspended(LibraryThreadBody body)
{
    LibraryThread made;
    std::uint32_t error = 0;
    if (takeThreadCreationFailure(error)) {
        made.creationError_ = error != 0 ? error : ENOMEM;
        return made;
    }
    auto start = std::make_shared<Start>(std::move(body));
    try {
        std::thread([start] { runLibraryThread(start); }).detach();
    } catch (const std::system_error& failure) {
        made.creationError_ = static_cast<std::uint32_t>(failure.code().value());
        return made;
    }
    made.start_ = std::move(start);
    return made;
}

void LibraryThread::runAtTimeCriticalPriority() {}

void LibraryThread::resume()
{
    if (!start_)
        return;
    mayStillRun_ = true;
    std::lock_guard<std::mutex> hold(start_->mutex);
    start_->resumed = true;
    start_->changed.notify_all();
}

bool LibraryThread::waitUntilEntered(unsigned timeoutMs)
{
    return !start_ || waitFor(*start_, timeoutMs, [this] { return start_->entered; });
}

bool LibraryThread::hasLeft() const
{
    if (!start_)
        return true;
    std::lock_guard<std::mutex> hold(start_->mutex);
    return start_->left;
}

bool LibraryThread::waitUntilLeft(unsigned timeoutMs)
{
    if (!start_ || waitFor(*start_, timeoutMs, [this] { return start_->left; }))
        return true;
    waitedOut_.store(true);
    return false;
}

bool LibraryThread::isInOutsideCall() const { return start_ && start_->inOutsideCall.load(); }

// No library to keep: nothing is unloaded natively.
bool LibraryThread::keepLibraryUntilLeft() { return false; }

// A running std::thread cannot be ended from outside: natively it is let go, and runs on.
bool LibraryThread::endWhereItStands()
{
    letGo();
    return true;
}
void LibraryThread::endAsLastResort() {}
void LibraryThread::abandon() { letGo(); }

void LibraryThread::letGo()
{
    if (start_ && !mayStillRun_) {
        std::lock_guard<std::mutex> hold(start_->mutex);
        start_->cancelled = true;
        start_->changed.notify_all();
    }
    start_.reset();
    mayStillRun_ = false;
}

bool startThreadHoldingLibrary(std::function<void()>) { return false; }
