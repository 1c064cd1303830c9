// The host channel seen from the host window: order and one-at-a-time delivery across
// producer threads, the pending count, the target fixed at posting, the WM_COPYDATA
// layout, and a library whose sender never started.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/test_plugin.h"

namespace testhost {
namespace {

using Channel = FreshTestPlugin;

std::vector<Text> eventNames(const std::vector<ReceivedMessage>& messages)
{
    std::vector<Text> names;
    for (const ReceivedMessage& message : messages)
        names.push_back(message.fields.empty() ? u"<no fields>" : message.fields[0]);
    return names;
}

std::wstring decimal(int number) { return std::to_wstring(number); }

// Sends the channel its first message and waits until the sender has taken it: the window
// belongs to this thread, which does not pump, so the sender stays inside SendMessageA and
// everything queued afterwards stays queued until this thread pumps.
void stallSender(TestPlugin& plugin)
{
    plugin.raiseEvent(L"stall", L"");
    ASSERT_TRUE(pendingReaches(plugin, 0));
}

TEST_F(Channel, EventsFromSeveralProducersArriveOnceInOrderAndOneAtATime)
{
    constexpr int kProducers = 4;
    constexpr int kEventsEach = 100;
    PumpingWindow host;
    std::atomic<int> handling{0};
    std::atomic<bool> overlapped{false};
    host.window().onMessage = [&](const ReceivedMessage&) {
        if (handling.fetch_add(1) != 0)
            overlapped = true;
        // Processing sent messages here would let a second message in while this one is
        // being handled, if anything ever sent two at once.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        handling.fetch_sub(1);
    };
    plugin.useWindow(host.handle());

    std::vector<std::thread> producers;
    for (int producer = 0; producer < kProducers; ++producer)
        producers.emplace_back([&, producer] {
            const std::wstring name = L"producer" + decimal(producer);
            for (int event = 0; event < kEventsEach; ++event)
                plugin.raiseEvent(name.c_str(), decimal(event).c_str());
        });
    for (std::thread& producer : producers)
        producer.join();

    ASSERT_TRUE(host.waitForCount(kProducers * kEventsEach));
    EXPECT_TRUE(pendingReaches(plugin, 0));
    EXPECT_FALSE(overlapped.load());
    std::vector<std::vector<Text>> perProducer(kProducers);
    for (const ReceivedMessage& message : host.window().received()) {
        EXPECT_EQ(message.threadId, host.threadId());
        ASSERT_EQ(message.fields.size(), 2u);
        const int producer = std::stoi(narrow(message.fields[0].substr(8)));
        ASSERT_TRUE(producer >= 0 && producer < kProducers) << narrow(message.fields[0]);
        perProducer[producer].push_back(message.fields[1]);
    }
    std::vector<Text> inOrder;
    for (int event = 0; event < kEventsEach; ++event)
        inOrder.push_back(widen(std::to_string(event)));
    for (int producer = 0; producer < kProducers; ++producer)
        EXPECT_EQ(perProducer[producer], inOrder) << "producer " << producer;
}

TEST_F(Channel, PendingCountGrowsByOnePerMessageWhileTheWindowIsBlocked)
{
    RecordingWindow host;
    plugin.useWindow(host.handle());
    stallSender(plugin);
    for (int queued = 1; queued <= 5; ++queued) {
        plugin.raiseEvent(L"queued", decimal(queued).c_str());
        EXPECT_EQ(pendingMessages(plugin), queued);
    }
    EXPECT_EQ(host.receivedCount(), 0u);

    ASSERT_TRUE(host.pumpUntil([&] { return host.receivedCount() == 6; }));
    EXPECT_EQ(pendingMessages(plugin), 0);
}

TEST_F(Channel, AnEventQueuedBeforeTheHostWindowIsSetIsLost)
{
    PumpingWindow host;
    plugin.raiseEvent(L"early", L"");
    plugin.useWindow(host.handle());
    plugin.raiseEvent(L"late", L"");
    ASSERT_TRUE(host.waitForCount(1));
    EXPECT_EQ(eventNames(host.window().received()), std::vector<Text>{u"late"});
}

TEST_F(Channel, TheTargetIsFixedWhenTheEventIsPosted)
{
    RecordingWindow first;
    PumpingWindow second;
    plugin.useWindow(first.handle());
    stallSender(plugin);
    plugin.raiseEvent(L"for first", L"");
    plugin.useWindow(second.handle());
    plugin.raiseEvent(L"for second", L"");
    plugin.postEventTo(first.handle(), L"posted to first", L"");
    EXPECT_EQ(pendingMessages(plugin), 3);

    ASSERT_TRUE(first.pumpUntil([&] { return first.receivedCount() == 3; }));
    ASSERT_TRUE(second.waitForCount(1));
    EXPECT_EQ(eventNames(first.received()), (std::vector<Text>{u"stall", u"for first", u"posted to first"}));
    EXPECT_EQ(eventNames(second.window().received()), std::vector<Text>{u"for second"});
}

TEST_F(Channel, CopyDataCountsTheTagAndRecordWithoutTerminator)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* data;
        DWORD byteCount;  // 2 x (32 tag + record) characters
    };
    const Case cases[] = {
        {L"onJoyMove", L"", 142},
        {L"e", L"\u00e4\u20ac", 130},
    };
    PumpingWindow host;
    plugin.useWindow(host.handle());
    for (const Case& row : cases)
        plugin.raiseEvent(row.name, row.data);
    ASSERT_TRUE(host.waitForCount(std::size(cases)));

    const std::vector<ReceivedMessage> received = host.window().received();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Text name(reinterpret_cast<const char16_t*>(cases[i].name));
        const Text data(reinterpret_cast<const char16_t*>(cases[i].data));
        SCOPED_TRACE(narrow(name));
        EXPECT_EQ(received[i].kind, "event");
        EXPECT_EQ(received[i].fields, (std::vector<Text>{name, data}));
        EXPECT_EQ(received[i].byteCount, cases[i].byteCount);
        EXPECT_EQ(received[i].dwData, 0u);
    }
}

// The test plug-in makes every attempt to create the sender fail when this variable is set
// while it loads. The C runtime's copy of the environment is the one it reads. Set by a
// base constructed before the fixture's, which loads the library.
struct ChannelStartFails {
    ChannelStartFails() { _putenv("JOY_TEST_FAIL_CHANNEL_START=1"); }
};

class ChannelThatFailedToStart : private ChannelStartFails, public FreshTestPlugin {
protected:
    void SetUp() override
    {
        _putenv("JOY_TEST_FAIL_CHANNEL_START=");
        FreshTestPlugin::SetUp();
    }
};

TEST_F(ChannelThatFailedToStart, CommandsStillWorkButNothingIsEverSent)
{
    EXPECT_FALSE(plugin.channelRunning());
    ASSERT_EQ(plugin.onLoad(L"app"), 0);
    Text result;
    EXPECT_EQ(plugin.dispatchSync(request(u"app", u"echo", u"", {{u"text", u"still here"}, {u"result", u"r"}}), result),
              0);
    EXPECT_EQ(result, encodeFields({u"r", u"still here"}));

    PumpingWindow host;
    plugin.useWindow(host.handle());
    plugin.raiseEvent(L"event", L"");
    EXPECT_EQ(plugin.dispatch(request(u"app", u"echo", u"done", {{u"text", u"x"}, {u"result", u"r"}})), 0);
    EXPECT_EQ(pendingMessages(plugin), 0);
    // Bounded: proves that nothing turns up in a while, not a speed.
    EXPECT_FALSE(host.waitForCount(1, 300));
}

}  // namespace
}  // namespace testhost
