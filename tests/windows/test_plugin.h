// Reaching inside TestPlugin.dll: its test-only exports, typed, the pending counts, and the
// one fixture of every program that tests it, which gives each test a freshly loaded copy
// of the library. Shared by the boundary, channel, dispatch, trace viewer and unload
// programs and by the process-exit helper.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/windows/plugin_host.h"

namespace testhost {

inline constexpr wchar_t kTestPluginFile[] = L"TestPlugin.dll";

// The test plug-in's extra exports (see tests/plugin/test_exports.cpp), called in the copy
// of the library given.
class TestPluginExports {
public:
    explicit TestPluginExports(PluginLibrary& library) : library_(library) {}

    // Raises an event for the current host window, as a command handler's raiseEvent does.
    void raiseEvent(const wchar_t* name, const wchar_t* data) const
    {
        call<void(WINAPI*)(const wchar_t*, const wchar_t*)>("TestRaiseEvent")(name, data);
    }
    // Posts an event for an explicit window, as the joystick poll does.
    void postEventTo(HWND window, const wchar_t* name, const wchar_t* data) const
    {
        call<void(WINAPI*)(std::intptr_t, const wchar_t*, const wchar_t*)>("TestPostEventTo")(
            reinterpret_cast<std::intptr_t>(window), name, data);
    }
    void trace(const wchar_t* message) const { call<void(WINAPI*)(const wchar_t*)>("TestTrace")(message); }
    HWND findTraceViewer() const
    {
        return reinterpret_cast<HWND>(call<std::intptr_t(WINAPI*)()>("TestFindTraceViewer")());
    }
    // The next `count` thread creations inside the library fail with `error` (0 switches
    // failing off).
    void failThreadCreations(std::int32_t count, std::uint32_t error = ERROR_NOT_ENOUGH_MEMORY) const
    {
        call<void(WINAPI*)(std::int32_t, std::uint32_t)>("TestFailThreadCreations")(count, error);
    }
    // The next `count` references on the library that it asks the system for are refused.
    void refuseLibraryReferences(std::int32_t count) const
    {
        call<void(WINAPI*)(std::int32_t)>("TestRefuseLibraryReferences")(count);
    }
    bool channelRunning() const { return number("TestChannelRunning") != 0; }
    // The next message the sender is woken for is taken only once the unload has begun, and
    // then held with the queue's lock for `holdMs`; heldSenders() counts the senders held.
    void holdSenderAcrossUnload(std::uint32_t holdMs) const
    {
        call<void(WINAPI*)(std::uint32_t)>("TestHoldSenderAcrossUnload")(holdMs);
    }
    std::int32_t heldSenders() const { return number("TestHeldSenders"); }
    // The sender's next send, once it returns, is held for `holdMs` before the sender says
    // it is back; then `done` is set, unless the sender was ended meanwhile.
    void holdSenderAfterSend(std::uint32_t holdMs, HANDLE done) const
    {
        call<void(WINAPI*)(std::uint32_t, HANDLE)>("TestHoldSenderAfterSend")(holdMs, done);
    }
    // A timer on `window`, through the gate the poll's timer goes through, whose first tick
    // cancels it, sets `entered` and stays inside the library until `release` is set.
    void setHeldTimer(HWND window, HANDLE entered, HANDLE release) const
    {
        call<void(WINAPI*)(HWND, HANDLE, HANDLE)>("TestSetHeldTimer")(window, entered, release);
    }
    // The unload uses the threads runtime's thread-local state on the unloading thread once
    // the channel has delivered what was queued (a destruction that throws and catches).
    void useRuntimeAfterTheChannelAtUnload() const { call<void(WINAPI*)()>("TestUseRuntimeAfterTheChannelAtUnload")(); }
    // Lets every handler of `block` that is waiting go on.
    void releaseBlocked() const { call<void(WINAPI*)()>("TestReleaseBlocked")(); }
    std::int32_t blockedCount() const { return number("TestBlockedCount"); }
    std::int32_t liveInstances() const { return number("TestLiveInstances"); }
    std::int32_t createdInstances() const { return number("TestCreatedInstances"); }
    // Process-lifetime counters of failed thread creation attempts and of requests that got
    // no thread.
    std::int32_t puntCount() const { return number("TestPuntCount"); }
    std::int32_t failureCount() const { return number("TestFailureCount"); }
    // Get of Plugin_Commands_Pending and of Plugin_Messages_Pending, whose statuses are the
    // numbers themselves: requests not yet answered, and messages queued and not yet taken
    // by the sender.
    std::int32_t commandsPending() const { return countOf(L"Plugin_Commands_Pending"); }
    std::int32_t messagesPending() const { return countOf(L"Plugin_Messages_Pending"); }

private:
    template <typename Function>
    Function call(const char* name) const
    {
        Function function = library_.proc<Function>(name);
        if (function == nullptr)
            throw std::runtime_error(std::string("TestPlugin.dll lacks the export ") + name);
        return function;
    }
    std::int32_t number(const char* name) const { return call<std::int32_t(WINAPI*)()>(name)(); }
    std::int32_t countOf(const wchar_t* key) const
    {
        Text text;
        return library_.get(key, text);
    }

    PluginLibrary& library_;
};

// A copy of TestPlugin.dll of its own, with the extra exports at hand.
class TestPlugin : public PluginLibrary, public TestPluginExports {
public:
    TestPlugin() : PluginLibrary(kTestPluginFile), TestPluginExports(static_cast<PluginLibrary&>(*this)) {}
};

// Get of Plugin_Messages_Pending in `library`.
inline std::int32_t pendingMessages(PluginLibrary& library) { return TestPluginExports(library).messagesPending(); }

// Waits (without pumping) until the pending count is `count`; false after `timeoutMs`.
inline bool pendingReaches(PluginLibrary& library, std::int32_t count, DWORD timeoutMs = 10000)
{
    return waitUntil([&] { return pendingMessages(library) == count; }, timeoutMs);
}

// FreeLibrary returns before the library is gone while a worker that has finished its
// request still holds a reference on it; the worker's exit completes the unload. Waiting
// for that keeps the next load from finding the old copy with its state.
inline bool libraryUnloads(const wchar_t* fileName, DWORD timeoutMs = 10000)
{
    return waitUntil([&] { return GetModuleHandleW(fileName) == nullptr; }, timeoutMs);
}

// Every test starts with a fresh copy of the test plug-in: no instance, no host window, no
// path aliases, instance counters at 0. Tear-down releases blocked handlers, waits for the
// workers and proves the library really leaves the process.
class FreshTestPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(earlierCopyGone_.gone) << "an earlier copy of the library never went";
        ASSERT_TRUE(plugin.loaded()) << "TestPlugin.dll did not load";
    }
    void TearDown() override
    {
        if (!plugin.loaded())
            return;
        plugin.failThreadCreations(0);
        // A handler of `block` that has not started waiting yet would miss one release, so
        // release again for as long as anything runs.
        const bool idle = waitUntil([&] {
            if (plugin.blockedCount() > 0)
                plugin.releaseBlocked();
            return plugin.commandsPending() == 0;
        });
        EXPECT_TRUE(idle) << "worker threads still registered at the end of the test";
        plugin.free();
        // Workers hold a reference on the library until their very last instruction, so the
        // module leaves only once every one of them has gone; the next test then starts from
        // fresh statics.
        EXPECT_TRUE(libraryUnloads(kTestPluginFile)) << "the library stayed loaded after FreeLibrary";
    }

private:
    // Waits, before the library is loaded, until the copy of an earlier test has gone.
    struct EarlierCopyGone {
        bool gone = libraryUnloads(kTestPluginFile);
    } earlierCopyGone_;

protected:
    TestPlugin plugin;
};

}  // namespace testhost
