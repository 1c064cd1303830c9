// The mutex that guards one shared keyed table (and the host channel's queues, and a
// plug-in instance's state). Re-entrant by the thread that holds it. On Windows a critical
// section; natively a recursive std::mutex.
#pragma once

#include <memory>

class TableMutex {
public:
    TableMutex();
    // Nothing may hold or wait for the mutex any more.
    ~TableMutex();
    TableMutex(const TableMutex&) = delete;
    TableMutex& operator=(const TableMutex&) = delete;

    // Waits without limit.
    void lock();
    // Takes the mutex only if that needs no wait.
    bool try_lock();
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds a TableMutex for one operation or one short composite, released on scope exit.
class TableLock {
public:
    explicit TableLock(TableMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~TableLock() { mutex_.unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    TableMutex& mutex_;
};
