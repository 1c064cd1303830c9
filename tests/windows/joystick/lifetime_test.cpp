// The instance's lifetime under a host's real timing: once OnUnload has returned, nothing of
// the instance reaches the host, whatever requests still hold it; and start, stop and
// setPeriod from several threads at once end as some serial order of them would. Whether
// the poll runs is seen in what reaches the host (or, once the instance is gone, in the
// joystick reads), never timed.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tests/windows/joystick/joystick_test_host.h"
#include "tests/windows/joystick/moving_stick.h"

namespace joytest {
namespace {

constexpr int kRaces = 200;
// Long enough for dozens of ticks at the 1 to 3 ms periods the races use.
constexpr DWORD kQuietMs = 60;
// How often the poll looks for joysticks that are not there.
constexpr DWORD kProbeIntervalMs = 1000;

// Starts `count` threads that each run `body(index)` once all of them are ready, and joins them.
void runTogether(int count, const std::function<void(int)>& body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index) {
        threads.emplace_back([&, index] {
            ++ready;
            while (ready.load() < count)
                std::this_thread::yield();
            body(index);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

class JoystickLifetime : public JoystickPluginTest {
protected:
    // Pumps the window while `body` runs on another thread; returns once it has.
    void whilePumping(const std::function<void()>& body)
    {
        std::atomic<bool> done{false};
        std::thread other([&] {
            body();
            done.store(true);
        });
        testhost::pumpUntil([&] { return done.load(); }, 30000);
        other.join();
    }

    // Unloads the instance from the window's own thread (which then receives, inside
    // OnUnload, what the sender had under way) or from another while the window's thread
    // pumps; returns how many events under `target` arrived once OnUnload had returned.
    int arrivalsAfterUnload(const Text& target, bool fromWindowThread, int round)
    {
        std::atomic<bool> returned{false};
        std::atomic<int> late{0};
        window.onMessage = [&](const testhost::ReceivedMessage& message) {
            if (returned.load() && message.fields.size() == 2 && message.fields[0] == target)
                ++late;
        };
        if (fromWindowThread) {
            EXPECT_EQ(unload(), 0) << "round " << round;
            returned.store(true);
        } else {
            whilePumping([&] {
                EXPECT_EQ(unload(), 0) << "round " << round;
                returned.store(true);
            });
        }
        ticksDuring(kQuietMs);
        settle();
        window.onMessage = nullptr;
        window.clear();
        return late.load();
    }

    // Whether the joysticks are read at all over a stretch that would hold many passes.
    bool joysticksRead()
    {
        const long reads = joysticks.positionReads();
        ticksDuring(kQuietMs);
        return joysticks.positionReads() != reads;
    }

    // Whether poll passes decide anything over a stretch that would hold many of them. Needs
    // joystick 0 plugged and a MovingStick: with onJoyMove registered under "probe", every
    // pass then raises one event. What was already on its way to the host arrives first: a
    // busy machine can take seconds to deliver what a poll at 1 ms queued, and an event of
    // an earlier pass must not pass for a pass after the stop. A pending count of 0 does not
    // say that: the message the channel's sender has taken and not yet delivered is no longer
    // counted. The channel delivers in order, so the result of a request dispatched now
    // arrives after everything queued before it.
    bool passesDecide()
    {
        notify(u"onJoyMove", u"probe");
        EXPECT_EQ(plugin.dispatch(testhost::request(u"joy", u"getInfo", u"fence", {{u"result", u"report"}})), 0);
        EXPECT_TRUE(testhost::pumpUntil(
            [&] {
                for (const testhost::ReceivedMessage& message : window.received())
                    if (message.fields.size() == 2 && message.fields[0] == u"fence")
                        return true;
                return false;
            },
            30000))
            << "what the poll queued never reached the window";
        window.clear();
        const auto probes = [&] {
            std::size_t count = 0;
            for (const testhost::ReceivedMessage& message : window.received())
                if (message.fields.size() == 2 && message.fields[0] == u"probe")
                    ++count;
            return count;
        };
        // A stopped poll has no timer, so nothing ticks. While the timer ticks, the poll runs,
        // and on a busy machine its reader may take longer than the quiet time to decide.
        const DWORD start = GetTickCount();
        std::size_t ticks = ticksDuring(kQuietMs);
        while (ticks != 0 && probes() == 0 && GetTickCount() - start < kBusyPassLimitMs)
            ticks = ticksDuring(kQuietMs);
        const bool decided = probes() != 0;
        window.clear();
        return decided;
    }

    std::size_t movesIn(const std::vector<testhost::ReceivedMessage>& messages)
    {
        std::size_t moves = 0;
        for (const testhost::ReceivedMessage& message : messages)
            if (message.fields.size() == 2 && message.fields[0] == u"moved")
                ++moves;
        return moves;
    }
};

// Both from the window's own thread (which then receives, inside OnUnload, what the sender
// had under way) and from another thread while the window's thread pumps.
TEST_F(JoystickLifetime, OnceOnUnloadReturnsNoEventOfTheInstanceArrives)
{
    joysticks.plug(0, defaultCaps());
    MovingStick stick(joysticks);
    for (int round = 0; round < 20; ++round) {
        const bool fromWindowThread = round % 2 == 0;
        if (round > 0) {
            ASSERT_EQ(load(), 0) << "round " << round;
        }
        notify(u"onJoyMove", u"moved");
        ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"1"}}), 0);
        ASSERT_EQ(sync(u"start"), 0);
        ASSERT_TRUE(testhost::pumpUntil([&] { return movesIn(window.received()) >= 3; })) << "round " << round;
        // Requests that hold the instance past its unload, some still running when it goes.
        for (int request = 0; request < 300; ++request)
            ASSERT_EQ(plugin.dispatch(testhost::request(
                          u"joy", u"getInfo", u"info" + testhost::widen(std::to_string(request)), {{u"result", u"r"}})),
                      0);

        // Counted as they are handled, on the window's thread, against the moment OnUnload
        // returned on whichever thread called it.
        EXPECT_EQ(arrivalsAfterUnload(u"moved", fromWindowThread, round), 0)
            << "round " << round << ": events after OnUnload returned";
    }
}

// A joystick plugged in shortly before the instance goes: its announcement may be found,
// decided or queued when OnUnload comes, and never arrives after OnUnload has returned.
TEST_F(JoystickLifetime, OnceOnUnloadReturnsNoConnectOfTheInstanceArrives)
{
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        const bool fromWindowThread = round % 2 == 0;
        joysticks.unplugAll();
        if (round > 0) {
            ASSERT_EQ(load(), 0) << "round " << round;
        }
        notify(u"onJoyConnect", u"connected");
        ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"1"}}), 0);
        ASSERT_EQ(sync(u"start"), 0);
        ticks(2);
        joysticks.plug(1, defaultCaps());
        // The absent joysticks are probed once a second: the rounds end around that moment.
        ticksDuring(kProbeIntervalMs - 150 + 40 * round);
        EXPECT_EQ(arrivalsAfterUnload(u"connected", fromWindowThread, round), 0)
            << "round " << round << ": a connect after OnUnload returned";
    }
}

TEST_F(JoystickLifetime, StartAfterOnUnloadCannotRestartThePoll)
{
    ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"1"}}), 0);
    // A start that is still on its way when the instance goes: it may run after OnUnload.
    ASSERT_EQ(plugin.dispatch(testhost::request(u"joy", u"start", u"started")), 0);
    ASSERT_EQ(unload(), 0);
    settle();
    EXPECT_FALSE(joysticksRead());
}

TEST_F(JoystickLifetime, OfTwoConcurrentStartsOneSucceedsAndTheOtherFindsItStarted)
{
    for (int race = 0; race < kRaces; ++race) {
        std::array<std::int32_t, 2> codes{-99, -99};
        whilePumping([&] { runTogether(2, [&](int index) { codes[index] = sync(u"start"); }); });
        std::sort(codes.begin(), codes.end());
        ASSERT_EQ(codes, (std::array<std::int32_t, 2>{0, 4})) << "race " << race;
        ASSERT_EQ(sync(u"stop"), 0);
    }
}

// Whatever the order, stop and setPeriod racing on a running poll leave it stopped: after
// a stop has returned 0, no pass runs, even if setPeriod restarted the timer meanwhile.
TEST_F(JoystickLifetime, AfterAStopThatReturnedNoPassRunsWhateverRacedWithIt)
{
    joysticks.plug(0, defaultCaps());
    MovingStick stick(joysticks);
    const Text periods[] = {u"1", u"2", u"3"};
    for (int race = 0; race < kRaces; ++race) {
        ASSERT_EQ(sync(u"start"), 0) << "race " << race;
        whilePumping([&] {
            runTogether(3, [&](int index) {
                if (index == 0)
                    EXPECT_EQ(sync(u"stop"), 0);
                else
                    EXPECT_EQ(sync(u"setPeriod", {{u"milliseconds", periods[(race + index) % 3]}}), 0);
            });
        });
        ASSERT_FALSE(passesDecide()) << "race " << race << ": the poll runs after a stop";
    }
}

// A mix of every control command from four threads ends in a state some serial order gives:
// the poll runs exactly when a start came last among the starts and stops, which the
// final probe (a start: 4 when running, 0 when it had to start it) reads back.
TEST_F(JoystickLifetime, ConcurrentMixesEndInAStateSomeSerialOrderGives)
{
    joysticks.plug(0, defaultCaps());
    MovingStick stick(joysticks);
    for (int race = 0; race < kRaces / 4; ++race) {
        whilePumping([&] {
            runTogether(4, [&](int index) {
                for (int step = 0; step < 6; ++step) {
                    switch ((index + step + race) % 6) {
                    case 0: sync(u"start"); break;
                    case 1: sync(u"stop"); break;
                    case 2: sync(u"setPeriod", {{u"milliseconds", u"1"}}); break;
                    case 3: sync(u"setThreshold", {{u"threshold", u"100"}}); break;
                    case 4: notify(u"onJoyMove", u"moved"); break;
                    case 5: sync(u"clearNotify", {{u"event", u"onJoyMove"}}); break;
                    }
                }
            });
        });
        const bool running = passesDecide();
        const std::int32_t probe = sync(u"start");
        ASSERT_EQ(probe, running ? 4 : 0)
            << "race " << race << ": the poll " << (running ? "runs" : "is stopped") << " but start answered " << probe;
        ASSERT_EQ(sync(u"stop"), 0);
        ASSERT_FALSE(passesDecide()) << "race " << race;
    }
}

}  // namespace
}  // namespace joytest
