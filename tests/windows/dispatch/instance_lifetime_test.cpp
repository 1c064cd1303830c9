// How long an instance lives when the host drops it while a handler still works on it,
// and what a synchronous call with nowhere to put its results does.
#include <atomic>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "tests/windows/dispatch/plugin_fixture.h"

namespace dispatchtest {
namespace {

Text decimal(std::int32_t number) { return testhost::widen(std::to_string(number)); }

using InstanceLifetime = HostWindowTest;

TEST_F(InstanceLifetime, ADroppedInstanceOutlivesTheHandlerRunningOnIt)
{
    const struct {
        const char* what;
        std::int32_t (*drop)(TestPlugin&);
        std::int32_t createdByDrop;
        std::int32_t liveAfterRelease;
    } rows[] = {
        {"unloaded", [](TestPlugin& plugin) { return plugin.onUnload(L" PLUG"); }, 0, 0},
        {"replaced by a load of the same alias", [](TestPlugin& plugin) { return plugin.onLoad(L"plug "); }, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (plugin.liveInstances() == 0) {
            ASSERT_EQ(plugin.onLoad(kAliasW), 0);
        }
        window.clear();
        const std::int32_t serial = plugin.createdInstances();  // the loaded instance's
        ASSERT_EQ(plugin.liveInstances(), 1);

        ASSERT_EQ(plugin.dispatch(command(u"block", u"r", {{u"result", u"serial"}})), 0);
        ASSERT_TRUE(waitUntil([&] { return plugin.blockedCount() == 1; }));
        EXPECT_EQ(row.drop(plugin), 0);
        EXPECT_EQ(plugin.createdInstances(), serial + row.createdByDrop);
        EXPECT_EQ(plugin.liveInstances(), 1 + row.createdByDrop) << "the instance went while its handler ran";

        plugin.releaseBlocked();
        ASSERT_TRUE(waitForEvent(u"r").has_value());
        EXPECT_EQ(events(), (Pairs{{u"serial", decimal(serial)}, {u"r", u"0"}}));
        EXPECT_TRUE(waitUntil([&] { return plugin.liveInstances() == row.liveAfterRelease; }))
            << "the dropped instance was not destroyed once its handler returned";
    }
}

using NullResultLocation = HostWindowTest;

TEST_F(NullResultLocation, CallRunsSynchronouslyAndDropsItsResults)
{
    EXPECT_EQ(plugin.dispatchSyncRaw(Bstr(command(u"returnCode", u"r", {{u"code", u"7"}})).get(), nullptr), 7);
    EXPECT_EQ(plugin.dispatchSyncRaw(Bstr(command(u"noSuchCommand", u"r")).get(), nullptr), -3);

    std::atomic<bool> returned{false};
    std::atomic<std::int32_t> code{-100};
    std::thread caller([&] {
        code = plugin.dispatchSyncRaw(Bstr(command(u"block", u"r", {{u"result", u"v"}})).get(), nullptr);
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return plugin.blockedCount() == 1; }));
    EXPECT_FALSE(returned.load()) << "the call returned while its handler was still running";
    plugin.releaseBlocked();
    caller.join();
    // Returned only after the worker left: nothing of the call is still running that could
    // write into the call's own result variable.
    EXPECT_EQ(plugin.commandsPending(), 0);
    EXPECT_EQ(code.load(), 0);
    EXPECT_THAT(drainEvents(), ::testing::IsEmpty()) << "results of a synchronous call reached the window";
}

}  // namespace
}  // namespace dispatchtest
