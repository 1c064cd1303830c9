#include "platform/library_thread.h"

#include <utility>

#include "platform/deadline.h"

// The same for both builds: letGo, each build's own, decides what goes with a thread that
// may still run.
LibraryThread::LibraryThread() = default;

LibraryThread::~LibraryThread() { letGo(); }

LibraryThread::LibraryThread(LibraryThread&& other) noexcept { *this = std::move(other); }

LibraryThread& LibraryThread::operator=(LibraryThread&& other) noexcept
{
    if (this != &other) {
        letGo();
        start_ = std::move(other.start_);
        creationError_ = other.creationError_;
        waitedOut_.store(other.waitedOut_.load());
        mayStillRun_ = other.mayStillRun_;
        other.mayStillRun_ = false;
    }
    return *this;
}

void LibraryThreadList::add(std::shared_ptr<LibraryThread> thread, std::function<void()> askToEnd)
{
    MutexLock hold(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->thread->hasLeft() ? entries_.erase(it) : it + 1;
    entries_.push_back(Entry{std::move(thread), std::move(askToEnd)});
}

EndedThreads LibraryThreadList::endAll(unsigned limitMs, unsigned graceMs)
{
    std::vector<Entry> entries;
    {
        MutexLock hold(mutex_);
        entries.swap(entries_);
    }
    for (const Entry& entry : entries)
        entry.askToEnd();
    const Deadline deadline(limitMs);
    // Each thread still there, and whether it may have the grace: not one waited out before.
    std::vector<std::pair<const Entry*, bool>> staying;
    for (const Entry& entry : entries) {
        const bool waitedOutBefore = entry.thread->waitedOut();
        if (!entry.thread->waitUntilLeft(waitedOutBefore ? 0 : deadline.remainingMs()))
            staying.emplace_back(&entry, !waitedOutBefore);
    }
    EndedThreads ended;
    const Deadline grace(graceMs);
    for (const auto& [entry, mayHaveGrace] : staying) {
        if (mayHaveGrace && entry->thread->waitUntilLeft(grace.remainingMs()))
            continue;
        // Where it stands now is where it is ended.
        ++(entry->thread->isInOutsideCall() ? ended.insideOutsideCall : ended.elsewhere);
        entry->thread->endAsLastResort();
    }
    return ended;
}
