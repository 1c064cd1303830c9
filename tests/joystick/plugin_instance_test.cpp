// The plug-in instance as its command handlers and the poll timer reach it: parameters read
// through the request's context, the started and stopped states, the timer following the
// host window, and which instance a timer tick reaches. What a poll pass posts is in
// plugin_instance_poll_test.cpp.
#include "joystick/plugin_instance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "messaging/field_record.h"
#include "messaging/host_window.h"
#include "registries/instance_hooks.h"
#include "tests/joystick/bstring_text.h"
#include "tests/joystick/plugin_instance_fixture.h"
#include "tests/support/wait_until.h"

namespace {

// Waits, boundedly, until `device` has been read `reads` times in all: a pass runs on the
// poll's reader thread.
bool readsReach(FakeJoystickDevice& device, std::size_t reads)
{
    return testsupport::waitUntil([&] { return device.readCount() >= reads; });
}

// Ids 0 to 14, the polled ones, each answering every read.
void attachPolledIds(FakeJoystickDevice& device)
{
    for (int id = 0; id < 15; ++id)
        device.script(id, {JoystickReading{}});
}

// ---- Settings --------------------------------------------------------------------------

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
    auto successor = std::make_unique<PluginInstance>(successorDevice, timer, clock);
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
