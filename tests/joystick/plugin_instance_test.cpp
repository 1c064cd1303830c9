// The plug-in instance as its command handlers and the poll timer reach it: parameters read
// through the request's context, the started and stopped states, the events a poll pass
// posts to the host channel, and which instance a timer tick reaches.

#include "joystick/plugin_instance.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "registries/instance_hooks.h"
#include "tests/joystick/plugin_instance_fixture.h"

namespace {

// ---- Settings --------------------------------------------------------------------------

// A setting's argument and the value it must come to: unusable values fall back to the
// default, not to the value set before.
struct FallbackCase {
    const char* label;
    std::optional<std::u16string> argument;  // nullopt: the argument is left out
    std::int32_t expected;
};

TEST_F(PluginInstanceTest, UnusablePeriodsFallBackToTheDefaultNotToTheEarlierValue)
{
    const FallbackCase cases[] = {
        {"0", u"0", 50},
        {"-20", u"-20", 50},
        {"text", u"fast", 50},
        {"empty", u"", 50},
        {"absent", std::nullopt, 50},
        {"1", u"1", 1},
        {"read as atol", u" 75ms", 75},
    };
    for (const FallbackCase& c : cases) {
        // An earlier valid value that a fallback must not keep; the timer then asked for is
        // the one the period decides.
        ASSERT_EQ(run(&PluginInstance::setPeriod, {{u"milliseconds", u"321"}}), 0) << c.label;
        Arguments arguments;
        if (c.argument)
            arguments.emplace_back(u"milliseconds", *c.argument);
        EXPECT_EQ(run(&PluginInstance::setPeriod, arguments), 0) << c.label;
        ASSERT_EQ(run(&PluginInstance::start), 0) << c.label;
        EXPECT_EQ(timer.requestedPeriods.back(), c.expected) << c.label;
        ASSERT_EQ(run(&PluginInstance::stop), 0) << c.label;
    }
}

// ---- Start and stop ---------------------------------------------------------------------

TEST_F(PluginInstanceTest, StartAndStopFollowTheStateTable)
{
    struct Step {
        const char* label;
        Command command;
        std::int32_t code;
        bool runningAfter;
    };
    const Step steps[] = {
        {"stop while stopped", &PluginInstance::stop, 0, false},  {"start", &PluginInstance::start, 0, true},
        {"start while running", &PluginInstance::start, 4, true}, {"stop", &PluginInstance::stop, 0, false},
        {"stop again", &PluginInstance::stop, 0, false},          {"start after stop", &PluginInstance::start, 0, true},
    };
    EXPECT_FALSE(timer.running());
    for (const Step& step : steps) {
        EXPECT_EQ(run(step.command), step.code) << step.label;
        EXPECT_EQ(timer.running(), step.runningAfter) << step.label;
    }
}

TEST_F(PluginInstanceTest, AStartWhoseTimerIsRefusedFailsAndLeavesThePollStopped)
{
    timer.refuse = true;
    EXPECT_EQ(run(&PluginInstance::start), 5);
    EXPECT_FALSE(timer.running());
    timer.refuse = false;
    EXPECT_EQ(run(&PluginInstance::start), 0) << "a refused start does not count as running";
    EXPECT_TRUE(timer.running());
}

TEST_F(PluginInstanceTest, StartWithoutAHostWindowFailsAndStaysStopped)
{
    setHostWindowValue(0);
    EXPECT_EQ(run(&PluginInstance::start), 5);
    EXPECT_TRUE(timer.requestedWindows.empty()) << "no timer is asked for without a window";
    EXPECT_EQ(run(&PluginInstance::start), 5) << "a failed start does not count as running";
    setHostWindowValue(kWindow);
    EXPECT_EQ(run(&PluginInstance::start), 0);
    EXPECT_EQ(timer.requestedWindows, std::vector<WindowHandle>{kWindow});
    EXPECT_TRUE(timer.running());
}

// The host replaces its window, clears it or gives one the platform refuses, while the poll
// runs, is paused or is stopped: where the timer is then, and what start answers.
TEST_F(PluginInstanceTest, TheTimerFollowsTheHostWindow)
{
    constexpr WindowHandle kOther = 0x5678;
    constexpr WindowHandle kThird = 0x9ABC;
    struct Step {
        const char* label;
        WindowHandle window;  // Set of Plugin_Window; -1: a command instead
        Command command;
        bool refuse;
        std::vector<WindowHandle> requested;  // windows asked for by this step
        std::vector<WindowHandle> cancelled;  // windows cancelled by this step
        bool ticking;
    };
    const Step steps[] = {
        {"start", -1, &PluginInstance::start, false, {kWindow}, {}, true},
        {"the same window again", kWindow, nullptr, false, {}, {}, true},
        {"another window", kOther, nullptr, false, {kOther}, {kWindow}, true},
        {"no window: paused", 0, nullptr, false, {}, {kOther}, false},
        {"setPeriod while paused", -1, &PluginInstance::setPeriod, false, {}, {}, false},
        {"a window the platform refuses: still paused", kThird, nullptr, true, {kThird}, {}, false},
        {"the next window resumes", kOther, nullptr, false, {kOther}, {}, true},
        {"stop", -1, &PluginInstance::stop, false, {}, {kOther}, false},
        {"a window while stopped starts nothing", kThird, nullptr, false, {}, {}, false},
        {"start on it", -1, &PluginInstance::start, false, {kThird}, {}, true},
    };
    for (const Step& step : steps) {
        timer.refuse = step.refuse;
        timer.requestedWindows.clear();
        timer.cancelledWindows.clear();
        if (step.command != nullptr) {
            EXPECT_EQ(run(step.command), 0) << step.label;
        } else {
            setHostWindowValue(static_cast<std::int32_t>(step.window));
            instance->followHostWindow();
        }
        EXPECT_EQ(timer.requestedWindows, step.requested) << step.label;
        EXPECT_EQ(timer.cancelledWindows, step.cancelled) << step.label;
        EXPECT_EQ(timer.running(), step.ticking) << step.label;
    }
    EXPECT_EQ(timer.requestedPeriods.back(), 50);
    EXPECT_EQ(run(&PluginInstance::start), 4) << "a poll that moved is still the one running";
}

TEST_F(PluginInstanceTest, APausedPollTakesItsNewPeriodToTheNextWindow)
{
    ASSERT_EQ(run(&PluginInstance::start), 0);
    setHostWindowValue(0);
    instance->followHostWindow();
    ASSERT_EQ(run(&PluginInstance::setPeriod, {{u"milliseconds", u"75"}}), 0);
    EXPECT_EQ(run(&PluginInstance::start), 4) << "paused is not stopped";
    setHostWindowValue(kWindow);
    instance->followHostWindow();
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.requestedPeriods.back(), 75);
}

TEST_F(PluginInstanceTest, SetPeriodKeepsARunningPollRunningAndDoesNotStartAStoppedOne)
{
    EXPECT_EQ(run(&PluginInstance::setPeriod, {{u"milliseconds", u"120"}}), 0);
    EXPECT_FALSE(timer.running());
    EXPECT_TRUE(timer.requestedPeriods.empty()) << "no timer before start";

    ASSERT_EQ(run(&PluginInstance::start), 0);
    EXPECT_EQ(timer.requestedPeriods, std::vector<std::int32_t>{120});
    EXPECT_EQ(run(&PluginInstance::setPeriod, {{u"milliseconds", u"30"}}), 0);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.requestedPeriods, (std::vector<std::int32_t>{120, 30})) << "the running timer is replaced";
    // Still the one poll: a second start is refused.
    EXPECT_EQ(run(&PluginInstance::start), 4);
}

// ---- Notifications through the context ---------------------------------------------------

TEST_F(PluginInstanceTest, NotifyCommandsAnswerFromTheirArguments)
{
    struct Step {
        const char* label;
        Command command;
        Arguments arguments;
        std::int32_t code;
    };
    const Step steps[] = {
        {"name in any case, blanks around",
         &PluginInstance::setNotify,
         {{u"event", u"  onjoymove "}, {u"result", u"moved"}},
         0},
        {"button left out is button 0",
         &PluginInstance::setNotify,
         {{u"event", u"onJoySingleButton"}, {u"result", u"first"}},
         0},
        {"button read as atol",
         &PluginInstance::setNotify,
         {{u"event", u"onJoySingleButton"}, {u"button", u" 31st"}, {u"result", u"last"}},
         0},
        {"button 32",
         &PluginInstance::setNotify,
         {{u"event", u"onJoySingleButton"}, {u"button", u"32"}, {u"result", u"x"}},
         3},
        {"button -1", &PluginInstance::clearNotify, {{u"event", u"onJoySingleButton"}, {u"button", u"-1"}}, 3},
        {"no event", &PluginInstance::setNotify, {{u"result", u"x"}}, 2},
        {"unknown event", &PluginInstance::clearNotify, {{u"event", u"onJoyMoves"}}, 2},
        {"combo mask",
         &PluginInstance::setNotify,
         {{u"event", u"onJoyCombo"}, {u"mask", u"11"}, {u"result", u"both"}},
         0},
        {"pov", &PluginInstance::setNotify, {{u"event", u"onJoyPOV"}, {u"result", u"hat"}}, 0},
        {"set without result removes", &PluginInstance::setNotify, {{u"event", u"onJoyPOV"}}, 0},
        {"clear ignores a result",
         &PluginInstance::clearNotify,
         {{u"event", u"onJoySingleButton"}, {u"result", u"first"}},
         0},
    };
    for (const Step& step : steps)
        EXPECT_EQ(run(step.command, step.arguments), step.code) << step.label;
}

TEST_F(PluginInstanceTest, GetInfoDeliversTheReportToTheVariableNamedInResult)
{
    JoystickCapabilities caps;
    caps.numButtons = 4;
    device.attach(15, caps);
    std::int32_t code = -99;
    CommandContext context(&code);
    ResultCollector collector;
    context.request().collector = &collector;
    {
        MutexLock lock(context.request().arguments.mutex());
        context.request().arguments.setAt(BString(u"RESULT"), BString(u"info"));
    }
    EXPECT_EQ(instance->getInfo(context), 0);
    FieldList fields;
    const BString record = collectResults(collector);
    DecodeFields(record.Wide(), 0, fields);
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(text(fields.PopFront()), "info");
    // getInfo lists every id below the device count; only the poll stops at 15.
    EXPECT_EQ(text(fields.PopFront()).rfind("<joysticks>\n<joystick id='15' ", 0), 0u);
}

// ---- The poll and its events --------------------------------------------------------------

// Events leave through the host channel, which natively hands each at once to the window
// standing in for the host window.
TEST_F(PluginInstancePollTest, ScriptedSessionPostsExactEventsInPollOrder)
{
    notify(u"onJoyMove", u"move");
    notify(u"onJoyPOV", u"pov");
    notify(u"onJoySingleButton", u"b3", {{u"button", u"3"}});
    notify(u"onJoyAnyButton", u"any");
    notify(u"onJoyButtonMask", u"mask");
    notify(u"onJoyCombo", u"combo", {{u"mask", u"11"}});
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
    timer.now += kUnplugFailingMs;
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
    timer.now += kUnplugFailingMs;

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
            instance = std::make_unique<PluginInstance>(device, timer);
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
                timer.now += step;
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

// ---- Which instance a tick reaches ---------------------------------------------------------

// On Windows joystick_wine_tests check which instance the ticks of the DLL reach.
#ifdef _WIN32
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "checked through the DLL by joystick_wine_tests"
#else
#define SKIP_ON_WINDOWS() (void)0
#endif

// Each pass reads the 15 polled ids, on the reader thread; start reads them once itself.
TEST_F(PluginInstanceTest, TickPollsOnlyAStartedInstance)
{
    SKIP_ON_WINDOWS();
    attachPolledIds(device);
    pollActiveInstance();
    EXPECT_TRUE(device.positionReads.empty()) << "polled before start";
    ASSERT_EQ(run(&PluginInstance::start), 0);
    ASSERT_TRUE(readsReach(device, 15)) << "start's reading of which ids answer";
    pollActiveInstance();
    ASSERT_TRUE(readsReach(device, 30)) << "the tick's pass";
    ASSERT_EQ(run(&PluginInstance::stop), 0);
    pollActiveInstance();  // finds no poll running: asks for no pass
    EXPECT_EQ(device.readCount(), 30u) << "polled after stop";
}

TEST_F(PluginInstanceTest, DestroyedInstanceIsNeitherActiveNorPolled)
{
    SKIP_ON_WINDOWS();
    attachPolledIds(device);
    ASSERT_EQ(activeInstance(), instance.get());
    ASSERT_EQ(run(&PluginInstance::start), 0);
    pollActiveInstance();
    ASSERT_TRUE(readsReach(device, 30));
    device.positionReads.clear();

    // Through the boundary's hook, as OnUnload destroys it.
    destroyInstance(instance.release());
    EXPECT_EQ(activeInstance(), nullptr);
    pollActiveInstance();
    EXPECT_TRUE(device.positionReads.empty());
}

TEST_F(PluginInstanceTest, ReplacedInstanceGoingLastLeavesItsSuccessorActive)
{
    SKIP_ON_WINDOWS();
    FakeJoystickDevice successorDevice;
    attachPolledIds(successorDevice);
    auto successor = std::make_unique<PluginInstance>(successorDevice, timer);
    EXPECT_EQ(activeInstance(), successor.get());
    ASSERT_EQ(run(*successor, &PluginInstance::start), 0);

    destroyInstance(instance.release());
    EXPECT_EQ(activeInstance(), successor.get());
    pollActiveInstance();
    EXPECT_TRUE(readsReach(successorDevice, 30));
    EXPECT_TRUE(device.positionReads.empty());

    destroyInstance(successor.release());
    EXPECT_EQ(activeInstance(), nullptr);
}

}  // namespace
