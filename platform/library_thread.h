// The two ways a thread of the library can leave, so that an unload never unmaps code a
// thread still runs (docs/lifetime.md, "Threads"): a LibraryThread holds no reference on the
// library, and the library stops it and sees it leave before the unmap; a thread started by
// startThreadHoldingLibrary keeps the library loaded until it leaves, so nothing waits for it.
// Natively a LibraryThread is a std::thread, so that what it runs is checked on real
// threads under the sanitizers; nothing unloads there, and no thread holds a library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/mutex.h"

// Handed to a LibraryThread's body: how the thread tells its owner where it stands. It
// says so itself, outside every lock of the library, so the owner can tell a thread that
// may hold something from one that holds nothing of ours.
class ThreadStance {
public:
    explicit ThreadStance(void* start) : start_(start) {}
    // The body is where its creator may leave it (inside its loop).
    void signalEntered() const;

    // While one lives, the thread is inside code that is not the library's and may hold
    // locks of its own (the joystick driver): ending it there could leave them held for
    // every later caller in the process.
    class OutsideCall {
    public:
        explicit OutsideCall(const ThreadStance& stance);
        ~OutsideCall();
        OutsideCall(const OutsideCall&) = delete;
        OutsideCall& operator=(const OutsideCall&) = delete;

    private:
        void* start_;
    };

private:
    void* start_;
};

// What a LibraryThread runs; it leaves by returning. What it captures lives as long as the
// thread's owner keeps the thread, so the thread never frees it on its way out.
using LibraryThreadBody = std::function<void(const ThreadStance& stance)>;

class LibraryThread {
public:
    LibraryThread();
    // A thread that may still signal keeps its handles (and what it was started with) open
    // for good: closing them could have its signal land on a handle reused meanwhile.
    ~LibraryThread();
    LibraryThread(LibraryThread&& other) noexcept;
    LibraryThread& operator=(LibraryThread&& other) noexcept;
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // A suspended thread that will run `body`; empty (see creationError) when it or its
    // events could not be created.
    static LibraryThread createSuspended(LibraryThreadBody body);
    explicit operator bool() const { return static_cast<bool>(start_); }
    // The system's error code of a failed creation.
    std::uint32_t creationError() const { return creationError_; }

    void runAtTimeCriticalPriority();
    void resume();
    // Waits until the body has signalled that it entered; false after `timeoutMs` (or if the
    // wait failed). kForever: no limit.
    static constexpr unsigned kForever = 0xFFFFFFFF;
    bool waitUntilEntered(unsigned timeoutMs);
    bool hasLeft() const;
    // Waits until the thread has left; false after `timeoutMs`, and then waitedOut() holds.
    bool waitUntilLeft(unsigned timeoutMs);
    // Whether a wait for it has already used up its whole bound once.
    bool waitedOut() const { return waitedOut_.load(); }
    // Whether the thread is inside a ThreadStance::OutsideCall.
    bool isInOutsideCall() const;
    // For a thread that has not left when its owner must go on without it: the thread keeps
    // the library loaded until it leaves, with a reference taken here and given back as its
    // very last act, so an unload meanwhile is deferred to that moment instead of ending the
    // thread wherever it stands. Only from code that runs under a reference of its own (an
    // export, a worker), never inside the library's teardown, where the reference could not
    // stop the unmap. True when the thread holds it; false when it has left or is on its way
    // out already, or no reference could be had. Natively, where nothing unloads: false.
    bool keepLibraryUntilLeft();

    // Ends a thread that can no longer reach its signal: one never resumed, or one parked
    // for good. Returns once the system has taken it down, its handles closed; false when it
    // was not seen gone within a bound, and then they stay open for good.
    bool endWhereItStands();
    // The last resort, for a thread that has not left when the library must go (inside a
    // joystick read, say). Left running it would return into unmapped code; ended, it
    // leaves whatever it held at that moment. Returns once the system has taken it down (or
    // a bound ran out). It may have been on its way to its signal, so its handles stay open
    // for good.
    void endAsLastResort();
    // Lets go of the thread and everything it may still use without closing anything: for
    // a thread that may touch them yet, or at process exit, where nothing needs closing.
    void abandon();

    struct Start;
    friend void* leftEventOf(const LibraryThread& thread);

private:
    void letGo();

    // What the thread was started with, and on Windows its kernel objects: the owner's alone
    // there (until the thread has left; kept for good, without allocating, when it may never
    // leave), shared with the thread natively.
    std::shared_ptr<Start> start_;
    std::uint32_t creationError_ = 0;
    std::atomic<bool> waitedOut_{false};
    // Resumed, and neither seen to leave nor ended where it stood.
    bool mayStillRun_ = false;
};

// What LibraryThreadList::endAll had to end as the last resort.
struct EndedThreads {
    int insideOutsideCall = 0;  // in a ThreadStance::OutsideCall (the joystick driver)
    int elsewhere = 0;          // in the library's own code or the system's
};

// Library threads of one kind that the library's teardown must see gone: each recorded
// with how to tell it to end.

class LibraryThreadList {
public:
    // Forgets the threads that have left, then records `thread`.
    void add(std::shared_ptr<LibraryThread> thread, std::function<void()> askToEnd);
    // Tells every recorded thread to end, and waits until each has left, `limitMs` for all
    // of them together; a thread already waited out is not waited for twice (the caller
    // holds the loader lock all this time). Those still there get `graceMs` more, all
    // together (a thread waited out before does not): they may only be starved of a
    // processor, or inside a driver call about to return. The rest are ended as the last
    // resort, and counted.
    EndedThreads endAll(unsigned limitMs, unsigned graceMs);

private:
    struct Entry {
        std::shared_ptr<LibraryThread> thread;
        std::function<void()> askToEnd;
    };
    Mutex mutex_;
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
};

// Runs `body` on a thread of its own that holds a reference on the library from before it
// exists until it leaves through FreeLibraryAndExitThread; the thread destroys `body` before
// it gives its reference back. False, with nothing started and `body` dropped, when no
// reference or thread could be had. Natively, where nothing unloads: always false.
bool startThreadHoldingLibrary(std::function<void()> body);
