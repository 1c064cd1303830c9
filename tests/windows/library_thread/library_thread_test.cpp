// The one way a thread of the library is started and seen to leave: what its owner may rely
// on at unload, where a thread's handles closed too early or a wait without a bound would
// take the host down.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "platform/deadline.h"
#include "platform/library_thread.h"
#include "platform/library_thread_win32.h"
#include "platform/thread_creation.h"
#include "tests/windows/plugin_host.h"

namespace {

// What a test thread does: it says it has entered, then stays until told to leave (or, if
// it ignores that, forever).
struct Behaviour {
    std::atomic<bool> ran{false};
    std::atomic<bool> toLeave{false};
    bool ignoresBeingTold = false;
    bool staysInAnOutsideCall = false;  // as a thread stuck in a driver
};

LibraryThreadBody behave(Behaviour* behaviour)
{
    return [behaviour](const ThreadStance& stance) {
        behaviour->ran.store(true);
        stance.signalEntered();
        const std::optional<ThreadStance::OutsideCall> call =
            behaviour->staysInAnOutsideCall ? std::make_optional<ThreadStance::OutsideCall>(stance) : std::nullopt;
        while (!behaviour->toLeave.load() || behaviour->ignoresBeingTold)
            Sleep(1);
    };
}

// Whether `event` is still an open handle: a wait on a closed one fails.
bool isOpen(void* event) { return WaitForSingleObject(event, 0) != WAIT_FAILED; }

TEST(LibraryThread, RunsItsBodyOnceResumedAndIsSeenToLeave)
{
    Behaviour behaviour;
    LibraryThread thread = LibraryThread::createSuspended(behave(&behaviour));
    ASSERT_TRUE(thread);
    thread.resume();
    ASSERT_TRUE(thread.waitUntilEntered(10000));
    EXPECT_TRUE(behaviour.ran.load());
    EXPECT_FALSE(thread.hasLeft());
    EXPECT_FALSE(thread.waitUntilLeft(20));
    EXPECT_TRUE(thread.waitedOut());

    behaviour.toLeave.store(true);
    EXPECT_TRUE(thread.waitUntilLeft(10000));
    EXPECT_TRUE(thread.hasLeft());
}

TEST(LibraryThread, NeverResumedRunsNothingWhenItsOwnerGoes)
{
    Behaviour behaviour;
    {
        LibraryThread thread = LibraryThread::createSuspended(behave(&behaviour));
    }
    Behaviour ended;
    {
        LibraryThread thread = LibraryThread::createSuspended(behave(&ended));
        thread.endWhereItStands();
        EXPECT_TRUE(thread.hasLeft());  // nothing left to wait for
    }
    Sleep(50);
    EXPECT_FALSE(behaviour.ran.load());
    EXPECT_FALSE(ended.ran.load());
}

TEST(LibraryThread, EndedAsTheLastResortKeepsItsEventOpenForGood)
{
    auto behaviour = std::make_unique<Behaviour>();
    behaviour->ignoresBeingTold = true;
    void* left = nullptr;
    {
        LibraryThread thread = LibraryThread::createSuspended(behave(behaviour.get()));
        thread.resume();
        ASSERT_TRUE(thread.waitUntilEntered(10000));
        left = leftEventOf(thread);
        thread.endAsLastResort();
    }
    // The thread may have been on its way to signal it: the handle must not be reused.
    EXPECT_TRUE(isOpen(left));
    EXPECT_EQ(WaitForSingleObject(left, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    behaviour.release();  // the ended thread may have been reading it
}

TEST(LibraryThread, OwnerGoingWhileItRunsLeavesItsHandlesOpen)
{
    Behaviour behaviour;
    void* left = nullptr;
    {
        LibraryThread thread = LibraryThread::createSuspended(behave(&behaviour));
        thread.resume();
        ASSERT_TRUE(thread.waitUntilEntered(10000));
        left = leftEventOf(thread);
    }
    ASSERT_TRUE(isOpen(left));
    behaviour.toLeave.store(true);
    // Its signal lands on its own event, still open, and not on one reused meanwhile.
    EXPECT_EQ(WaitForSingleObject(left, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(LibraryThread, CreationThatFailsSaysWhy)
{
    failNextThreadCreations(1, ERROR_NOT_ENOUGH_MEMORY);
    Behaviour behaviour;
    LibraryThread thread = LibraryThread::createSuspended(behave(&behaviour));
    EXPECT_FALSE(thread);
    EXPECT_EQ(thread.creationError(), static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(thread.hasLeft());
}

// The teardown: every thread is told to end; those that do are waited for, those that do
// not get one bound for all of them and then one grace for all of them, and are then ended
// and counted by where they stood.
TEST(LibraryThreadList, EndAllWaitsOneBoundAndOneGraceInAllAndEndsWhatStays)
{
    constexpr unsigned kLimitMs = 300;
    constexpr unsigned kGraceMs = 200;
    Behaviour leaving;
    auto staying = std::make_unique<Behaviour>();
    staying->ignoresBeingTold = true;
    auto stuck = std::make_unique<Behaviour>();
    stuck->ignoresBeingTold = true;
    stuck->staysInAnOutsideCall = true;
    LibraryThreadList list;
    std::vector<std::shared_ptr<LibraryThread>> threads;
    for (Behaviour* behaviour : {&leaving, staying.get(), stuck.get()}) {
        auto thread = std::make_shared<LibraryThread>(LibraryThread::createSuspended(behave(behaviour)));
        ASSERT_TRUE(*thread);
        list.add(thread, [behaviour] { behaviour->toLeave.store(true); });
        thread->resume();
        ASSERT_TRUE(thread->waitUntilEntered(10000));
        threads.push_back(thread);
    }
    void* stayerLeft = leftEventOf(*threads[1]);
    ASSERT_TRUE(testhost::waitUntil([&] { return threads[2]->isInOutsideCall(); }));
    EXPECT_FALSE(threads[1]->isInOutsideCall());

    const ULONGLONG started = GetTickCount64();
    const EndedThreads ended = list.endAll(kLimitMs, kGraceMs);
    const ULONGLONG took = GetTickCount64() - started;

    EXPECT_TRUE(threads[0]->hasLeft());
    EXPECT_FALSE(threads[1]->hasLeft());
    EXPECT_EQ(ended.elsewhere, 1);
    EXPECT_EQ(ended.insideOutsideCall, 1);
    EXPECT_GE(took + 20, kLimitMs + kGraceMs);  // the stayers had the bound and the grace
    EXPECT_LT(took, 10000u);                    // and no more (loose: a busy machine)
    threads.clear();
    EXPECT_TRUE(isOpen(stayerLeft));
    staying.release();  // the ended threads may have been reading them
    stuck.release();
}

TEST(LibraryThreadList, ThreadWaitedOutBeforeIsNotWaitedForAgain)
{
    auto staying = std::make_unique<Behaviour>();
    staying->ignoresBeingTold = true;
    LibraryThreadList list;
    auto stayer = std::make_shared<LibraryThread>(LibraryThread::createSuspended(behave(staying.get())));
    ASSERT_TRUE(*stayer);
    list.add(stayer, [] {});
    stayer->resume();
    ASSERT_TRUE(stayer->waitUntilEntered(10000));
    EXPECT_FALSE(stayer->waitUntilLeft(10));

    // Against a bound and a grace far longer than a busy machine's delays: neither is had.
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(list.endAll(120000, 120000).elsewhere, 1);
    EXPECT_LT(GetTickCount64() - started, 60000u);
    staying.release();  // the ended thread may have been reading it
}

// A thread its owner must go on without keeps the module it runs loaded until it leaves:
// it takes the reference handed to it out with it, whenever it leaves; one that has left
// is handed none.
TEST(LibraryThread, KeptLibraryGoesWithTheThreadWhenItLeaves)
{
    Behaviour behaviour;
    behaviour.staysInAnOutsideCall = true;
    LibraryThread thread = LibraryThread::createSuspended(behave(&behaviour));
    ASSERT_TRUE(thread);
    thread.resume();
    ASSERT_TRUE(thread.waitUntilEntered(10000));
    ASSERT_TRUE(testhost::waitUntil([&] { return thread.isInOutsideCall(); }));

    EXPECT_TRUE(thread.keepLibraryUntilLeft());
    EXPECT_TRUE(thread.keepLibraryUntilLeft()) << "a second ask finds it kept already";
    behaviour.toLeave.store(true);
    EXPECT_TRUE(thread.waitUntilLeft(10000));
    EXPECT_FALSE(thread.keepLibraryUntilLeft());
}

// A wait for what is left, begun at any moment, never ends before the deadline.
TEST(Deadline, WhatIsLeftIsRoundedUp)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point before = Clock::now();
    const Deadline deadline(30);
    for (;;) {
        const unsigned left = deadline.remainingMs();
        const Clock::time_point asked = Clock::now();
        if (left == 0)
            break;
        ASSERT_GE(asked + std::chrono::milliseconds(left), before + std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(deadline.passed());
    EXPECT_EQ(Deadline(0).remainingMs(), 0u);
}

}  // namespace
