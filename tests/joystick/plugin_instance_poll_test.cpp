// The instance polling through its reader into the host channel: the events each pass
// posts for the registrations read from the requests, in poll order, across starts, stops,
// thresholds and failed reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "joystick/plugin_instance.h"
#include "tests/joystick/bstring_text.h"
#include "tests/joystick/plugin_instance_fixture.h"
#include "tests/support/session_targets.h"
#include "tests/support/wait_until.h"

namespace {

TEST_F(PluginInstancePollTest, ScriptedSessionPostsExactEventsInPollOrder)
{
    for (const testsupport::NotifyRegistration& registration : testsupport::sessionTargets())
        notify(registration.event, registration.target, registration.more);
    device.script(0, {reading(100), reading(100, 9000, 0b11), reading(100, 9000, 0b01), std::nullopt});
    device.script(1, {reading(0), reading(0, kPovCentred, 1u << 3), reading(0, kPovCentred, 1u << 3), reading(0)});
    ASSERT_EQ(startPoll(), 0);

    // The first pass after start takes hat and position over silently.
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(tick(), (Events{"pov = 0,9000", "move = 0,100,0,0,0,0,0,9000", "combo = 0," + mask("11"),
                              "mask = 0," + mask("11"), "b3 = 1,1", "any = 1,3,1", "mask = 1," + mask("0001")}));
    EXPECT_EQ(tick(), (Events{"any = 0,1,0", "mask = 0," + mask("1")}));
    // Joystick 0 no longer answers: one failed read is no unplug; joystick 1 still reports.
    EXPECT_EQ(tick(), (Events{"b3 = 1,0", "any = 1,3,0", "mask = 1," + mask("")}));
    // Its reads keep failing, long enough to count as unplugged: it releases its button and
    // centres its hat.
    clock.now += kUnplugFailingMs;
    EXPECT_EQ(tick(), (Events{"pov = 0,65535", "move = 0,100,0,0,0,0,0,65535", "any = 0,0,0", "mask = 0," + mask("")}));
}

TEST_F(PluginInstancePollTest, RegistrationsReadFromTheRequestDecideTheEvents)
{
    // The same arguments as the answers above: what each registered (or refused) shows in
    // what the next passes raise.
    const Arguments registrations[] = {
        {{u"event", u"  onjoymove "}, {u"result", u"moved"}},
        {{u"event", u"onJoySingleButton"}, {u"result", u"first"}},
        {{u"event", u"onJoySingleButton"}, {u"button", u" 31st"}, {u"result", u"last"}},
        {{u"event", u"onJoySingleButton"}, {u"button", u"32"}, {u"result", u"x"}},
        {{u"event", u"onJoyCombo"}, {u"mask", u"11"}, {u"result", u"both"}},
        {{u"event", u"onJoyPOV"}, {u"result", u"hat"}},
        {{u"event", u"onJoyPOV"}},
    };
    for (const Arguments& arguments : registrations)
        run(&PluginInstance::setNotify, arguments);
    run(&PluginInstance::clearNotify, {{u"event", u"onJoySingleButton"}, {u"result", u"first"}});

    device.script(0, {reading(0), reading(5000, 9000, 1u | 1u << 31), reading(5000, 9000), reading(5000, 9000, 0b11)});
    ASSERT_EQ(startPoll(), 0);
    EXPECT_EQ(tick(), Events{});
    // No hat target (set without a result), none for button 0 (cleared), none from button 32.
    EXPECT_EQ(tick(), (Events{"moved = 0,5000,0,0,0,0,0,9000", "last = 0,1"}));
    EXPECT_EQ(tick(), Events{"last = 0,0"});
    EXPECT_EQ(tick(), Events{"both = 0," + mask("11")});
}

TEST_F(PluginInstancePollTest, UnusableThresholdsFallBackToTheDefaultNotToTheEarlierValue)
{
    const FallbackCase cases[] = {
        {"0", u"0", 500}, {"-1", u"-1", 500}, {"text", u"x9", 500}, {"absent", std::nullopt, 500}, {"600", u"600", 600},
    };
    notify(u"onJoyMove", u"move");
    std::uint32_t base = 0;
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Far from where the last case left the stick, so that start's first pass takes it over.
        base += 100000;
        // An earlier valid value that a fallback must not keep: a move of 321 would count.
        ASSERT_EQ(run(&PluginInstance::setThreshold, {{u"threshold", u"321"}}), 0);
        Arguments arguments;
        if (c.argument)
            arguments.emplace_back(u"Threshold", *c.argument);
        EXPECT_EQ(run(&PluginInstance::setThreshold, arguments), 0);
        const auto threshold = static_cast<std::uint32_t>(c.expected);
        device.script(0, {reading(base), reading(base + threshold - 1), reading(base + threshold)});
        ASSERT_EQ(startPoll(), 0);
        EXPECT_EQ(tick(), Events{});
        EXPECT_EQ(tick(), Events{}) << "a move just below the threshold";
        EXPECT_EQ(tick(), Events{"move = 0," + std::to_string(base + threshold) + ",0,0,0,0,0,65535"});
        ASSERT_EQ(run(&PluginInstance::stop), 0);
    }
}

TEST_F(PluginInstancePollTest, StartingAgainSwallowsTheNextMovementAndHatChange)
{
    notify(u"onJoyMove", u"move");
    notify(u"onJoyPOV", u"pov");
    device.script(0, {reading(1000), reading(2000), reading(3000, 9000), reading(4000, 18000)});
    ASSERT_EQ(startPoll(), 0);
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(tick(), Events{"move = 0,2000,0,0,0,0,0,65535"});

    EXPECT_EQ(startPoll(), 4);
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(tick(), (Events{"pov = 0,18000", "move = 0,4000,0,0,0,0,0,18000"}));
}

// A start while the poll runs answers 4 and leaves the poll as it was: a joystick going and
// one coming at the very next pass are announced, as they would be without it.
TEST_F(PluginInstancePollTest, AStartWhileRunningKeepsComingAndGoingAnnounced)
{
    notify(u"onJoyConnect", u"connected");
    notify(u"onJoyDisconnect", u"disconnected");
    notify(u"onJoyAnyButton", u"any");
    device.script(0, {reading(0, kPovCentred, 1)});
    ASSERT_EQ(startPoll(), 0);
    EXPECT_EQ(tick(), Events{"any = 0,0,1"});

    // Joystick 0's reads fail from now on; joystick 1 is plugged in and probed.
    device.script(0, {std::nullopt});
    device.script(1, {reading(0)});
    const std::size_t mark = device.readCount();
    EXPECT_EQ(tick(), Events{}) << "one failed read";
    ASSERT_TRUE(readInTurn(mark, {1, 2})) << "joystick 1 was never probed";
    clock.now += kUnplugFailingMs;

    EXPECT_EQ(run(&PluginInstance::start), 4);
    EXPECT_EQ(tick(), (Events{"any = 0,0,0", "disconnected = 0", "connected = 1"}));
}

// A failed read at start is a hiccup, as at any other moment: a joystick holding button 3
// whose read fails once as start looks, or in the first pass, raises what a plain start
// raises, at the instance's first start and at a start after a stop alike. One whose reads
// fail in two passes over a quarter of a second counts as away, as at any other moment: it
// is announced when it answers again.
TEST_F(PluginInstancePollTest, AFailedReadAtStartIsAHiccupAsAtAnyOtherMoment)
{
    enum class Fault { none, onceAsStartLooks, onceInTheFirstPass, alwaysFromBeforeStart, alwaysFromTheFirstPass };
    const struct {
        const char* name;
        Fault fault;
        Events firstStart;  // the instance's first start
        Events restart;     // a start after a session that reported the button, and a stop
    } cases[] = {
        {"a plain start", Fault::none, {"b3 = 0,1"}, {}},
        {"one failed read as start looks", Fault::onceAsStartLooks, {"b3 = 0,1"}, {}},
        {"one failed read in the first pass", Fault::onceInTheFirstPass, {"b3 = 0,1"}, {}},
        {"reads failing from before the start, then back",
         Fault::alwaysFromBeforeStart,
         {"connected = 0", "b3 = 0,1"},
         {"b3 = 0,0", "connected = 0", "b3 = 0,1"}},
        {"reads failing from the first pass, then back",
         Fault::alwaysFromTheFirstPass,
         {"connected = 0", "b3 = 0,1"},
         {"b3 = 0,0", "disconnected = 0", "connected = 0", "b3 = 0,1"}},
    };
    const JoystickReading held = reading(0, kPovCentred, 1u << 3);
    for (const auto& c : cases) {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (again ? ", after a stop" : ", first start"));
            instance.reset();
            instance = std::make_unique<PluginInstance>(device, timer, clock);
            notify(u"onJoySingleButton", u"b3", {{u"button", u"3"}});
            notify(u"onJoyConnect", u"connected");
            notify(u"onJoyDisconnect", u"disconnected");
            device.failNextReads(0, 0);
            device.script(0, {held});
            if (again) {
                ASSERT_EQ(startPoll(), 0);
                ASSERT_EQ(tick(), Events{"b3 = 0,1"});
                ASSERT_EQ(run(&PluginInstance::stop), 0);
            }
            if (c.fault == Fault::onceAsStartLooks)
                device.failNextReads(0, 1);
            if (c.fault == Fault::alwaysFromBeforeStart)
                device.script(0, {std::nullopt});
            ASSERT_EQ(startPoll(), 0);
            if (c.fault == Fault::onceInTheFirstPass)
                device.failNextReads(0, 1);
            if (c.fault == Fault::alwaysFromTheFirstPass)
                device.script(0, {std::nullopt});

            Events events;
            const auto take = [&events](const Events& more) { events.insert(events.end(), more.begin(), more.end()); };
            // Passes over more than a quarter of a second, and one after a round of the prober.
            for (const std::uint64_t step : {0, 50, 250, 50}) {
                clock.now += step;
                take(tick());
            }
            ASSERT_TRUE(readInTurn(device.readCount(), {14})) << "no round of the prober";
            take(tick());
            if (c.fault == Fault::alwaysFromBeforeStart || c.fault == Fault::alwaysFromTheFirstPass) {
                device.script(0, {held});
                ASSERT_TRUE(readInTurn(device.readCount(), {0, 14})) << "joystick 0 was never probed";
                take(tick());
            }
            EXPECT_EQ(events, again ? c.restart : c.firstStart);
        }
    }
}

TEST_F(PluginInstancePollTest, NewThresholdAppliesFromTheNextPass)
{
    notify(u"onJoyMove", u"move");
    device.script(0, {reading(1000), reading(1250), reading(1500)});
    ASSERT_EQ(startPoll(), 0);
    EXPECT_EQ(tick(), Events{});
    ASSERT_EQ(run(&PluginInstance::setThreshold, {{u"threshold", u"250"}}), 0);
    EXPECT_EQ(tick(), Events{"move = 0,1250,0,0,0,0,0,65535"});
    ASSERT_EQ(run(&PluginInstance::setThreshold, {{u"threshold", u"251"}}), 0);
    EXPECT_EQ(tick(), Events{});
}

TEST_F(PluginInstancePollTest, IdsFromFifteenUpAreNeitherReadNorReported)
{
    notify(u"onJoyMove", u"move");
    notify(u"onJoyAnyButton", u"any");
    device.count = 16;
    device.script(14, {reading(0), reading(5000)});
    device.script(15, {reading(0), reading(5000, 9000, 1)});
    ASSERT_EQ(startPoll(), 0);
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(tick(), Events{"move = 14,5000,0,0,0,0,0,65535"});
    for (int id : device.positionReads)
        EXPECT_LT(id, 15);
}

}  // namespace
