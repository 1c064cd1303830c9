// Many host threads dispatching at once while another reads the live properties: every
// call answers its own code and results, every asynchronous reply arrives exactly once,
// and when it is over no worker, thread or handle is left behind.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "tests/windows/dispatch/plugin_fixture.h"

namespace dispatchtest {
namespace {

using testhost::narrow;
using testhost::widen;

// Each thread creation costs about 4 ms under Wine: 8 x (500 + 500) runs in about a
// minute there, and in well under a second on Windows. The 32-bit build runs here under
// emulation, several times slower: 8 x (200 + 200).
constexpr int kHostThreads = 8;
constexpr int kCallsOfEachKind = sizeof(void*) == 4 ? 200 : 500;
// The host threads hold back while the process has more threads than this. Under 32-bit
// Wine, run under qemu here, a thread that has ended stays in the process for a while,
// holding its stacks (about 3 MB of the 2 GB address space): threads that only start and
// end, 8 x 500 of them with no code of ours, reach 650 at once and half of their creations
// fail for want of memory. Ended workers pile up the same way; a 64-bit run peaks near 260.
// How many requests a process holds at once is the case after this one.
constexpr DWORD kMostThreadsAlive = 350;
// Requests held in their handlers at once: more than a 32-bit process under Wine could
// start when each thread reserved the 2 MB of stack this executable asks for (about 490
// threads), well within what it holds when the library reserves what it needs.
constexpr int kRequestsHeldAtOnce = 550;

// Failures seen on the host threads, reported on the test's thread. Only the first few
// are kept: one fault tends to repeat thousands of times.
class FailureLog {
public:
    void add(std::string failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++count_ <= 10)
            first_.push_back(std::move(failure));
    }
    int count() const { return count_; }
    std::string first() const
    {
        std::string text;
        for (const std::string& failure : first_)
            text += failure + "\n";
        return text;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> first_;
    int count_ = 0;
};

// Status and text of a live count agree, and the count is not negative.
void checkCount(TestPlugin& plugin, const wchar_t* key, FailureLog& log)
{
    Text text;
    const std::int32_t status = plugin.get(key, text);
    if (status < 0 || text != widen(std::to_string(status)))
        log.add(narrow(reinterpret_cast<const char16_t*>(key)) + " read " + std::to_string(status) + " as " +
                narrow(text));
}

void checkManifest(TestPlugin& plugin, FailureLog& log)
{
    Text text;
    const std::int32_t status = plugin.get(L"Plugin_Manifest", text);
    const Text head = u"<Vantoro>\n";
    const Text tail = u"</Vantoro>\n";
    if (status != 0 || text.compare(0, head.size(), head) != 0 || text.size() < tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        log.add("Plugin_Manifest read with status " + std::to_string(status));
}

class DispatchStress : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        plugin.useWindow(window.handle());
    }

    testhost::PumpingWindow window;
};

TEST_F(DispatchStress, ConcurrentCallsAnswerOnceAndLeaveNothingBehind)
{
    // Warm up, so that the baseline holds what the first calls create for good (the
    // sender's first send, COM's per-thread state and the like).
    Text warmResult;
    ASSERT_EQ(plugin.dispatchSync(echo(u"warm"), warmResult), 0);
    ASSERT_EQ(plugin.dispatch(echo(u"warm", u"warm-up", u"")), 0);
    ASSERT_TRUE(window.waitForCount(1));
    ASSERT_TRUE(waitUntil([&] { return plugin.commandsPending() == 0; }));
    const DWORD threadsBefore = testhost::processThreadCount();
    const DWORD handlesBefore = testhost::processHandleCount();

    FailureLog failures;
    std::atomic<bool> hostsDone{false};
    std::atomic<int> propertyReads{0};
    std::thread reader([&] {
        while (!hostsDone.load()) {
            checkCount(plugin, L"Plugin_Commands_Pending", failures);
            checkCount(plugin, L"Plugin_Messages_Pending", failures);
            checkManifest(plugin, failures);
            ++propertyReads;
        }
    });

    std::vector<std::thread> hosts;
    for (int host = 0; host < kHostThreads; ++host) {
        hosts.emplace_back([&, host] {
            for (int call = 0; call < kCallsOfEachKind; ++call) {
                const Text name = widen("t" + std::to_string(host) + "-" + std::to_string(call));
                // Counting the process's threads asks the wineserver for every thread it
                // serves: every few calls is enough, and keeps a busy machine's runs short.
                while (call % 8 == 0 && testhost::processThreadCount() > kMostThreadsAlive)
                    Sleep(5);
                Text result;
                const std::int32_t syncCode = plugin.dispatchSync(echo(name), result);
                if (syncCode != 0 || result != testhost::encodeFields({u"v", name}))
                    failures.add("DispatchSync " + narrow(name) + " gave " + std::to_string(syncCode) + " and " +
                                 narrow(result));
                // No OUT argument: the reply is the only message of the request.
                const std::int32_t asyncCode = plugin.dispatch(echo(name, name, u""));
                if (asyncCode != 0)
                    failures.add("Dispatch " + narrow(name) + " gave " + std::to_string(asyncCode));
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    hostsDone = true;
    reader.join();

    EXPECT_EQ(failures.count(), 0) << failures.first();
    EXPECT_GT(propertyReads.load(), 0);

    const std::size_t replies = static_cast<std::size_t>(kHostThreads) * kCallsOfEachKind;
    EXPECT_TRUE(window.waitForCount(1 + replies, 120000)) << "replies lost";
    EXPECT_TRUE(waitUntil([&] { return plugin.commandsPending() == 0; })) << "workers still registered";
    Text messagesPending;
    EXPECT_TRUE(waitUntil([&] { return plugin.get(L"Plugin_Messages_Pending", messagesPending) == 0; }));
    // Under Wine a burst of hundreds of threads at once may leave the process one event
    // handle more (seen in some runs, whatever the threads run). A leak of ours would grow
    // with the thousands of calls made here.
    constexpr DWORD kOneTimeSystemHandles = 1;
    EXPECT_TRUE(testhost::countsSettle(threadsBefore, handlesBefore + kOneTimeSystemHandles, 10000))
        << "threads " << threadsBefore << " -> " << testhost::processThreadCount() << ", handles " << handlesBefore
        << " -> " << testhost::processHandleCount();

    std::map<Text, int> arrivals;
    for (const testhost::ReceivedMessage& message : window.window().received()) {
        if (message.fields.size() != 2 || message.fields[0] == u"warm-up")
            continue;
        ++arrivals[message.fields[0]];
        EXPECT_EQ(message.fields[1], u"0") << narrow(message.fields[0]);
    }
    EXPECT_EQ(arrivals.size(), replies) << "replies lost";
    for (const auto& [name, count] : arrivals)
        EXPECT_EQ(count, 1) << narrow(name) << " arrived " << count << " times";
}

// Hundreds of requests in their handlers at once, in a 32-bit host as in a 64-bit one: the
// library's threads reserve the stack they need, not what the host's executable asks for
// its own threads, so the address space does not run out.
TEST_F(DispatchStress, HundredsOfRequestsHeldAtOnceEachGetAThread)
{
    int refused = 0;
    for (int request = 0; request < kRequestsHeldAtOnce; ++request) {
        if (plugin.dispatch(command(u"block", u"r", {{u"result", u"v"}})) != 0)
            ++refused;
    }
    EXPECT_EQ(refused, 0) << "of " << kRequestsHeldAtOnce << " requests";
    EXPECT_TRUE(waitUntil([&] { return plugin.blockedCount() == kRequestsHeldAtOnce - refused; }, 60000))
        << plugin.blockedCount() << " handlers waiting";
    plugin.releaseBlocked();
    EXPECT_TRUE(window.waitForCount(static_cast<std::size_t>(kRequestsHeldAtOnce - refused), 60000)) << "replies lost";
    EXPECT_TRUE(waitUntil([&] { return plugin.commandsPending() == 0; }, 60000)) << "workers still registered";
}

}  // namespace
}  // namespace dispatchtest
