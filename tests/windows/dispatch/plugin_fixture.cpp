// The dispatch tests' fixture and helpers: an instance loaded, host windows, requests.
#include "tests/windows/dispatch/plugin_fixture.h"

#include <cstdio>

namespace dispatchtest {

Text command(const Text& name, const Text& reply, const Pairs& arguments)
{
    return testhost::request(kAlias, name, reply, arguments);
}

Text echo(const Text& text, const Text& reply, const Text& target)
{
    return command(u"echo", reply, {{u"text", text}, {u"result", target}});
}

void PluginTest::SetUp()
{
    FreshTestPlugin::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the load
    // would run on a library that is not ready.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(plugin.onLoad(kAliasW), 0);
}

void HostWindowTest::SetUp()
{
    PluginTest::SetUp();
    if (HasFatalFailure())
        return;
    // Comes after the load, so the instance exists before the window is attached.
    plugin.useWindow(window.handle());
}

Pairs HostWindowTest::events() const
{
    Pairs pairs;
    // Anything but a two-field event fails the test, wherever the events are read.
    for (const testhost::ReceivedMessage& message : window.received()) {
        if (message.kind == "event" && message.fields.size() == 2)
            pairs.emplace_back(message.fields[0], message.fields[1]);
        else
            ADD_FAILURE() << "unexpected message of kind " << message.kind << " with " << message.fields.size()
                          << " fields";
    }
    return pairs;
}

std::optional<Text> HostWindowTest::waitForEvent(const Text& name, DWORD timeoutMs)
{
    std::optional<Text> value;
    window.pumpUntil(
        [&] {
            // Scans the whole record again on each check, so events from earlier waits count too;
            // of several with this name the last value wins.
            for (const Pair& pair : events())
                if (pair.first == name)
                    value = pair.second;
            return value.has_value();
        },
        timeoutMs);
    return value;
}

Pairs HostWindowTest::drainEvents()
{
    // The counter gives each drain its own marker name, so an older marker cannot end a later
    // wait.
    const Text marker = u"marker-" + testhost::widen(std::to_string(++markers_));
    EXPECT_EQ(plugin.dispatch(command(u"NoDescription", marker)), 0);
    EXPECT_EQ(waitForEvent(marker), Text(u"0")) << "the marker did not come back";
    Pairs before;
    for (const Pair& pair : events()) {
        // The marker and anything after it are left out of the result, and clear() then forgets
        // them too.
        if (pair.first == marker)
            break;
        before.push_back(pair);
    }
    window.clear();
    return before;
}

}  // namespace dispatchtest
