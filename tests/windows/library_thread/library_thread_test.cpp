// The one way a thread of the library is started and seen to leave: what its owner may rely
// on at unload, where a thread's handles closed too early or a wait without a bound would
// take the host down.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "platform/deadline.h"
#include "platform/library_thread.h"
#include "platform/thread_creation.h"

namespace {

// What a test thread does: it says it has entered, then stays until told to leave (or, if
// it ignores that, forever).
struct Behaviour {
    std::atomic<bool> ran{false};
    std::atomic<bool> toLeave{false};
    bool ignoresBeingTold = false;
};

void behave(void* context, const ThreadEntrance& entrance)
{
    auto& behaviour = *static_cast<Behaviour*>(context);
    behaviour.ran.store(true);
    entrance.signal();
    while (!behaviour.toLeave.load() || behaviour.ignoresBeingTold)
        Sleep(1);
}

// Whether `event` is still an open handle: a wait on a closed one fails.
bool isOpen(void* event) { return WaitForSingleObject(event, 0) != WAIT_FAILED; }

TEST(LibraryThread, RunsItsBodyOnceResumedAndIsSeenToLeave)
{
    Behaviour behaviour;
    LibraryThread thread = LibraryThread::createSuspended(behave, &behaviour);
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
        LibraryThread thread = LibraryThread::createSuspended(behave, &behaviour);
    }
    Behaviour ended;
    {
        LibraryThread thread = LibraryThread::createSuspended(behave, &ended);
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
        LibraryThread thread = LibraryThread::createSuspended(behave, behaviour.get());
        thread.resume();
        ASSERT_TRUE(thread.waitUntilEntered(10000));
        left = thread.leftEvent();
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
        LibraryThread thread = LibraryThread::createSuspended(behave, &behaviour);
        thread.resume();
        ASSERT_TRUE(thread.waitUntilEntered(10000));
        left = thread.leftEvent();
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
    LibraryThread thread = LibraryThread::createSuspended(behave, &behaviour);
    EXPECT_FALSE(thread);
    EXPECT_EQ(thread.creationError(), static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(thread.hasLeft());
}

// The teardown: every thread is told to end; those that do are waited for, one that does
// not is ended once the one bound for all of them is used up.
TEST(LibraryThreadList, EndAllWaitsOneBoundInAllAndEndsWhatStays)
{
    constexpr unsigned kLimitMs = 300;
    Behaviour leaving;
    auto staying = std::make_unique<Behaviour>();
    staying->ignoresBeingTold = true;
    LibraryThreadList list;
    auto leaver = std::make_shared<LibraryThread>(LibraryThread::createSuspended(behave, &leaving));
    auto stayer = std::make_shared<LibraryThread>(LibraryThread::createSuspended(behave, staying.get()));
    for (const auto& [thread, behaviour] : {std::pair{leaver, &leaving}, std::pair{stayer, staying.get()}}) {
        ASSERT_TRUE(*thread);
        list.add(thread, [behaviour = behaviour] { behaviour->toLeave.store(true); });
        thread->resume();
        ASSERT_TRUE(thread->waitUntilEntered(10000));
    }
    void* stayerLeft = stayer->leftEvent();

    const ULONGLONG started = GetTickCount64();
    list.endAll(kLimitMs);
    const ULONGLONG took = GetTickCount64() - started;

    EXPECT_TRUE(leaver->hasLeft());
    EXPECT_FALSE(stayer->hasLeft());
    EXPECT_GE(took + 20, kLimitMs);  // the stayer had its whole bound
    EXPECT_LT(took, 10000u);         // and no more than a bound (loose: a busy machine)
    stayer.reset();
    EXPECT_TRUE(isOpen(stayerLeft));
    staying.release();  // the ended thread may have been reading it
}

TEST(LibraryThreadList, ThreadWaitedOutBeforeIsNotWaitedForAgain)
{
    auto staying = std::make_unique<Behaviour>();
    staying->ignoresBeingTold = true;
    LibraryThreadList list;
    auto stayer = std::make_shared<LibraryThread>(LibraryThread::createSuspended(behave, staying.get()));
    ASSERT_TRUE(*stayer);
    list.add(stayer, [] {});
    stayer->resume();
    ASSERT_TRUE(stayer->waitUntilEntered(10000));
    EXPECT_FALSE(stayer->waitUntilLeft(10));

    // Against a bound far longer than a busy machine's delays: not waited for again.
    const ULONGLONG started = GetTickCount64();
    list.endAll(120000);
    EXPECT_LT(GetTickCount64() - started, 60000u);
    staying.release();  // the ended thread may have been reading it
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
