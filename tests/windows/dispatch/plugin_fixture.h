// The host side of the dispatch tests: the shared fixture with one instance loaded, a host
// window, and small helpers for requests and system strings.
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
#include "tests/windows/test_plugin.h"

namespace dispatchtest {

using testhost::Text;
using Pair = std::pair<Text, Text>;
using Pairs = std::vector<Pair>;

// The alias every fixture loads its instance under.
inline constexpr wchar_t kAliasW[] = L"Plug";
inline const Text kAlias = u"Plug";

inline const wchar_t* wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

using testhost::TestPlugin;
using testhost::waitUntil;

// A system string owned by the test; zero units inside the text are kept.
using Bstr = host::UniqueBstr;

// alias "." command "," record, the alias being the fixture's.
Text command(const Text& name, const Text& reply = u"", const Pairs& arguments = {});
// echo of `text` into the variable `target`.
Text echo(const Text& text, const Text& reply = u"", const Text& target = u"v");

// Every test gets the library freshly loaded (so its tables hold only what the test put
// there) with one instance under kAlias.
class PluginTest : public testhost::FreshTestPlugin {
protected:
    void SetUp() override;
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
