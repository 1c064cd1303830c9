// Dispatch through real worker threads: what a synchronous caller gets back, what is refused
// before any worker starts, many callers at once (what ThreadSanitizer checks in the threads
// preset), and thread creation that fails. Native only: under Wine a worker takes a
// reference on the library it runs in, and the exports' own tests (tests/windows/dispatch)
// drive this same routing through the DLL.
#ifndef _WIN32

#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "commands/command_registry.h"
#include "commands/worker_threads.h"
#include "messaging/field_record.h"
#include "messaging/host_channel.h"
#include "messaging/host_window.h"
#include "platform/thread_creation_failures.h"
#include "platform/window_messages.h"
#include "registries/framework_statics.h"
#include "registries/instances.h"
#include "tests/commands/registry_fixture.h"
#include "tests/support/hang_watch.h"
#include "tests/support/request_text.h"
#include "tests/support/wait_until.h"

namespace {

// A wait that the test bounds itself, and the bound of a whole test, past which only ending
// the program is safe: a dispatch that never returns has a worker that may still write into
// the test's locals.
constexpr unsigned kWaitLimitMs = 20000;
// Three times kWaitLimitMs, so a single bounded wait that runs out after 20 s still fails as an
// ordinary expectation, before the watch would end the program at 60 s.
constexpr unsigned kTestLimitSeconds = 60;
// Nonzero, because window 0 means no window, and within 32 bits, so the cast to std::int32_t in
// SetUp loses nothing.
constexpr WindowHandle kWindow = 0x2345;

// Ends the program, naming the test and the case it was in, when the test outlives
// kTestLimitSeconds.
class CaseWatch {
public:
    // The seconds become the milliseconds that the watch takes: 60 * 1000 = 60000.
    CaseWatch() : test_(currentTest()), watch_(account("setting up"), kTestLimitSeconds * 1000) {}

    // Call it before a case starts, so that a hang is put down to that case and not to the one
    // before it.
    void enter(const std::string& label) { watch_.retell(account(label)); }

private:
    // Static, because it runs while the object is still being built. It needs a running test:
    // GoogleTest gives a null test info outside one.
    static std::string currentTest()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(test->test_suite_name()) + "." + test->name();
    }
    // With the label "tearing down", the text ends in: case "tearing down", did not end within 60
    // s.
    std::string account(const std::string& label) const
    {
        return test_ + ", case \"" + label + "\", did not end within " + std::to_string(kTestLimitSeconds) + " s";
    }

    // Must stay declared before watch_: members are initialised in declaration order, and
    // account() reads this one to make the watch's first text.
    std::string test_;
    testsupport::HangWatch watch_;
};

// A gate that the `block` handler waits at until the test opens it.
struct Gate {
    // Guards `open`, which the test thread writes and the workers read.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};
// Global because a handler is a plain function pointer and can carry no state of its own. The
// tests share it, so TearDown closes it again after use.
Gate gate;

// Sleeps for the request's `pause` argument in milliseconds ("30" gives 30 ms) and returns at once
// when there is none. The text must begin with a number, since std::stoi throws otherwise.
void pauseAsAsked(CommandContext& context)
{
    if (const char16_t* pause = context.getParameter(u"pause"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(BString(pause).Narrow())));
}

// The request's own `result` argument names the result: with text=hi and result=v, the caller gets
// the value hi under the name v.
std::int32_t echoHandler(PluginInstance*, CommandContext& context)
{
    pauseAsAsked(context);
    context.setResult(u"result", context.getParameter(u"text"));
    return 0;
}

// Hands the `code` argument back as the handler's return value, so "7" becomes 7. Text that is not
// a number makes std::stoi throw, and the request then ends as one of `throwing` does.
std::int32_t returnCodeHandler(PluginInstance*, CommandContext& context)
{
    pauseAsAsked(context);
    return std::stoi(BString(context.getParameter(u"code")).Narrow());
}

// The exception leaves the handler on the worker thread. The synchronous test expects it to come
// back as code -1 with no results, not to end the program.
std::int32_t throwingHandler(PluginInstance*, CommandContext&) { throw std::runtime_error("the handler gave up"); }

// The wait tests `open` under the mutex, so a worker that gets here after the gate was opened
// passes straight through instead of missing the notification.
std::int32_t blockHandler(PluginInstance*, CommandContext&)
{
    std::unique_lock<std::mutex> hold(gate.mutex);
    gate.opened.wait(hold, [] { return gate.open; });
    return 0;
}

// Returns the path as the handler sees it, which lets the test tell whether an alias was expanded
// before the handler ran.
std::int32_t openFileHandler(PluginInstance*, CommandContext& context)
{
    context.setResult(u"result", context.getParameter(u"path"));
    return 0;
}

// openFile is the one command in TestCommands with a description, and the one whose argument the
// tests expect back with its path alias expanded.
std::int32_t openFileParameters(CommandRegistration& registration)
{
    return registration.addParameter(u"path", u"", 1, 0, 0, u"", u"");
}

// The registrations last as long as this object. The fixture therefore keeps it in an optional, to
// choose when the commands appear and when they go.
struct TestCommands {
    HandlerRegistration echo{u"echo", echoHandler, 0};
    HandlerRegistration returnCode{u"returnCode", returnCodeHandler, 0};
    HandlerRegistration throwing{u"throwing", throwingHandler, 0};
    // Shares echo's handler; only the flag differs. The nonzero flag makes a synchronous call
    // answer -5, while an asynchronous one runs as echo would.
    HandlerRegistration asyncOnly{u"asyncOnly", echoHandler, 1};
    HandlerRegistration block{u"block", blockHandler, 0};
    CommandRegistration openFileDescription{u"openFile", openFileParameters, u""};
    HandlerRegistration openFile{u"openFile", openFileHandler, 0};
};

using Arguments = std::vector<std::pair<std::u16string, std::u16string>>;

// A request as the host writes it, as the system string that dispatch reads.
BString request(const std::u16string& alias, const std::u16string& command, const std::u16string& reply,
                const Arguments& arguments = {})
{
    return fromUnits(testsupport::request(alias, command, reply, arguments));
}

std::u16string decimal(int number)
{
    BString text;
    text.Format(u"%d", number);
    return units(text);
}

// Expected records are built with the library's own EncodeFields, so these tests check which name
// and value arrive, not the encoding itself.
std::u16string pairRecord(const std::u16string& name, const std::u16string& value)
{
    return units(EncodeFields(fromUnits(name), fromUnits(value)));
}

// The whole text of one message as the window receives it: the event tag, then the encoded pair. A
// finished request's reply has this form too, with the code as its value, such as done and "0".
std::u16string event(const std::u16string& name, const std::u16string& value)
{
    return units(BString(kEventTag)) + pairRecord(name, value);
}

struct SyncOutcome {
    std::int32_t code;
    // Kept apart from a record without results: a refused call leaves the text null, whereas a
    // handler that set nothing still yields a record.
    std::optional<std::u16string> record;  // nullopt: the result text was left null
};

SyncOutcome callSync(const BString& text)
{
    // Starts null so that a call that leaves the result alone can be recognised afterwards.
    SysString result = nullptr;
    const std::int32_t code = dispatchSync(text.Wide(), &result);
    if (result == nullptr)
        return {code, std::nullopt};
    BString owned;
    // Attach takes over the returned string, so it is released with `owned` once its units have
    // been copied out.
    owned.Attach(result);
    return {code, units(owned)};
}

// One instance loaded as "app", the test's commands registered, the channel and the thread
// registry of a loaded library, and a window standing in for the host's that keeps what the
// workers post to it.
class Dispatch : public RegistryTest {
protected:
    // The base fixture comes first. The thread registry and channel exist, and the window is in
    // place, before the commands are registered and the instance is loaded, so a request finds
    // everything it needs.
    void SetUp() override
    {
        RegistryTest::SetUp();
        statics_.emplace();
        previousWindow_ = hostWindowValue();
        setHostWindowValue(static_cast<std::int32_t>(kWindow));
        standInWindow(kWindow, [this](const std::u16string& text) {
            {
                std::lock_guard<std::mutex> hold(receivedMutex_);
                received_.push_back(text);
            }
            receivedMore_.notify_all();
        });
        commands_.emplace();
        ASSERT_EQ(onLoad(u"app"), 0);
    }

    // Opens the gate first: a worker still held in blockHandler would otherwise stay listed until
    // the wait below runs out. That wait must also precede the reset of statics_, because
    // runningWorkerCount answers 0 without a registry and the check would then prove nothing.
    void TearDown() override
    {
        watch_.enter("tearing down");
        {
            std::lock_guard<std::mutex> hold(gate.mutex);
            gate.open = true;
        }
        gate.opened.notify_all();
        // An asynchronous call's worker may still be finishing after its events have arrived.
        EXPECT_TRUE(testsupport::waitUntil([] { return runningWorkerCount() == 0; }, kWaitLimitMs))
            << "workers still listed after the test";
        // Only now, with no worker listed, are the handlers' registrations taken away.
        commands_.reset();
        standInWindow(kWindow, nullptr);
        setHostWindowValue(previousWindow_);
        statics_.reset();
        failNextThreadCreations(0, 0);
        {
            std::lock_guard<std::mutex> hold(gate.mutex);
            // Closed again for the next test, whose `block` requests would otherwise run straight
            // through.
            gate.open = false;
        }
        RegistryTest::TearDown();
    }

    // Waits until `count` texts have arrived in all, then takes them all, oldest first.
    std::vector<std::u16string> takeEvents(std::size_t count)
    {
        std::unique_lock<std::mutex> hold(receivedMutex_);
        // A wait that runs out is not reported here: the caller gets whatever has arrived, and its
        // comparison with the expected events fails and shows what is missing.
        receivedMore_.wait_for(hold, std::chrono::milliseconds(kWaitLimitMs),
                               [&] { return received_.size() >= count; });
        // Leaves the list empty, so the next call counts from zero again.
        return std::exchange(received_, {});
    }

    // Declared first, so it is destroyed last and still watches while the other members of this
    // class go.
    CaseWatch watch_;

private:
    // TearDown empties this explicitly. Left to the destructor, it would outlive the mutex and the
    // list declared after it, which the window's receiver uses.
    std::optional<FrameworkStatics> statics_;
    std::optional<TestCommands> commands_;
    std::int32_t previousWindow_ = 0;
    std::mutex receivedMutex_;
    std::condition_variable receivedMore_;
    std::vector<std::u16string> received_;
};

// The name is stored as spelled, without normaliseKey. The test below registers AppDir and writes
// appdir in its request, so it also covers a lookup that ignores case.
void addPathAlias(const char16_t* name, const char16_t* path)
{
    MutexLock lock(pathAliasTable->mutex());
    pathAliasTable->setAt(BString(name), BString(path));
}

TEST_F(Dispatch, SynchronousCallReturnsWhatItsHandlerLeftOnceItHasReturned)
{
    addPathAlias(u"AppDir", u"C:\\App");
    struct Case {
        const char* label;
        BString request;
        std::int32_t code;
        std::u16string record;
    };
    // What a handler that set no results leaves the synchronous caller: a record, not a null text.
    const std::u16string none = u"0000000000";
    // The last case also covers key normalisation: " APP " is trimmed and upper-cased to the key
    // under which "app" was loaded, and OpenFile finds the command registered as openFile.
    const std::vector<Case> cases = {
        {"a handler that answers at once", request(u"app", u"echo", u"", {{u"text", u"hi"}, {u"result", u"v"}}), 0,
         pairRecord(u"v", u"hi")},
        {"a handler that answers after a pause",
         request(u"app", u"echo", u"", {{u"text", u"late"}, {u"result", u"v"}, {u"pause", u"30"}}), 0,
         pairRecord(u"v", u"late")},
        {"a handler's own code", request(u"app", u"returnCode", u"", {{u"code", u"7"}, {u"pause", u"30"}}), 7, none},
        {"a handler that throws", request(u"app", u"throwing", u""), -1, none},
        {"a file argument, its path alias expanded before the handler runs",
         request(u" APP ", u"OpenFile", u"", {{u"path", u"appdir\\data.txt"}, {u"result", u"v"}}), 0,
         pairRecord(u"v", u"C:\\App\\data.txt")},
    };
    for (const Case& c : cases) {
        watch_.enter(c.label);
        const SyncOutcome outcome = callSync(c.request);
        EXPECT_EQ(outcome.code, c.code) << c.label;
        EXPECT_EQ(outcome.record, c.record) << c.label;
        // Without a place for the results the call still waits for the handler: its code is
        // the handler's, written before the call returned.
        EXPECT_EQ(dispatchSync(c.request.Wide(), nullptr), c.code) << c.label << ", without a result text";
    }
}

TEST_F(Dispatch, RefusalsAnswerWithTheirCodesAndStartNoWorker)
{
    struct Case {
        const char* label;
        std::u16string alias;
        std::u16string command;
        std::int32_t code;
        bool asyncRefused;
    };
    const std::vector<Case> cases = {
        {"an alias that is not loaded", u"other", u"echo", -2, true},
        {"a command that is not registered", u"app", u"noSuchCommand", -3, true},
        {"an asynchronous-only command called synchronously", u"app", u"asyncOnly", -5, false},
    };
    // A worker started by mistake would find thread creation failing, and be counted.
    failNextThreadCreations(1000, 0);
    // The counter is not reset between tests, so the check at the end compares it with this
    // starting value.
    const std::int32_t punts = puntCount.load();
    for (const Case& c : cases) {
        watch_.enter(c.label);
        const SyncOutcome outcome = callSync(request(c.alias, c.command, u"", {{u"text", u"x"}, {u"result", u"v"}}));
        EXPECT_EQ(outcome.code, c.code) << c.label;
        EXPECT_EQ(outcome.record, std::nullopt) << c.label << ": a refused call has no result text";
        // False for asyncOnly, which is refused only when called synchronously.
        if (c.asyncRefused) {
            // An asynchronous refusal still returns 0. Its code travels in the reply event
            // instead: for the alias that is not loaded, the window gets `refused` with "-2".
            EXPECT_EQ(
                dispatchAsync(request(c.alias, c.command, u"refused", {{u"text", u"x"}, {u"result", u"v"}}).Wide()), 0)
                << c.label;
            EXPECT_EQ(takeEvents(1), std::vector<std::u16string>{event(u"refused", decimal(c.code))}) << c.label;
        }
    }
    EXPECT_EQ(puntCount.load(), punts) << "a refused request tried to start a worker";
}

TEST_F(Dispatch, AsynchronousOnlyCommandRunsWhenCalledAsynchronously)
{
    EXPECT_EQ(dispatchAsync(request(u"app", u"asyncOnly", u"done", {{u"text", u"ran"}, {u"result", u"v"}}).Wide()), 0);
    // The order matters here: the result comes before the reply that announces the end of the
    // request.
    EXPECT_EQ(takeEvents(2), (std::vector<std::u16string>{event(u"v", u"ran"), event(u"done", u"0")}));
}

TEST_F(Dispatch, RequestIsPendingFromTheMomentDispatchReturnsUntilItsHandlerHasReturned)
{
    ASSERT_EQ(dispatchAsync(request(u"app", u"block", u"done").Wide()), 0);
    // Read without waiting: the worker must already be listed when dispatchAsync returns, and the
    // closed gate keeps it from finishing before this line.
    EXPECT_EQ(runningWorkerCount(), 1);
    {
        std::lock_guard<std::mutex> hold(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    EXPECT_EQ(takeEvents(1), std::vector<std::u16string>{event(u"done", u"0")});
    // Polled, because the reply can reach the window a moment before the worker is taken off the
    // list.
    EXPECT_TRUE(testsupport::waitUntil([] { return runningWorkerCount() == 0; }, kWaitLimitMs));
}

TEST_F(Dispatch, ManyCallersAtOnceEachGetTheirOwnResults)
{
    watch_.enter("four threads calling at once");
    constexpr int kCallers = 4;
    constexpr int kCallsEach = 24;
    struct Mismatch {
        std::string call;
        std::int32_t code;
        std::optional<std::u16string> record;
    };
    // One list for each caller, all made before the threads start: each thread appends only to its
    // own, so no lock is needed, and the failures are reported after the join.
    std::vector<std::vector<Mismatch>> mismatches(kCallers);
    std::vector<std::u16string> expectedEvents;
    // Odd calls are asynchronous: 12 of each caller's 24, so 48 in all. With a result and a reply
    // for each, 96 events are expected.
    for (int caller = 0; caller < kCallers; ++caller)
        for (int call = 0; call < kCallsEach; ++call)
            if (call % 2 == 1) {
                // Caller 2's call 5 is named 2-5, so its events carry v2-5 and done-2-5. Unique
                // names show a result that went to the wrong request.
                const std::u16string name = decimal(caller) + u"-" + decimal(call);
                expectedEvents.push_back(event(u"v" + name, u"text " + name));
                expectedEvents.push_back(event(u"done-" + name, u"0"));
            }

    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller)
        callers.emplace_back([caller, &mismatches] {
            for (int call = 0; call < kCallsEach; ++call) {
                const std::u16string name = decimal(caller) + u"-" + decimal(call);
                // Every third call's handler takes a moment, so that workers overlap.
                const Arguments arguments = {
                    {u"text", u"text " + name}, {u"result", u"v" + name}, {u"pause", call % 3 == 0 ? u"3" : u"0"}};
                const std::string label = BString(fromUnits(name)).Narrow();
                if (call % 2 == 0) {
                    const SyncOutcome outcome = callSync(request(u"app", u"echo", u"", arguments));
                    if (outcome.code != 0 || outcome.record != pairRecord(u"v" + name, u"text " + name))
                        mismatches[caller].push_back({"synchronous " + label, outcome.code, outcome.record});
                } else {
                    const std::int32_t code =
                        dispatchAsync(request(u"app", u"echo", u"done-" + name, arguments).Wide());
                    if (code != 0)
                        mismatches[caller].push_back({"asynchronous " + label, code, std::nullopt});
                }
            }
        });
    for (std::thread& caller : callers)
        caller.join();

    for (const std::vector<Mismatch>& list : mismatches)
        for (const Mismatch& mismatch : list)
            ADD_FAILURE() << mismatch.call << " answered " << mismatch.code << " with "
                          << (mismatch.record ? BString(fromUnits(*mismatch.record)).Narrow() : "no result text");
    watch_.enter("the asynchronous calls' events");
    std::vector<std::u16string> events = takeEvents(expectedEvents.size());
    // Workers finish in no fixed order, so both lists are sorted before they are compared. The
    // order of the events within one request is not checked here.
    std::sort(events.begin(), events.end());
    std::sort(expectedEvents.begin(), expectedEvents.end());
    EXPECT_EQ(events, expectedEvents);
}

TEST_F(Dispatch, ThreadCreationThatFailsIsRetriedThenAnsweredWithMinusSix)
{
    struct Case {
        const char* label;
        int failures;
        bool synchronous;
        std::int32_t code;
        std::optional<std::u16string> record;  // synchronous calls
        std::vector<std::u16string> events;    // asynchronous calls
        // Failed attempts to create a thread, as the change in puntCount.
        std::int32_t punts;
        // Requests given up after their last attempt, as the change in failureCount: two failures
        // followed by a start count 2 punts and 0 here, ten failures count 10 and 1.
        std::int32_t failuresCounted;
    };
    // Ten failures use up every attempt of one request. The last case shows that a request given
    // up on leaves nothing behind that spoils the next. A synchronous -6 still comes with a record
    // without results, unlike the refusals, which leave the text null.
    const std::vector<Case> cases = {
        {"two attempts fail, the third starts", 2, true, 0, pairRecord(u"v", u"hi"), {}, 2, 0},
        {"every attempt fails, synchronously", 10, true, -6, u"0000000000", {}, 10, 1},
        {"every attempt fails, asynchronously", 10, false, -6, std::nullopt, {event(u"done", u"-6")}, 10, 1},
        {"the next call after them", 0, true, 0, pairRecord(u"v", u"hi"), {}, 0, 0},
    };
    for (const Case& c : cases) {
        watch_.enter(c.label);
        // Both counters run on from case to case, so each case is judged by the difference from
        // the values read here.
        const std::int32_t punts = puntCount.load();
        const std::int32_t failures = failureCount.load();
        failNextThreadCreations(c.failures, 0);
        const Arguments arguments = {{u"text", u"hi"}, {u"result", u"v"}};
        if (c.synchronous) {
            const SyncOutcome outcome = callSync(request(u"app", u"echo", u"", arguments));
            EXPECT_EQ(outcome.code, c.code) << c.label;
            EXPECT_EQ(outcome.record, c.record) << c.label;
        } else {
            // Unlike a refusal, which returns 0, a thread that could not be started is reported
            // twice: by this return value and by the reply event, both -6.
            EXPECT_EQ(dispatchAsync(request(u"app", u"echo", u"done", arguments).Wide()), c.code) << c.label;
            EXPECT_EQ(takeEvents(c.events.size()), c.events) << c.label;
        }
        EXPECT_EQ(puntCount.load() - punts, c.punts) << c.label;
        EXPECT_EQ(failureCount.load() - failures, c.failuresCounted) << c.label;
    }
}

}  // namespace

#endif
