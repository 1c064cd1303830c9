// The program's one thread watching the armed hang watches, the earliest deadline first.
#include "tests/support/hang_watch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

class Watcher {
public:
    static Watcher& get()
    {
        // Never destroyed: a watch may still be disarmed while the program's statics go.
        static Watcher* watcher = new Watcher;
        return *watcher;
    }

    std::uint64_t arm(std::string account, unsigned limitMs)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const std::uint64_t ticket = ++lastTicket_;
        armed_.push_back({ticket, Clock::now() + std::chrono::milliseconds(limitMs), std::move(account)});
        changed_.notify_one();
        return ticket;
    }

    void retell(std::uint64_t ticket, std::string account)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (Armed& armed : armed_)
            if (armed.ticket == ticket)
                armed.account = std::move(account);
    }

    void disarm(std::uint64_t ticket)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return a.ticket == ticket; }),
                     armed_.end());
    }

private:
    struct Armed {
        std::uint64_t ticket;
        Clock::time_point deadline;
        std::string account;
    };

    Watcher()
    {
        std::thread([this] { watch(); }).detach();
    }

    [[noreturn]] void watch()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            if (armed_.empty()) {
                changed_.wait(hold);
                continue;
            }
            const auto earliest = std::min_element(
                armed_.begin(), armed_.end(), [](const Armed& a, const Armed& b) { return a.deadline < b.deadline; });
            if (Clock::now() < earliest->deadline) {
                changed_.wait_until(hold, earliest->deadline);
                continue;
            }
            std::fprintf(stderr, "HANG: %s\n", earliest->account.c_str());
            std::fflush(stderr);
            endProgramAtOnce(3);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Armed> armed_;
    std::uint64_t lastTicket_ = 0;
};

}  // namespace

HangWatch::HangWatch(std::string account, unsigned limitMs) : ticket_(Watcher::get().arm(std::move(account), limitMs))
{
}

HangWatch::~HangWatch() { Watcher::get().disarm(ticket_); }

void HangWatch::retell(std::string account) { Watcher::get().retell(ticket_, std::move(account)); }

}  // namespace testsupport
