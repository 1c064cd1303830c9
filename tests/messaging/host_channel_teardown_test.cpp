// The host channel's shutdown against an append on another thread that has found the
// channel running and has not yet taken the queue's lock: the shutdown waits for it, or
// leaves the queue allocated for it, and the append then drops its message. The channel's
// test hooks hold the append at exactly that point, so the interleaving is forced, not timed.
#include "messaging/host_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/window_messages.h"

namespace {

constexpr WindowHandle kWindow = 0x4321;
// Generous: only a broken shutdown or append comes near it.
constexpr auto kLimit = std::chrono::seconds(30);

// The one append held at its lock, and when it is let go. The hooks are plain functions, so
// they reach it through `current`.
class HeldAppend {
public:
    explicit HeldAppend(bool releaseAtShutdown) : releaseAtShutdown_(releaseAtShutdown)
    {
        current = this;
        setHostChannelTestHooks(&onAppendChecked, &onShutdownBegun);
    }
    ~HeldAppend()
    {
        setHostChannelTestHooks(nullptr, nullptr);
        current = nullptr;
    }

    bool waitUntilReached()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kLimit, [this] { return reached_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool shutdownBegan() const { return shutdownBegan_.load(); }

private:
    static void onAppendChecked()
    {
        HeldAppend& self = *current;
        std::unique_lock<std::mutex> hold(self.mutex_);
        self.reached_ = true;
        self.changed_.notify_all();
        self.changed_.wait_for(hold, kLimit, [&self] { return self.released_; });
    }
    static void onShutdownBegun()
    {
        HeldAppend& self = *current;
        self.shutdownBegan_.store(true);
        if (self.releaseAtShutdown_)
            self.release();
    }

    static inline HeldAppend* current = nullptr;
    const bool releaseAtShutdown_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
    std::atomic<bool> shutdownBegan_{false};
};

TEST(HostChannelTeardown, AnAppendHeldBeforeItsLockIsWaitedForOrLeftItsQueueAndDropsItsMessage)
{
    const struct {
        const char* name;
        bool releaseAtShutdown;  // else: only once the shutdown has returned
    } cases[] = {
        {"let go as the shutdown begins: the shutdown waits for it", true},
        {"held until the shutdown gave up waiting: the queue is left for it", false},
    };
    for (const auto& c : cases) {
        std::atomic<int> received{0};
#ifndef _WIN32
        standInWindow(kWindow, [&received](const std::u16string&) { received.fetch_add(1); });
#endif
        std::optional<HostChannel> channel;
        channel.emplace();
        ASSERT_TRUE(channel->isRunning()) << c.name;
        HeldAppend held(c.releaseAtShutdown);

        auto appended =
            std::async(std::launch::async, [&channel] { channel->append(kEventTag, kWindow, BString(u"0000000000")); });
        ASSERT_TRUE(held.waitUntilReached()) << c.name << ": the append never reached its lock";
        auto shutDown = std::async(std::launch::async, [&channel] { channel.reset(); });
        if (!c.releaseAtShutdown) {
            ASSERT_EQ(shutDown.wait_for(kLimit), std::future_status::ready) << c.name << ": the shutdown hangs";
            held.release();
        }
        ASSERT_EQ(appended.wait_for(kLimit), std::future_status::ready) << c.name << ": the append hangs";
        ASSERT_EQ(shutDown.wait_for(kLimit), std::future_status::ready) << c.name << ": the shutdown hangs";
        appended.get();
        shutDown.get();
        EXPECT_TRUE(held.shutdownBegan()) << c.name;
        EXPECT_EQ(received.load(), 0) << c.name << ": a message appended into a stopped channel was delivered";
#ifndef _WIN32
        standInWindow(kWindow, nullptr);
#endif
    }
}

}  // namespace
