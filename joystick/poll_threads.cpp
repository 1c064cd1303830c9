// Starting the poll's threads and seeing them gone at unload; see poll_threads.h.
#include "joystick/poll_threads.h"

#include <atomic>
#include <utility>

#include "commands/framework_services.h"
#include "platform/process_exit.h"

namespace {

// How long a thread's creator waits for it to come up, and the teardown for all of them to
// leave (a pass takes microseconds; a read can take what the driver's re-enumeration takes,
// about 125 ms measured under Wine).
constexpr unsigned kThreadStartLimitMs = 5000;
constexpr unsigned kTeardownLimitMs = 400;
// How much longer the teardown gives the threads still there, all together, before it ends
// them where they stand: a thread starved of a processor needs only one, and one inside the
// driver may be about to return. It holds the loader lock all the while.
constexpr unsigned kTeardownGraceMs = 1600;

// Null in programs that link the plug-in without its module.
std::atomic<LibraryThreadList*> registry{nullptr};

}  // namespace

StartedPollThread startPollThread(LibraryThreadBody body, std::function<void()> askToEnd)
{
    auto thread = std::make_shared<LibraryThread>(LibraryThread::createSuspended(std::move(body)));
    if (!*thread)
        return {};
    if (LibraryThreadList* threads = registry.load())
        threads->add(thread, std::move(askToEnd));
    thread->resume();
    const bool entered = thread->waitUntilEntered(kThreadStartLimitMs);
    return StartedPollThread{std::move(thread), entered};
}

PollReaderThreads::PollReaderThreads() { registry.store(new LibraryThreadList); }

PollReaderThreads::~PollReaderThreads()
{
    std::unique_ptr<LibraryThreadList> threads(registry.exchange(nullptr));
    // At process exit the threads are gone already and nothing is left to wait for; what
    // they held may be in any state.
    if (processIsExiting()) {
        threads.release();
        return;
    }
    if (!threads)
        return;
    const EndedThreads ended = threads->endAll(kTeardownLimitMs, kTeardownGraceMs);
    if (const int count = ended.insideOutsideCall + ended.elsewhere; count != 0)
        reportThreadsEndedAtUnload(count, ended.insideOutsideCall);
}
