#include "joystick/teardown_threads.h"

#include <utility>

#include "commands/framework_services.h"
#include "platform/process_exit.h"

namespace {

// How long a thread's creator waits for it to come up, and the teardown for all of them to
// leave (a pass or a motor change takes microseconds; a read can take what the driver's
// re-enumeration takes, about 125 ms measured under Wine).
constexpr unsigned kThreadStartLimitMs = 5000;
constexpr unsigned kTeardownLimitMs = 400;
// How much longer the teardown gives the threads still there, all together, before it ends
// them where they stand: a thread starved of a processor needs only one, and one inside the
// driver may be about to return. It holds the loader lock all the while.
constexpr unsigned kTeardownGraceMs = 1600;

}  // namespace

TeardownThreads::Started TeardownThreads::start(LibraryThreadBody body, std::function<void()> askToEnd)
{
    auto thread = std::make_shared<LibraryThread>(LibraryThread::createSuspended(std::move(body)));
    if (!*thread)
        return {};
    if (LibraryThreadList* threads = list_.load())
        threads->add(thread, std::move(askToEnd));
    thread->resume();
    const bool entered = thread->waitUntilEntered(kThreadStartLimitMs);
    return Started{std::move(thread), entered};
}

void TeardownThreads::open() { list_.store(new LibraryThreadList); }

void TeardownThreads::endAllAtUnload()
{
    std::unique_ptr<LibraryThreadList> threads(list_.exchange(nullptr));
    // At process exit what the threads held may be in any state, so the list is left to the
    // process's end.
    if (processIsExiting()) {
        (void)threads.release();
        return;
    }
    if (!threads)
        return;
    const EndedThreads ended = threads->endAll(kTeardownLimitMs, kTeardownGraceMs);
    if (const int count = ended.insideOutsideCall + ended.elsewhere; count != 0)
        reportThreadsEndedAtUnload(count, ended.insideOutsideCall);
}
