// SlimLock: the lock of the host side's own shared state (a recording window's messages, a
// test's task list). The threads runtime's std::mutex makes an event the first time two
// threads meet on it and keeps it while the mutex lives, so a test that counts the process's
// handles around a plug-in's unloads would count it as theirs; a slim reader-writer lock
// never makes a kernel object. Windows only; usable with std::lock_guard.
#pragma once

#include <windows.h>

namespace host {

class SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace host
