// Natively the library starts no thread of its own kind: the channel delivers on the caller's
// thread and the poll reads on the tick's. Creation always fails, and every other call has
// nothing to act on.
#include "platform/library_thread.h"

#include <cerrno>

struct LibraryThread::Start {};

void ThreadEntrance::signal() const {}

LibraryThread::LibraryThread() = default;
LibraryThread::~LibraryThread() = default;
LibraryThread::LibraryThread(LibraryThread&&) noexcept {}
LibraryThread& LibraryThread::operator=(LibraryThread&&) noexcept { return *this; }

LibraryThread LibraryThread::createSuspended(LibraryThreadBody, void*)
{
    LibraryThread none;
    none.creationError_ = ENOSYS;
    return none;
}

void LibraryThread::runAtTimeCriticalPriority() {}
void LibraryThread::resume() {}
bool LibraryThread::waitUntilEntered(unsigned) { return true; }
bool LibraryThread::hasLeft() const { return true; }
bool LibraryThread::waitUntilLeft(unsigned) { return true; }
void LibraryThread::endWhereItStands() {}
void LibraryThread::endAsLastResort() {}
void LibraryThread::abandon() {}
void LibraryThread::letGo() {}

void LibraryThreadList::add(std::shared_ptr<LibraryThread>, std::function<void()>) {}
void LibraryThreadList::endAll(unsigned) {}

bool startThreadHoldingLibrary(void (*)(void*), void*) { return false; }
