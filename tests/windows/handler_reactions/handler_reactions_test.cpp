// A Flash application reacts to the plug-in's messages inside the host's WM_COPYDATA
// handler: it stops the poll, unloads the instance, quits and frees the library, or sends
// more requests, all while the channel's sender waits for that very message to be handled.
// For each kind of message and each reaction, from the window's own thread and handed to
// another host thread: the reaction returns without waiting for the message being handled,
// nothing of the instance arrives after an unload, the messages that follow keep their
// order, and the library loads and polls again afterwards.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/debug_output_recorder.h"
#include "tests/windows/joystick/joystick_test_host.h"

namespace joytest {
namespace {

using testhost::narrow;
using testhost::ReceivedMessage;

// Far beyond what any reaction needs (a benchmark gives their times); only a reaction that
// waits for the message being handled, which gives up after a second, comes near it.
constexpr double kReactionLimitMs = 900;
// How long the loop runs after an unload while the joystick keeps changing: many passes at
// the poll's 10 ms, each of which would raise an event if anything were still polling.
constexpr DWORD kAfterwardsMs = 300;
constexpr int kRounds = 2;

enum class Message { PollEvent, AsyncResult };
enum class Reaction { Stop, OnUnload, OnUnloadThenFree, Free, Dispatch, DispatchSync };
enum class Where { WindowThread, OtherThread };

const char* nameOf(Message message) { return message == Message::PollEvent ? "poll event" : "async result"; }
const char* nameOf(Reaction reaction)
{
    switch (reaction) {
    case Reaction::Stop: return "stop";
    case Reaction::OnUnload: return "OnUnload";
    case Reaction::OnUnloadThenFree: return "OnUnload then FreeLibrary";
    case Reaction::Free: return "FreeLibrary";
    case Reaction::Dispatch: return "Dispatch";
    case Reaction::DispatchSync: return "DispatchSync";
    }
    return "?";
}
const char* nameOf(Where where) { return where == Where::WindowThread ? "window thread" : "other thread"; }

bool unloads(Reaction reaction)
{
    return reaction == Reaction::OnUnload || reaction == Reaction::OnUnloadThenFree || reaction == Reaction::Free;
}
bool frees(Reaction reaction) { return reaction == Reaction::OnUnloadThenFree || reaction == Reaction::Free; }

// A host thread that runs what it is handed, one job after another, as a host's main thread
// runs what its window thread posts to it.
class HostThread {
public:
    HostThread() : thread_([this] { run(); }) {}
    ~HostThread()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, [this] { return ending_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::thread thread_;
};

struct Row {
    Message message;
    Reaction reaction;
    Where where;
};

std::string describe(const Row& row, int round)
{
    return std::string(nameOf(row.reaction)) + " in the handler of a " + nameOf(row.message) + " on the " +
           nameOf(row.where) + ", round " + std::to_string(round);
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << nameOf(row.reaction) << " in the handler of a " << nameOf(row.message) << " on the " << nameOf(row.where);
}

class HandlerReactions : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(joysticks.available()) << "the stand-in winmm.dll is not beside the test program";
        joysticks.unplugAll();
        joysticks.plug(0, defaultCaps());
    }
    void TearDown() override
    {
        if (plugin && plugin->loaded()) {
            plugin->onUnload(kAlias);
            window.pumpFor(50);
        }
        plugin.reset();
        joysticks.unplugAll();
    }

    // The library loaded (again, if need be), the instance loaded, the button reported as
    // "button" and the poll running at 10 ms with the button up.
    void loadAndStart(const std::string& round)
    {
        if (!plugin || !plugin->loaded())
            plugin.emplace(L"Joystick.dll");
        ASSERT_TRUE(plugin->loaded()) << round;
        plugin->useWindow(window.handle());
        ASSERT_EQ(plugin->onLoad(kAlias), 0) << round;
        setButton(false);
        ASSERT_EQ(sync(u"setNotify", {{u"event", u"onJoySingleButton"}, {u"result", u"button"}}), 0) << round;
        ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"10"}}), 0) << round;
        ASSERT_EQ(sync(u"start"), 0) << round;
        // A pass has run once the first position reads are made: the button's state is known.
        const long reads = joysticks.positionReads();
        ASSERT_TRUE(window.pumpUntil([&] { return joysticks.positionReads() > reads + 1; })) << round;
    }

    std::int32_t sync(const testhost::Text& command, const Arguments& arguments = {})
    {
        testhost::Text result;
        return plugin->dispatchSync(testhost::request(u"joy", command, u"", arguments), result);
    }

    void setButton(bool down)
    {
        joysticks.edit(0, [down](JOYINFOEX& s) { s.dwButtons = down ? 1 : 0; });
    }

    // The events received so far as "name = data", from message `from` on.
    std::vector<std::string> eventsFrom(std::size_t from) const
    {
        std::vector<std::string> events;
        const std::vector<ReceivedMessage> received = window.received();
        for (std::size_t i = from; i < received.size(); ++i) {
            const ReceivedMessage& message = received[i];
            events.push_back(message.fields.size() == 2
                                 ? narrow(message.fields[0]) + " = " + narrow(message.fields[1])
                                 : message.kind + " <" + std::to_string(message.fields.size()) + " fields>");
        }
        return events;
    }

    // The reaction, as the application runs it from the handler; its time in `elapsedMs`.
    void react(Reaction reaction, double& elapsedMs, std::int32_t& code)
    {
        const auto start = std::chrono::steady_clock::now();
        switch (reaction) {
        case Reaction::Stop: code = sync(u"stop"); break;
        case Reaction::OnUnload: code = plugin->onUnload(kAlias); break;
        case Reaction::OnUnloadThenFree:
            code = plugin->onUnload(kAlias);
            plugin->free();
            break;
        case Reaction::Free:
            code = 0;
            plugin->free();
            break;
        case Reaction::Dispatch:
            code = plugin->dispatch(testhost::request(u"joy", u"setThreshold", u"later", {{u"threshold", u"600"}}));
            break;
        case Reaction::DispatchSync: code = sync(u"setThreshold", {{u"threshold", u"600"}}); break;
        }
        elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    VirtualJoysticks& joysticks = VirtualJoysticks::get();
    testhost::RecordingWindow window;
    std::optional<testhost::PluginLibrary> plugin;
};

TEST_P(HandlerReactions, ReturnWithoutWaitingForTheMessageAndLeaveNothingBehind)
{
    const Row row = GetParam();
    testhost::DebugOutputRecorder debugOutput;
    HostThread hostThread;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string label = describe(row, round);
        ASSERT_NO_FATAL_FAILURE(loadAndStart(label));
        window.clear();
        debugOutput.clear();

        const char* triggerName = row.message == Message::PollEvent ? "button" : "done";
        std::atomic<bool> reacted{false};
        std::atomic<bool> triggered{false};
        double elapsedMs = 0;
        std::int32_t code = -99;
        window.onMessage = [&](const ReceivedMessage& message) {
            if (triggered || message.fields.size() != 2 || narrow(message.fields[0]) != triggerName)
                return;
            triggered = true;
            auto job = [&] {
                react(row.reaction, elapsedMs, code);
                reacted = true;
            };
            if (row.where == Where::WindowThread)
                job();
            else
                hostThread.post(job);
        };
        if (row.message == Message::PollEvent)
            setButton(true);
        else
            ASSERT_EQ(plugin->dispatch(testhost::request(u"joy", u"setThreshold", u"done")), 0) << label;
        ASSERT_TRUE(window.pumpUntil([&] { return reacted.load(); }, 20000)) << label << ": no reaction";
        window.onMessage = nullptr;

        EXPECT_EQ(code, 0) << label;
        EXPECT_LT(elapsedMs, kReactionLimitMs) << label;
        // Whatever arrived after the trigger (the first message since clear()) counts; the
        // reaction may have run while the window thread went on pumping.
        const std::size_t afterReaction = 1;

        if (unloads(row.reaction)) {
            // The worker that raised a result holds the library until it has left, so the
            // host's FreeLibrary may not be the last reference: the library, and with it the
            // instance, goes a moment later, when that worker leaves.
            if (row.reaction == Reaction::Free) {
                EXPECT_TRUE(window.pumpUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }, 10000))
                    << label << ": the library never went";
            }
            // The joystick keeps changing: anything still polling would report it.
            for (int i = 0; i < 6; ++i) {
                setButton(i % 2 == 0);
                window.pumpFor(kAfterwardsMs / 6);
            }
            EXPECT_EQ(eventsFrom(afterReaction), std::vector<std::string>{})
                << label << ": messages of the instance after it was unloaded";
            EXPECT_EQ(debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count, 0u)
                << label << ": the message being handled counted as given up";
            if (!frees(row.reaction)) {
                EXPECT_EQ(plugin->onUnload(kAlias), 1) << label << ": still loaded";
            }
            continue;
        }

        // The poll's events that follow come in the order they were raised; the result of a
        // request dispatched from the handler comes once, among them.
        if (row.reaction == Reaction::Stop) {
            ASSERT_EQ(sync(u"start"), 0) << label;
        }
        const std::size_t replies = row.reaction == Reaction::Dispatch ? 1 : 0;
        std::vector<std::string> expected;
        bool down = row.message == Message::PollEvent;  // the trigger pressed it
        for (int i = 0; i < 3; ++i) {
            down = !down;
            setButton(down);
            expected.push_back(std::string("button = 0,") + (down ? "1" : "0"));
            ASSERT_TRUE(window.pumpUntil([&] { return eventsFrom(afterReaction).size() >= expected.size() + replies; }))
                << label << ": the poll no longer reports";
        }
        window.pumpFor(50);
        std::vector<std::string> events = eventsFrom(afterReaction);
        const auto reply = std::find(events.begin(), events.end(), "later = 0");
        EXPECT_EQ(reply != events.end() ? 1u : 0u, replies) << label;
        if (reply != events.end())
            events.erase(reply);
        EXPECT_EQ(events, expected) << label;
        ASSERT_EQ(plugin->onUnload(kAlias), 0) << label;
    }
    // Loaded and polling again after the last round.
    ASSERT_NO_FATAL_FAILURE(loadAndStart("after the rounds"));
    window.clear();
    setButton(true);
    EXPECT_TRUE(window.pumpUntil([&] { return !eventsFrom(0).empty(); })) << "no event after the rounds";
    EXPECT_EQ(eventsFrom(0), std::vector<std::string>{"button = 0,1"});
}

std::vector<Row> allRows()
{
    std::vector<Row> rows;
    for (Message message : {Message::PollEvent, Message::AsyncResult})
        for (Reaction reaction : {Reaction::Stop, Reaction::OnUnload, Reaction::OnUnloadThenFree, Reaction::Free,
                                  Reaction::Dispatch, Reaction::DispatchSync})
            for (Where where : {Where::WindowThread, Where::OtherThread})
                rows.push_back(Row{message, reaction, where});
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = std::string(info.param.message == Message::PollEvent ? "Event" : "Result") + "_";
    switch (info.param.reaction) {
    case Reaction::Stop: name += "Stop"; break;
    case Reaction::OnUnload: name += "OnUnload"; break;
    case Reaction::OnUnloadThenFree: name += "OnUnloadThenFree"; break;
    case Reaction::Free: name += "Free"; break;
    case Reaction::Dispatch: name += "Dispatch"; break;
    case Reaction::DispatchSync: name += "DispatchSync"; break;
    }
    return name + (info.param.where == Where::WindowThread ? "_OnTheWindowThread" : "_OnAnotherThread");
}

INSTANTIATE_TEST_SUITE_P(Table, HandlerReactions, ::testing::ValuesIn(allRows()), rowName);

}  // namespace
}  // namespace joytest
