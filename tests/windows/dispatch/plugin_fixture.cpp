// The dispatch tests' fixture and helpers: loading the test plug-in, its extra exports, host windows.
#include "tests/windows/dispatch/plugin_fixture.h"

#include <cstdio>

namespace dispatchtest {

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

void TestPlugin::failThreadCreations(std::int32_t count, std::uint32_t error)
{
    proc<void(WINAPI*)(std::int32_t, std::uint32_t)>("TestFailThreadCreations")(count, error);
}

std::int32_t TestPlugin::puntCount() { return proc<std::int32_t(WINAPI*)()>("TestPuntCount")(); }
std::int32_t TestPlugin::failureCount() { return proc<std::int32_t(WINAPI*)()>("TestFailureCount")(); }
void TestPlugin::releaseBlocked() { proc<void(WINAPI*)()>("TestReleaseBlocked")(); }
std::int32_t TestPlugin::blockedCount() { return proc<std::int32_t(WINAPI*)()>("TestBlockedCount")(); }
std::int32_t TestPlugin::liveInstances() { return proc<std::int32_t(WINAPI*)()>("TestLiveInstances")(); }
std::int32_t TestPlugin::createdInstances() { return proc<std::int32_t(WINAPI*)()>("TestCreatedInstances")(); }

std::int32_t TestPlugin::commandsPending()
{
    Text text;
    return get(L"Plugin_Commands_Pending", text);
}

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
    ASSERT_TRUE(plugin.loaded()) << "TestPlugin.dll did not load";
    ASSERT_EQ(plugin.onLoad(kAliasW), 0);
}

void PluginTest::TearDown()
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
    EXPECT_TRUE(waitUntil([] { return GetModuleHandleW(L"TestPlugin.dll") == nullptr; }))
        << "TestPlugin.dll stayed mapped after FreeLibrary";
}

void HostWindowTest::SetUp()
{
    PluginTest::SetUp();
    plugin.useWindow(window.handle());
}

Pairs HostWindowTest::events() const
{
    Pairs pairs;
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
    const Text marker = u"marker-" + testhost::widen(std::to_string(++markers_));
    EXPECT_EQ(plugin.dispatch(command(u"NoDescription", marker)), 0);
    EXPECT_EQ(waitForEvent(marker), Text(u"0")) << "the marker did not come back";
    Pairs before;
    for (const Pair& pair : events()) {
        if (pair.first == marker)
            break;
        before.push_back(pair);
    }
    window.clear();
    return before;
}

}  // namespace dispatchtest
