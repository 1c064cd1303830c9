// Reaching inside TestPlugin.dll: its test-only exports, typed, the pending-message count,
// and a fixture that gives every test a freshly loaded copy of the library. Shared by the
// boundary, channel, trace viewer and unload programs and by the process-exit helper.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/windows/plugin_host.h"

namespace testhost {

inline constexpr wchar_t kTestPluginFile[] = L"TestPlugin.dll";

// The test plug-in's extra exports (see tests/plugin/test_exports.cpp).
class TestPluginExports {
public:
    explicit TestPluginExports(const PluginLibrary& library) : library_(library) {}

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
    // The next `count` thread creations inside the library fail with `error`.
    void failThreadCreations(std::int32_t count, std::uint32_t error) const
    {
        call<void(WINAPI*)(std::int32_t, std::uint32_t)>("TestFailThreadCreations")(count, error);
    }
    bool channelRunning() const { return number("TestChannelRunning") != 0; }
    void releaseBlocked() const { call<void(WINAPI*)()>("TestReleaseBlocked")(); }
    std::int32_t blockedCount() const { return number("TestBlockedCount"); }
    std::int32_t liveInstances() const { return number("TestLiveInstances"); }
    std::int32_t createdInstances() const { return number("TestCreatedInstances"); }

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

    const PluginLibrary& library_;
};

// Get of Plugin_Messages_Pending: messages queued and not yet taken by the sender.
inline std::int32_t pendingMessages(PluginLibrary& library)
{
    Text text;
    return library.get(L"Plugin_Messages_Pending", text);
}

// Waits (without pumping) until the pending count is `count`; false after `timeoutMs`.
inline bool pendingReaches(PluginLibrary& library, std::int32_t count, DWORD timeoutMs = 10000)
{
    const DWORD start = GetTickCount();
    while (pendingMessages(library) != count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

// FreeLibrary returns before the library is gone while a worker that has finished its
// request still holds a reference on it; the worker's exit completes the unload. Waiting
// for that keeps the next load from finding the old copy with its state.
inline bool libraryUnloads(const wchar_t* fileName, DWORD timeoutMs = 10000)
{
    const DWORD start = GetTickCount();
    while (GetModuleHandleW(fileName) != nullptr) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

// Every test starts with a fresh copy of the test plug-in: no instance, no host window,
// no path aliases, instance counters at 0.
class FreshTestPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "an earlier copy of the library never went";
        plugin_ = std::make_unique<PluginLibrary>(kTestPluginFile);
        ASSERT_TRUE(plugin_->loaded());
        exports_ = std::make_unique<TestPluginExports>(*plugin_);
    }
    // Frees the library and waits until it has really gone.
    void TearDown() override
    {
        exports_.reset();
        plugin_.reset();
        EXPECT_TRUE(libraryUnloads(kTestPluginFile)) << "the library stayed loaded after FreeLibrary";
    }

    PluginLibrary& plugin() { return *plugin_; }
    const TestPluginExports& exports() { return *exports_; }

private:
    std::unique_ptr<PluginLibrary> plugin_;
    std::unique_ptr<TestPluginExports> exports_;
};

}  // namespace testhost
