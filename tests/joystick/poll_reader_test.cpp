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
#include "tests/joystick/fake_poll_timer.h"

namespace {

class RecordingSink final : public PollPassSink {
public:
    void decidePass(const PassReadings&, std::uint64_t start) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        starts_.push_back(start);
    }
    std::size_t passes()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return starts_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::uint64_t> starts_;
};

// Holds every read of one id until let go.
class ReadGate {
public:
    void holdReadsOf(FakeJoystickDevice& device, int id)
    {
        device.onRead = [this, id](int read) {
            if (read != id)
                return;
            std::unique_lock<std::mutex> hold(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(hold, [this] { return open_; });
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
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (PendingCount() != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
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
    FakePollTimer clock;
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.passes() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reader->stop();
    done.store(true);
    window.join();
    reader->detach();
    EXPECT_GT(sink.passes(), 0u);
    EXPECT_TRUE(reader->waitUntilThreadsLeft(10000));
    EXPECT_TRUE(nothingPending());
}

}  // namespace
