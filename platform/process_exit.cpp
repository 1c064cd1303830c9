/*
 * One-way atomic flag: starts false, and once set stays set.
 */
#include "platform/process_exit.h"

#include <atomic>

namespace {
std::atomic<bool> exiting{false};
}

void markProcessExiting() { exiting.store(true); }
bool processIsExiting() { return exiting.load(); }
