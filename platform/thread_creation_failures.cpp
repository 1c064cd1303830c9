/*
 * Arming sets a shared countdown; each creation that must fail takes one off.
 */
#include "platform/thread_creation_failures.h"

#include <atomic>

namespace {
std::atomic<int> failuresPending{0};
std::atomic<std::uint32_t> injectedError{0};
}

void failNextThreadCreations(int count, std::uint32_t error)
{
    // Stored first, so whoever sees the new count finds the error already set.
    injectedError.store(error);
    failuresPending.store(count > 0 ? count : 0);
}

bool takeThreadCreationFailure(std::uint32_t& error)
{
    int pending = failuresPending.load();
    while (pending > 0) {
        // A lost race reloads `pending`, so two threads never take the same failure.
        if (failuresPending.compare_exchange_weak(pending, pending - 1)) {
            error = injectedError.load();
            return true;
        }
    }
    return false;
}
