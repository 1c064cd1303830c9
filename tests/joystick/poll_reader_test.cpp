// The poll's reader as the instance drives it: the tick on the window's thread asks for
// passes that run on the reader's thread, while starts, stops and the detach at destruction
// come from other threads. Run under the sanitizers, these hand-overs are what the
// ThreadSanitizer build checks.
#include "joystick/poll_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "messaging/host_channel.h"
#include "tests/joystick/fake_joystick_device.h"
#include "tests/joystick/fake_poll_clock.h"
#include "tests/support/wait_until.h"

namespace {

class RecordingSink final : public PollPassSink {
public:
    void decidePass(const PassReadings& pass, std::uint64_t start) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        starts_.push_back(start);
        readings_.push_back(pass);
        arrived_.notify_all();
    }
    std::size_t passes()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return starts_.size();
    }
    // Waits, boundedly, until `count` passes have arrived; then what they read, in order.
    std::vector<PassReadings> waitForPasses(std::size_t count)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return readings_.size() >= count; });
        return readings_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::uint64_t> starts_;
    std::vector<PassReadings> readings_;
};

// Holds every read of one id, or only its first, until let go.
class ReadGate {
public:
    void holdReadsOf(FakeJoystickDevice& device, int id)
    {
        device.onRead = [this, id](int read) {
            if (read == id)
                wait();
        };
    }
    // Only the first read of `id` is held, and before the device serialises its reads: the
    // others go on meanwhile, as they do while a driver keeps one caller stuck.
    void holdFirstReadOf(FakeJoystickDevice& device, int id)
    {
        device.beforeRead = [this, id](int read) {
            if (read == id && !held_.exchange(true))
                wait();
        };
    }
    bool waitUntilAReadWaits()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return waiting_ > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    void wait()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
    std::atomic<bool> held_{false};
};

class PollReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int id = 0; id < 15; ++id)
            device.script(id, {JoystickReading{}});
        channel.emplace();
    }
    void TearDown() override
    {
        reader.reset();
        channel.reset();
    }

    // Waits, boundedly, until nothing asked of the reader is still on its way to the host.
    static bool nothingPending()
    {
        return testsupport::waitUntil([] { return PendingCount() == 0; });
    }

    // Starts the poll and asks for a pass, which stays inside its read of id 3 until `gate`
    // opens.
    void startWithAPassHeldAtItsRead(ReadGate& gate)
    {
        ASSERT_TRUE(reader->start());
        gate.holdReadsOf(device, 3);
        reader->requestPass();
        ASSERT_TRUE(gate.waitUntilAReadWaits());
    }

    FakeJoystickDevice device;
    FakePollClock clock;
    RecordingSink sink;
    std::optional<HostChannel> channel;
    std::optional<PollReader> reader{std::in_place, device, 16, sink, clock};
};

TEST_F(PollReaderTest, TicksWhileAPassReadsAreOneMorePassAndAllAreAccountedFor)
{
    ReadGate gate;
    ASSERT_NO_FATAL_FAILURE(startWithAPassHeldAtItsRead(gate));
    for (int tick = 0; tick < 20; ++tick)
        reader->requestPass();
    EXPECT_NE(PendingCount(), 0) << "the asks not yet served count as on their way";
    gate.open();
    ASSERT_TRUE(nothingPending()) << "an ask never served, or counted twice";
    EXPECT_EQ(sink.passes(), 2u) << "the pass under way, and one for the twenty asks";
}

TEST_F(PollReaderTest, NoPassReachesTheSinkOnceDetachHasReturned)
{
    ReadGate gate;
    ASSERT_NO_FATAL_FAILURE(startWithAPassHeldAtItsRead(gate));
    reader->requestPass();  // owed behind the pass that reads
    reader->detach();
    const std::size_t seen = sink.passes();
    gate.open();
    ASSERT_TRUE(reader->waitUntilThreadsLeft(10000));
    EXPECT_EQ(sink.passes(), seen);
    EXPECT_TRUE(nothingPending()) << "a dropped pass still counted as on its way";
}

// The window's thread ticks throughout while a worker starts and stops the poll: every pass
// reaches the sink with the start it read under, nothing stays counted, and every thread
// leaves.
TEST_F(PollReaderTest, TicksAcrossStartsAndStopsLeaveNothingBehind)
{
    std::atomic<bool> done{false};
    std::thread window([&] {
        while (!done.load()) {
            reader->requestPass();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(reader->start());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        reader->stop();
    }
    // A start long enough for its passes to reach the sink (an emulated machine may take
    // longer than the short starts above to begin one).
    ASSERT_TRUE(reader->start());
    testsupport::waitUntil([&] { return sink.passes() != 0; });
    reader->stop();
    done.store(true);
    window.join();
    reader->detach();
    EXPECT_GT(sink.passes(), 0u);
    EXPECT_TRUE(reader->waitUntilThreadsLeft(10000));
    EXPECT_TRUE(nothingPending());
}

// On Windows a wait ends up to a clock period (15.6 ms) after its time, so the reader's nap
// can run over the moment it meant to look for the next tick. A tick that comes then wakes
// it, however late the nap would end: here every nap runs a minute over.
TEST_F(PollReaderTest, ATickWakesAReaderWhoseNapRunsOver)
{
    struct Overshoot {
        Overshoot() { setReaderNapOvershootForTests(60000); }
        ~Overshoot() { setReaderNapOvershootForTests(0); }
    } overshoot;
    ASSERT_TRUE(reader->start());
    // Two ticks 200 ms apart: the reader then naps until just after the third is due.
    reader->requestPass();
    ASSERT_EQ(sink.waitForPasses(1).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader->requestPass();
    ASSERT_EQ(sink.waitForPasses(2).size(), 2u);
    // The third comes 50 ms after the reader meant to look, while its nap runs on.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    reader->requestPass();
    EXPECT_EQ(sink.waitForPasses(3).size(), 3u) << "the tick left its pass to a reader that overslept";
    reader->detach();
    EXPECT_TRUE(reader->waitUntilThreadsLeft(10000));
}

// start's reading of which ids answer looks again, a quarter of a second later, at the ids
// whose read failed: only an id whose reads failed both times counts as away, so the first
// pass reads one that failed once.
TEST_F(PollReaderTest, StartLooksAgainAQuarterSecondLaterAtTheIdsWhoseReadFailed)
{
    for (int id = 2; id < 15; ++id)
        device.script(id, {std::nullopt});
    device.failNextReads(1, 1);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> readsOfOne;
    device.onRead = [&](int id) {
        std::lock_guard<std::mutex> hold(mutex);
        if (id == 1)
            readsOfOne.push_back(std::chrono::steady_clock::now());
    };
    ASSERT_TRUE(reader->start());
    reader->requestPass();
    const std::vector<PassReadings> passes = sink.waitForPasses(1);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].answered, joystickBit(0) | joystickBit(1));
    EXPECT_EQ(passes[0].failing, 0u) << "an id that failed both looks is away, and not read";
    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_GE(readsOfOne.size(), 2u);
    EXPECT_GE(readsOfOne[1] - readsOfOne[0], std::chrono::milliseconds(kUnplugFailingMs));
}

// start's reading of every id hangs in the driver. The first pass waits for it once, at
// most two seconds, then reads every id itself; from then on the passes read, without
// waiting, the ids that answered one of those reads, and those failing until they count as
// unplugged. The reading's result, when it comes at last, changes nothing: joystick 1, which
// it found, has been unplugged meanwhile, and 4, which it missed, plugged in.
TEST_F(PollReaderTest, AStartWhoseReadingHangsIsOvertakenOnceAndItsLateResultChangesNothing)
{
    for (int id = 3; id < 15; ++id)
        device.script(id, {std::nullopt});
    ReadGate gate;
    gate.holdFirstReadOf(device, 5);
    // Natively the reading runs inside start, on the caller's thread.
    std::thread starting([&] { EXPECT_TRUE(reader->start()); });
    struct LetGo {
        ReadGate& gate;
        std::thread& thread;
        ~LetGo()
        {
            gate.open();
            if (thread.joinable())
                thread.join();
        }
    } letGo{gate, starting};
    ASSERT_TRUE(gate.waitUntilAReadWaits());
    device.script(1, {std::nullopt});
    device.script(4, {JoystickReading{}});
    const std::uint32_t there = joystickBit(0) | joystickBit(2) | joystickBit(4);
    const std::uint32_t away = allJoysticks(15) & ~there;

    reader->requestPass();
    std::vector<PassReadings> passes = sink.waitForPasses(1);
    ASSERT_EQ(passes.size(), 1u) << "no pass while the reading hangs";
    EXPECT_EQ(passes[0].answered, there);
    EXPECT_EQ(passes[0].failing, away) << "a failed read is no unplug";

    // Each later pass comes at once; the one a quarter second on takes the failing ids for
    // unplugged, and the next reads only the ids there.
    for (std::size_t pass = 2; pass <= 3; ++pass) {
        clock.now += kUnplugFailingMs;
        const auto asked = std::chrono::steady_clock::now();
        reader->requestPass();
        passes = sink.waitForPasses(pass);
        ASSERT_EQ(passes.size(), pass);
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000) << "pass " << pass;
        EXPECT_EQ(passes.back().answered, there) << "pass " << pass;
        EXPECT_EQ(passes.back().failing, 0u) << "pass " << pass;
    }

    gate.open();
    starting.join();
    reader->requestPass();
    passes = sink.waitForPasses(4);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[3].answered, there);
    EXPECT_EQ(passes[3].failing, 0u) << "the late reading put an unplugged id back";
    EXPECT_TRUE(nothingPending());
}

}  // namespace
