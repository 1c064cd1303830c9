// The library's lock for shared state: it guards each shared keyed table, each message
// queue (the channel's, and each synchronous call's result collector) and a plug-in's state
// (a joystick instance's control and targets, each poll session's gate, the poll threads'
// list). Re-entrant by the thread that holds it. On Windows a critical section; natively a
// recursive std::mutex. Where the host's window thread must never wait (the poll's tick),
// there is no lock at all but atomics (see platform/wake_word.h).
#pragma once

#include <memory>

#include "platform/thread_annotations.h"

class CAPABILITY("mutex") Mutex {
public:
    Mutex();
    // Nothing may hold or wait for the mutex any more.
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit; it cannot fail (a critical section's wait never times out).
    void lock() ACQUIRE();
    // Takes the mutex only if that needs no wait.
    bool try_lock() TRY_ACQUIRE(true);
    void unlock() RELEASE();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds a Mutex for one operation or one short composite, released on scope exit.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};
