// Freeing the library while it is busy: messages queued for a live window, requests in
// flight, and a process that exits with the sender stuck in a send. Whatever the moment,
// the unload neither hangs nor crashes, delivers each queued message once and in order,
// and gives back every thread and handle it took.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel_handle.h"
#include "tests/windows/boundary/test_plugin.h"
#include "tests/windows/unload/open_handles.h"

namespace testhost {
namespace {

constexpr int kCycles = 200;
constexpr int kQueuedPerCycle = 20;

Text eventData(int cycle, int event) { return widen(std::to_string(cycle) + "." + std::to_string(event)); }

std::vector<Text> dataOf(const std::vector<ReceivedMessage>& messages)
{
    std::vector<Text> data;
    for (const ReceivedMessage& message : messages)
        data.push_back(message.fields.size() == 2 ? message.fields[1] : u"<not an event>");
    return data;
}

// Makes `window` the host window and queues one cycle's events, numbered.
void queueCycle(PluginLibrary& plugin, HWND window, int cycle)
{
    plugin.useWindow(window);
    TestPluginExports exports(plugin);
    for (int event = 0; event < kQueuedPerCycle; ++event)
        exports.raiseEvent(L"queued", reinterpret_cast<const wchar_t*>(eventData(cycle, event).c_str()));
}

std::vector<Text> expectedCycle(int cycle)
{
    std::vector<Text> data;
    for (int event = 0; event < kQueuedPerCycle; ++event)
        data.push_back(eventData(cycle, event));
    return data;
}

// FreeLibrary on a thread of its own, so that a hang fails the test instead of stopping it.
bool freeWithin(PluginLibrary& plugin, DWORD timeoutMs)
{
    KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread unloader([&plugin, done = done.get()] {
        plugin.free();
        SetEvent(done);
    });
    if (WaitForSingleObject(done.get(), timeoutMs) != WAIT_OBJECT_0) {
        // Stuck for good under the loader lock, and it may still signal: the test has
        // failed, and the event stays open for it.
        unloader.detach();
        done.release();
        return false;
    }
    unloader.join();
    return true;
}

Text echoRequest(int number)
{
    return request(u"app", u"echo", u"done", {{u"text", widen(std::to_string(number))}, {u"result", u"r"}});
}

// One complete and quiet round before counting, so that what the first load, request and
// unloading thread set up for good in the process (system libraries, per-thread state of
// the system) is not taken for a leak.
void warmUp(HWND window)
{
    PluginLibrary plugin(kTestPluginFile);
    plugin.useWindow(window);
    plugin.onLoad(L"app");
    Text result;
    plugin.dispatchSync(echoRequest(0), result);
    freeWithin(plugin, 20000);
    libraryUnloads(kTestPluginFile);
}

void expectResourcesSettle(const ResourceCounts& before)
{
    const bool settled = resourcesSettle(before);
    const ResourceCounts after = ResourceCounts::now();
    EXPECT_TRUE(settled) << "threads " << before.threads << " -> " << after.threads << ", handles " << before.handles
                         << " -> " << after.handles;
}

// Run 1. The window belongs to the unloading thread and is not being pumped, so when
// FreeLibrary starts the sender is inside SendMessageA waiting for this very thread.
TEST(UnloadWithQueuedMessages, FromTheWindowsOwnThreadDeliversEachOnceInOrder)
{
    RecordingWindow host;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    warmUp(host.handle());
    const ResourceCounts before = ResourceCounts::now();

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
        queueCycle(plugin, host.handle(), cycle);
        ASSERT_TRUE(pendingReaches(plugin, kQueuedPerCycle - 1)) << "cycle " << cycle << ": the sender took nothing";
        plugin.free();
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        ASSERT_EQ(dataOf(host.received()), expectedCycle(cycle)) << "cycle " << cycle;
        host.clear();
    }
    expectResourcesSettle(before);
}

// Run 2. The window's own thread keeps pumping while another thread unloads, so the
// sender and the unloading thread both want to deliver; they must take turns.
TEST(UnloadWithQueuedMessages, FromAnotherThreadWhileTheWindowPumpsNeverDuplicatesOrReorders)
{
    PumpingWindow host;
    std::atomic<int> handling{0};
    std::atomic<int> overlaps{0};
    host.window().onMessage = [&](const ReceivedMessage&) {
        if (handling.fetch_add(1) != 0)
            ++overlaps;
        // Lets a message that another thread sends meanwhile in, so two senders would show.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        handling.fetch_sub(1);
    };
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    warmUp(host.handle());
    const ResourceCounts before = ResourceCounts::now();

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
        queueCycle(plugin, host.handle(), cycle);
        // Different moments: none, one or a few messages already on their way.
        Sleep(cycle % 3);
        plugin.free();
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        ASSERT_EQ(dataOf(host.window().received()), expectedCycle(cycle)) << "cycle " << cycle;
        host.window().clear();
    }
    EXPECT_EQ(overlaps.load(), 0);
    expectResourcesSettle(before);
}

// What the library's workers are doing when FreeLibrary comes.
enum class Moment {
    JustCreated,     // dispatched right before: created, maybe not yet running
    Finishing,       // dispatched a little before: running, finishing or gone
    BlockedForGood,  // a handler that does not return: it keeps the library loaded
};

std::string momentName(const ::testing::TestParamInfo<Moment>& info)
{
    switch (info.param) {
    case Moment::JustCreated: return "JustCreated";
    case Moment::Finishing: return "Finishing";
    case Moment::BlockedForGood: return "BlockedForGood";
    }
    return "Unknown";
}

class UnloadWithRequestsInFlight : public ::testing::TestWithParam<Moment> {};

TEST_P(UnloadWithRequestsInFlight, NeitherHangsNorLeaks)
{
    constexpr int kRounds = 20;
    PumpingWindow host;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    warmUp(host.handle());
    // Round -1 is not counted: it lets the system set up what it keeps for the process
    // after a first unload that meets a worker at this moment.
    ResourceCounts before;
    for (int round = -1; round < kRounds; ++round) {
        if (round == 0)
            before = ResourceCounts::now();
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "round " << round;
        TestPluginExports exports(plugin);
        plugin.useWindow(host.handle());
        ASSERT_EQ(plugin.onLoad(L"app"), 0) << "round " << round;
        if (GetParam() == Moment::BlockedForGood) {
            EXPECT_EQ(plugin.dispatch(request(u"app", u"block", u"done", {{u"result", u"r"}})), 0);
            while (exports.blockedCount() == 0)
                Sleep(1);
        } else {
            for (int request = 0; request < 3; ++request)
                EXPECT_EQ(plugin.dispatch(echoRequest(request)), 0) << "round " << round;
            if (GetParam() == Moment::Finishing)
                Sleep(1 + round % 5);
        }
        ASSERT_TRUE(freeWithin(plugin, 20000)) << "round " << round << ": FreeLibrary hung";
        if (GetParam() == Moment::BlockedForGood) {
            // Nothing may unmap the library under a handler that still runs, and nothing may
            // end that thread: the library stays until the handler returns, then goes.
            Sleep(static_cast<DWORD>(round + 1) % 3);
            HMODULE still = GetModuleHandleW(kTestPluginFile);
            ASSERT_NE(still, nullptr) << "round " << round << ": unloaded under a running handler";
            auto release =
                reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(still, "TestReleaseBlocked")));
            ASSERT_NE(release, nullptr);
            release();
        }
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "round " << round;
    }
    // Under Wine the process gains one handle once, in a round that varies with timing
    // (measured over 80 rounds: it never grows). A leak of ours would grow with every round.
    constexpr DWORD kOneTimeSystemHandles = 1;
    ResourceCounts allowed = before;
    allowed.handles += kOneTimeSystemHandles;
    expectResourcesSettle(allowed);
}

INSTANTIATE_TEST_SUITE_P(Moments, UnloadWithRequestsInFlight,
                         ::testing::Values(Moment::JustCreated, Moment::Finishing, Moment::BlockedForGood), momentName);

// What the library is busy with when its process exits; see exit_with_queue.cpp.
class ProcessExit : public ::testing::TestWithParam<const char*> {};

TEST_P(ProcessExit, EndsPromptlyWithItsExitCode)
{
    constexpr int kRuns = 5;
    const std::wstring program = programFolder() + L"exit_with_queue.exe";
    for (int run = 0; run < kRuns; ++run) {
        const std::string mode = GetParam();
        std::wstring commandLine = L"\"" + program + L"\" " + std::wstring(mode.begin(), mode.end());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process))
            << "cannot start " << narrow(Text(program.begin(), program.end())) << ": " << GetLastError();
        const KernelHandle thread(process.hThread);
        const KernelHandle child(process.hProcess);

        // At process exit the library may wait for nothing, so a process that sits out any
        // time-out of the library's own has waited for a thread that is already gone. 5 s
        // leaves ample room for starting a process under Wine.
        const bool ended = WaitForSingleObject(child.get(), 5000) == WAIT_OBJECT_0;
        DWORD exitCode = STILL_ACTIVE;
        GetExitCodeProcess(child.get(), &exitCode);
        if (!ended)
            TerminateProcess(child.get(), 99);
        EXPECT_TRUE(ended) << mode << ", run " << run << ": the process did not end within 5 s";
        EXPECT_EQ(exitCode, 0u) << mode << ", run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Busy, ProcessExit, ::testing::Values("queued", "requests", "freed", "blocked"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace testhost
