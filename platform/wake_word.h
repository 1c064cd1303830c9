// A word of flags that one thread sleeps on until others change it, and a wake that never
// waits for anything: no lock is taken, so a sleeper or another waker descheduled at any
// moment cannot hold the waker up. Used where the waker is the host window's thread (the
// poll's tick), which must never wait for one of our threads. One sleeper at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel_handle.h"

// Test seam: WakeWords made from now on sleep on the event that stands in where the system
// has no wait on an address (before Windows 8), which no test system lacks. Windows only;
// natively nothing changes.
void useWakeWordFallbackForTests();

class WakeWord {
public:
    WakeWord();
    WakeWord(const WakeWord&) = delete;
    WakeWord& operator=(const WakeWord&) = delete;

    std::uint32_t load() const { return value_.load(); }
    // Sets `bits`; returns the word as it was.
    std::uint32_t set(std::uint32_t bits) { return value_.fetch_or(bits); }
    // Clears `bits`; returns the word as it was.
    std::uint32_t clear(std::uint32_t bits) { return value_.fetch_and(~bits); }
    // Makes the word `desired` if it is still `expected`; false (and nothing changed) if not.
    bool replace(std::uint32_t expected, std::uint32_t desired)
    {
        return value_.compare_exchange_strong(expected, desired);
    }

    // Sleeps until the word no longer holds `seen` (at once if it already does not), or for
    // at most `timeoutMs` (kForever: no limit). A change made between the caller's look at
    // the word and this call is never missed. May return early; the caller looks again.
    static constexpr unsigned kForever = 0xFFFFFFFF;
    void waitWhile(std::uint32_t seen, unsigned timeoutMs = kForever);
    // Wakes the threads sleeping on the word, after a change.
    void wake();

private:
    std::atomic<std::uint32_t> value_{0};
    // Only where the system has no wait on an address (before Windows 8): an auto-reset
    // event, which keeps a wake that comes before the sleep.
    KernelHandle fallback_;
};
