// The host side of the dispatch tests: the test plug-in with its extra exports, a fixture
// that gives every test a freshly loaded library with one instance, and small helpers for
// requests, system strings and bounded waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/unique_bstr.h"
#include "tests/windows/plugin_host.h"

namespace dispatchtest {

using testhost::Text;
using Pair = std::pair<Text, Text>;
using Pairs = std::vector<Pair>;

// The alias every fixture loads its instance under.
inline constexpr wchar_t kAliasW[] = L"Plug";
inline const Text kAlias = u"Plug";

inline const wchar_t* wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Polls `done` every millisecond; false when it still fails after `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);

// A system string owned by the test; zero units inside the text are kept.
using Bstr = host::UniqueBstr;

// TestPlugin.dll and the exports it has beyond the host's six.
class TestPlugin : public testhost::PluginLibrary {
public:
    TestPlugin() : PluginLibrary(L"TestPlugin.dll") {}

    // The next `count` thread creations inside the plug-in fail (0 switches failing off).
    void failThreadCreations(std::int32_t count, std::uint32_t error = ERROR_NOT_ENOUGH_MEMORY);
    // Process-lifetime counters of failed creation attempts and of requests that got none.
    std::int32_t puntCount();
    std::int32_t failureCount();
    // Lets every handler of `block` that is waiting go on.
    void releaseBlocked();
    std::int32_t blockedCount();
    std::int32_t liveInstances();
    std::int32_t createdInstances();
    // Get of Plugin_Commands_Pending, whose status is the number itself.
    std::int32_t commandsPending();
};

// alias "." command "," record, the alias being the fixture's.
Text command(const Text& name, const Text& reply = u"", const Pairs& arguments = {});
// echo of `text` into the variable `target`.
Text echo(const Text& text, const Text& reply = u"", const Text& target = u"v");

// Every test gets the library freshly loaded (so its tables hold only what the test put
// there) with one instance under kAlias. Tear-down releases blocked handlers, waits for the
// workers and proves the library really leaves the process.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TestPlugin plugin;
};

// PluginTest with a host window on the test's own thread that records what the plug-in
// posts; the test pumps it while it waits.
class HostWindowTest : public PluginTest {
protected:
    void SetUp() override;

    // The (name, value) pairs of the events received so far, in order.
    Pairs events() const;
    // Pumps until an event named `name` has arrived; its value, or nothing on time-out.
    std::optional<Text> waitForEvent(const Text& name, DWORD timeoutMs = 10000);
    // Posts a marker through an asynchronous request and pumps until it is back. Whatever
    // was queued for the window before the marker has then arrived; returns those events
    // and forgets everything received.
    Pairs drainEvents();

    testhost::RecordingWindow window;

private:
    int markers_ = 0;
};

using testhost::HangGuard;

}  // namespace dispatchtest
