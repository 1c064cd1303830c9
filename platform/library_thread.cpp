#include "platform/library_thread.h"

#include "platform/deadline.h"

void LibraryThreadList::add(std::shared_ptr<LibraryThread> thread, std::function<void()> askToEnd)
{
    MutexLock hold(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->thread->hasLeft() ? entries_.erase(it) : it + 1;
    entries_.push_back(Entry{std::move(thread), std::move(askToEnd)});
}

void LibraryThreadList::endAll(unsigned limitMs)
{
    std::vector<Entry> entries;
    {
        MutexLock hold(mutex_);
        entries.swap(entries_);
    }
    for (const Entry& entry : entries)
        entry.askToEnd();
    const Deadline deadline(limitMs);
    for (const Entry& entry : entries) {
        const unsigned remaining = entry.thread->waitedOut() ? 0 : deadline.remainingMs();
        if (!entry.thread->waitUntilLeft(remaining))
            entry.thread->endAsLastResort();
    }
}
