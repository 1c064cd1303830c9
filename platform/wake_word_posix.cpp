// WakeWord natively: the Linux futex, the same wait on an address that Windows' WaitOnAddress
// is (and that Wine runs it on), so the poll's hand-over runs natively as it ships.
#include "platform/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is one 32-bit word");

void useWakeWordFallbackForTests() {}

WakeWord::WakeWord() = default;

void WakeWord::waitWhile(std::uint32_t seen, unsigned timeoutMs)
{
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    limit.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Returns at once if the word no longer holds `seen`; a wake or a signal may end it early.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAIT_PRIVATE, seen,
            timeoutMs == kForever ? nullptr : &limit, nullptr, 0);
}

void WakeWord::wake()
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
