/*
 * Holds one atomic flag that only ever goes from false to true, readable from any thread without a
 * lock.
 */
#include "platform/library_teardown.h"

#include <atomic>

namespace {
std::atomic<bool> tearingDown{false};
}

void markLibraryTearingDown() { tearingDown.store(true); }
bool libraryIsTearingDown() { return tearingDown.load(); }
