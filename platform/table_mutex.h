// The mutex that guards one shared keyed table (and the host channel's queues).
// On Windows an unnamed mutex created unowned; natively a recursive std::mutex, since a
// Windows mutex may be re-entered by the thread that owns it.
#pragma once

#include <memory>

class TableMutex {
public:
    TableMutex();
    // Takes the mutex (waiting without limit) and closes it without releasing it, as a
    // table does at its end: nothing may use it afterwards.
    ~TableMutex();
    TableMutex(const TableMutex&) = delete;
    TableMutex& operator=(const TableMutex&) = delete;

    // Waits without limit. An abandoned mutex (its owner was terminated) still counts as taken.
    void lock();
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
