// Freeing the library while it is busy: messages queued for a live window, requests in
// flight, and a process that exits with the sender stuck in a send. Whatever the moment,
// the unload neither hangs nor crashes, delivers each queued message once and in order,
// and gives back every thread and handle it took.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel_handle.h"
#include "tests/windows/test_plugin.h"
#include "tests/windows/debug_output_recorder.h"
#include "tests/windows/unload/queued_events.h"
#include "tests/windows/unload/open_handles.h"

namespace testhost {
namespace {

constexpr int kCycles = 200;
constexpr int kQueuedPerCycle = 20;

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
        exports.raiseEvent(L"queued", reinterpret_cast<const wchar_t*>(queuedEventData(cycle, event).c_str()));
}

std::vector<Text> expectedCycle(int cycle)
{
    std::vector<Text> data;
    for (int event = 0; event < kQueuedPerCycle; ++event)
        data.push_back(queuedEventData(cycle, event));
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

WindowHandle windowValue(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(window)); }

// The window belongs to the unloading thread and is not being pumped, so when FreeLibrary
// starts the sender is inside SendMessageA waiting for this very thread. The unload runs
// this thread's window procedure itself, so the window always answers: nothing can time
// out, nothing is given up or ended, however long the window takes over the message being
// sent then (`firstHandlingMs`, longer than the unload allows a window that does not
// answer; the sender then needs only a processor to come back).
void expectUnloadsFromTheWindowsOwnThreadDeliverEveryOne(int cycles, DWORD firstHandlingMs)
{
    RecordingWindow host;
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    warmUp(host.handle());
    const ResourceCounts before = ResourceCounts::now();

    for (int cycle = 0; cycle < cycles; ++cycle) {
        debugOutput.clear();
        host.onMessage = [&](const ReceivedMessage& message) {
            if (firstHandlingMs != 0 && message.fields.size() == 2 && message.fields[1] == queuedEventData(cycle, 0))
                Sleep(firstHandlingMs);
        };
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
        queueCycle(plugin, host.handle(), cycle);
        ASSERT_TRUE(pendingReaches(plugin, kQueuedPerCycle - 1)) << "cycle " << cycle << ": the sender took nothing";
        plugin.free();
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        ASSERT_EQ(dataOf(host.received()), expectedCycle(cycle)) << "cycle " << cycle;
        ASSERT_EQ(debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count, 0u)
            << "cycle " << cycle;
        host.clear();
    }
    host.onMessage = nullptr;
    expectResourcesSettle(before);
}

// Run 1.
TEST(UnloadWithQueuedMessages, FromTheWindowsOwnThreadDeliversEachOnceInOrder)
{
    expectUnloadsFromTheWindowsOwnThreadDeliverEveryOne(kCycles, 0);
}

TEST(UnloadWithQueuedMessages, FromTheWindowsOwnThreadWhileItsHandlerIsSlowGivesNothingUp)
{
    expectUnloadsFromTheWindowsOwnThreadDeliverEveryOne(5, 300);
}

// Run 2. The window's own thread keeps pumping while another thread unloads, so the
// sender and the unloading thread both want to deliver; they must take turns. On a busy
// machine the window's thread may not get to answer within the unload's bounds: what the
// unload gives up on then, it reports, and nothing else may be missing. A message given up
// on may still arrive later, in order, and only from a cycle that reported it.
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
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    warmUp(host.handle());
    const ResourceCounts before = ResourceCounts::now();

    int unloadsThatGaveUp = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        debugOutput.clear();
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
        queueCycle(plugin, host.handle(), cycle);
        // Different moments: none, one or a few messages already on their way.
        Sleep(cycle % 3);
        plugin.free();
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        const std::vector<ReceivedMessage> received = host.window().received();
        host.window().clear();
        for (const ReceivedMessage& message : received)
            ASSERT_TRUE(message.fields.size() == 2 && message.fields[0] == u"queued")
                << "cycle " << cycle << ": not one of the queued events";
        const std::vector<int> arrived = queuedArrivals(received, cycle);
        const std::uint32_t undelivered =
            debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count;
        ASSERT_TRUE(inOrderOnceEach(arrived)) << "cycle " << cycle << ": a message twice or out of order";
        ASSERT_EQ(overlaps.load(), 0) << "cycle " << cycle << ": a message handled inside another's handler";
        ASSERT_GE(arrived.size() + undelivered, static_cast<std::size_t>(kQueuedPerCycle))
            << "cycle " << cycle << ": " << arrived.size() << " of " << kQueuedPerCycle
            << " arrived, and the unload reported " << undelivered << " not delivered or not confirmed";
        // Anything else that arrived is a late message that an earlier cycle gave up on.
        const std::size_t late = received.size() - arrived.size();
        ASSERT_TRUE(late == 0 || (unloadsThatGaveUp > 0 && late <= kQueuedPerCycle))
            << "cycle " << cycle << ": " << late << " messages of no cycle that gave any up";
        if (undelivered != 0)
            ++unloadsThatGaveUp;
    }
    if (unloadsThatGaveUp > 0)
        std::printf("note: %d of %d unloads gave messages up (the window's thread did not answer in time)\n",
                    unloadsThatGaveUp, kCycles);
    // A sender ended inside a send leaves the system's record of its message queue behind:
    // one handle at most for each unload that gave up.
    ResourceCounts allowed = before;
    allowed.handles += static_cast<DWORD>(unloadsThatGaveUp);
    expectResourcesSettle(allowed);
}

// A window that answers every message, but slowly: each takes a while to handle, as in a
// host whose window thread draws a frame between messages. The unload delivers every one,
// however long the queue takes in all, as long as each is answered in time.
TEST(UnloadWithQueuedMessages, ToAWindowThatAnswersSlowlyDeliversEveryOne)
{
    // Far within one send's bound each, yet 20 of them take half a second: a bound on the
    // whole queue of a few hundred milliseconds would drop the last ones.
    constexpr DWORD kHandlingMs = 25;
    PumpingWindow host;
    host.window().onMessage = [](const ReceivedMessage&) { Sleep(kHandlingMs); };
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    for (int cycle = 0; cycle < 5; ++cycle) {
        debugOutput.clear();
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
        queueCycle(plugin, host.handle(), cycle);
        ASSERT_TRUE(freeWithin(plugin, 20000)) << "cycle " << cycle << ": FreeLibrary hung";
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        const std::vector<int> arrived = queuedArrivals(host.window().received(), cycle);
        host.window().clear();
        const std::uint32_t undelivered =
            debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count;
        // Only a machine too busy to let the window's thread answer within a send's bound
        // gives any up, and then it says so.
        EXPECT_TRUE(inOrderOnceEach(arrived)) << "cycle " << cycle;
        EXPECT_GE(arrived.size() + undelivered, static_cast<std::size_t>(kQueuedPerCycle))
            << "cycle " << cycle << ": " << arrived.size() << " arrived, " << undelivered << " reported";
    }
}

// A window whose thread answers nothing while the library is freed (it waits for something
// else): the unload gives up within its bounds, says which message it sent without seeing it
// handled (the first, claimed from the sender) and that it sent nothing more to that thread,
// which could still take the first. Once the thread pumps again, at most that one arrives.
TEST(UnloadWithQueuedMessages, ToAWindowThatDoesNotAnswerGivesUpAndReportsIt)
{
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    for (int cycle = 0; cycle < 3; ++cycle) {
        debugOutput.clear();
        KernelHandle answerAgain(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::atomic<HWND> window{nullptr};
        std::vector<ReceivedMessage> received;
        std::thread deaf([&] {
            RecordingWindow host;
            window.store(host.handle());
            WaitForSingleObject(answerAgain.get(), 30000);
            host.pumpFor(200);
            received = host.received();
        });
        while (window.load() == nullptr)
            Sleep(1);
        {
            PluginLibrary plugin(kTestPluginFile);
            ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
            queueCycle(plugin, window.load(), cycle);
            ASSERT_TRUE(pendingReaches(plugin, kQueuedPerCycle - 1))
                << "cycle " << cycle << ": the sender took nothing";
            EXPECT_TRUE(freeWithin(plugin, 20000)) << "cycle " << cycle << ": FreeLibrary hung";
        }
        const DebugOutputRecorder::Undelivered undelivered = debugOutput.undeliveredAtUnload();
        const DebugOutputRecorder::Undelivered unconfirmed = debugOutput.unconfirmedAtUnload();
        SetEvent(answerAgain.get());
        deaf.join();
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        const std::vector<WindowHandle> theWindow{windowValue(window.load())};
        EXPECT_EQ(unconfirmed.count, 1u) << "cycle " << cycle;
        EXPECT_EQ(unconfirmed.windows, theWindow) << "cycle " << cycle;
        EXPECT_EQ(undelivered.count, static_cast<std::uint32_t>(kQueuedPerCycle - 1)) << "cycle " << cycle;
        EXPECT_EQ(undelivered.windows, theWindow) << "cycle " << cycle;
        const std::vector<int> arrived = queuedArrivals(received, cycle);
        EXPECT_TRUE(inOrderOnceEach(arrived) && (arrived.empty() || arrived.back() < 1))
            << "cycle " << cycle << ": " << arrived.size() << " arrived late";
    }
}

// A window on a thread of its own whose handler of one event takes long and lets sent
// messages in meanwhile (a cross-thread SendMessage, a COM call or a modal loop of the host
// does), while another thread frees the library with more events queued. The unload gives
// that send up before its handler returns, so nothing more of ours may go to the window's
// thread: it would run inside that handler, before the earlier event has ended.
TEST(UnloadWithQueuedMessages, GivenUpOnInASlowHandlerLetsNothingOvertakeIt)
{
    constexpr int kEvents = 5;
    constexpr int kSlowEvent = 1;
    constexpr DWORD kSlowHandlingMs = 350;  // past the unload's bound on one send, 200 + 50 ms
    PumpingWindow host;
    std::atomic<int> handling{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> slowBegun{-1};
    std::atomic<int> cycleNow{0};
    host.window().onMessage = [&](const ReceivedMessage& message) {
        if (handling.fetch_add(1) != 0)
            ++overlaps;
        const DWORD start = GetTickCount();
        const bool slow = message.fields.size() == 2 && message.fields[1] == queuedEventData(cycleNow, kSlowEvent);
        if (slow)
            slowBegun.store(cycleNow);
        do {
            MSG sent;
            PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            if (slow)
                Sleep(1);
        } while (slow && GetTickCount() - start < kSlowHandlingMs);
        handling.fetch_sub(1);
    };
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    for (int cycle = 0; cycle < 3; ++cycle) {
        debugOutput.clear();
        cycleNow.store(cycle);
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded()) << "cycle " << cycle;
        plugin.useWindow(host.handle());
        TestPluginExports exports(plugin);
        for (int event = 0; event < kEvents; ++event)
            exports.raiseEvent(L"queued", reinterpret_cast<const wchar_t*>(queuedEventData(cycle, event).c_str()));
        ASSERT_TRUE(waitUntil([&] { return slowBegun.load() == cycle; })) << "cycle " << cycle;
        ASSERT_TRUE(freeWithin(plugin, 20000)) << "cycle " << cycle << ": FreeLibrary hung";
        ASSERT_TRUE(libraryUnloads(kTestPluginFile)) << "cycle " << cycle;
        ASSERT_TRUE(waitUntil([&] { return handling.load() == 0; })) << "cycle " << cycle;
        Sleep(50);  // anything still on its way to the window arrives now

        const std::vector<ReceivedMessage> received = host.window().received();
        host.window().clear();
        const std::vector<int> arrived = queuedArrivals(received, cycle);
        const std::uint32_t undelivered = debugOutput.undeliveredAtUnload().count;
        const std::uint32_t unconfirmed = debugOutput.unconfirmedAtUnload().count;
        EXPECT_EQ(overlaps.exchange(0), 0) << "cycle " << cycle << ": an event handled inside the slow one's handler";
        EXPECT_TRUE(inOrderOnceEach(arrived)) << "cycle " << cycle;
        EXPECT_EQ(arrived.size() + undelivered, static_cast<std::size_t>(kEvents))
            << "cycle " << cycle << ": " << arrived.size() << " arrived, " << undelivered << " reported not delivered";
        // The slow one arrived; when it was given up on before its handler ended, it says so.
        EXPECT_TRUE(std::find(arrived.begin(), arrived.end(), kSlowEvent) != arrived.end()) << "cycle " << cycle;
        EXPECT_EQ(unconfirmed, undelivered != 0 ? 1u : 0u) << "cycle " << cycle;
    }
}

// The sender woken for a message while the unload begins: it takes the message, and holds
// the queue's lock with it for longer than the unload allows one send. It is not in a send
// yet, so the unload waits for it rather than ending it there, which would leave the lock
// held for the unload's next take of it.
TEST(UnloadWithQueuedMessages, ASenderHoldingTheQueueIsNeverEndedThere)
{
    PumpingWindow host;
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    PluginLibrary plugin(kTestPluginFile);
    ASSERT_TRUE(plugin.loaded());
    plugin.useWindow(host.handle());
    TestPluginExports exports(plugin);
    exports.holdSenderAcrossUnload(600);
    exports.raiseEvent(L"queued", reinterpret_cast<const wchar_t*>(queuedEventData(0, 0).c_str()));
    ASSERT_TRUE(waitUntil([&] { return exports.heldSenders() == 1; }));
    ASSERT_TRUE(freeWithin(plugin, 20000)) << "FreeLibrary hung";
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    EXPECT_EQ(queuedArrivals(host.window().received(), 0), std::vector<int>{0});
    EXPECT_EQ(debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count, 0u);
}

// The host frees the library inside its handler of one of our events after it has replied
// to it (ReplyMessage): that message is answered, and its sender on its way back, however
// late it gets a processor. The unload waits for it instead of taking it for a send that can
// only end once the handler returns, and never ends it; what follows is delivered, in order
// (inside that handler, which let our message go: as any message its own code lets in).
TEST(UnloadWithQueuedMessages, InsideAHandlerThatRepliedWaitsForTheSenderToComeBack)
{
    RecordingWindow host;
    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    KernelHandle holdSatOut(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    PluginLibrary plugin(kTestPluginFile);
    ASSERT_TRUE(plugin.loaded());
    plugin.useWindow(host.handle());
    TestPluginExports exports(plugin);
    exports.holdSenderAfterSend(300, holdSatOut.get());
    bool freed = false;
    std::vector<ReceivedMessage> entered;
    host.onMessage = [&](const ReceivedMessage& message) {
        entered.push_back(message);
        if (freed || message.fields.size() != 2 || message.fields[1] != queuedEventData(0, 0))
            return;
        ReplyMessage(1);
        freed = true;
        plugin.free();
    };
    for (int event = 0; event < 3; ++event)
        exports.raiseEvent(L"queued", reinterpret_cast<const wchar_t*>(queuedEventData(0, event).c_str()));
    ASSERT_TRUE(host.pumpUntil([&] { return freed; }));
    host.onMessage = nullptr;
    EXPECT_EQ(WaitForSingleObject(holdSatOut.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the sender was ended on its way back from a send its window had answered";
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    host.pumpFor(50);
    EXPECT_EQ(queuedArrivals(entered, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(debugOutput.undeliveredAtUnload().count + debugOutput.unconfirmedAtUnload().count, 0u);
}

// A window procedure whose handler of kStartAThread, someone else's message, starts a thread
// and waits (boundedly) for it to run, as an accessibility client's or an input method's
// handler may: under the loader lock that thread could never start.
constexpr UINT kStartAThread = WM_APP + 7;
std::atomic<int> threadsStartedInTime{0};
std::atomic<int> threadsNotStarted{0};

LRESULT CALLBACK startsAThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kStartAThread)
        return DefWindowProcW(window, message, wParam, lParam);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread([started] { SetEvent(started); });
    const bool inTime = WaitForSingleObject(started, 3000) == WAIT_OBJECT_0;
    ++(inTime ? threadsStartedInTime : threadsNotStarted);
    if (inTime) {
        thread.join();
        CloseHandle(started);
    } else {
        thread.detach();  // it may start yet, once the lock is free: the event stays open
    }
    return 0;
}

// A window of the unloading thread gets someone else's message (another thread's
// SendMessage) while the unload waits for a sender stuck on another thread's window. The
// unload lets in no message but ours, so that handler runs once FreeLibrary has returned,
// and its thread starts.
TEST(UnloadWithQueuedMessages, LetsNoOneElsesSentMessageInUnderTheLoaderLock)
{
    threadsStartedInTime = 0;
    threadsNotStarted = 0;
    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"JoyTestStartsAThread";
    windowClass.lpfnWndProc = startsAThread;
    RegisterClassW(&windowClass);
    HWND ownWindow =
        CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(ownWindow, nullptr);

    DebugOutputRecorder debugOutput;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    KernelHandle answerAgain(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<HWND> deafWindow{nullptr};
    std::thread deaf([&] {
        RecordingWindow host;
        deafWindow.store(host.handle());
        WaitForSingleObject(answerAgain.get(), 30000);
        host.pumpFor(100);
    });
    while (deafWindow.load() == nullptr)
        Sleep(1);
    {
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded());
        plugin.useWindow(deafWindow.load());
        TestPluginExports(plugin).raiseEvent(L"queued", L"stuck");
        ASSERT_TRUE(pendingReaches(plugin, 0));
        // Sent while the unload waits for the sender, which it gives up on after 250 ms; from
        // a thread already running, since a thread's start-up waits for the loader lock.
        std::atomic<bool> running{false};
        std::thread someoneElse([&] {
            running.store(true);
            Sleep(50);
            SendMessageW(ownWindow, kStartAThread, 0, 0);
        });
        while (!running.load())
            Sleep(1);
        plugin.free();
        pumpUntil([&] { return threadsStartedInTime + threadsNotStarted == 1; });
        someoneElse.join();
    }
    SetEvent(answerAgain.get());
    deaf.join();
    DestroyWindow(ownWindow);
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    EXPECT_EQ(threadsNotStarted.load(), 0) << "a handler let in under the loader lock could not start a thread";
    EXPECT_EQ(threadsStartedInTime.load(), 1);
}

// The host's handlers run inside FreeLibrary while the unload delivers what is queued, and
// may call the exports there (a result's handler chains the next request, say). Each answers
// its failure code: no worker is started and no reference taken on a module that is going,
// and nothing being torn down is touched. The library then goes, and a fresh copy works.
TEST(UnloadWithQueuedMessages, ExportsCalledInsideTheUnloadAnswerTheirFailureCodes)
{
    struct Answers {
        std::int32_t onLoad = 99, onUnload = 99, get = 99, set = 99, dispatch = 99, dispatchSync = 99;
    } answers;
    RecordingWindow host;
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));
    bool unloading = false;
    bool answered = false;
    {
        PluginLibrary plugin(kTestPluginFile);
        ASSERT_TRUE(plugin.loaded());
        plugin.useWindow(host.handle());
        ASSERT_EQ(plugin.onLoad(L"app"), 0);
        TestPluginExports exports(plugin);
        host.onMessage = [&](const ReceivedMessage&) {
            if (!unloading || answered)
                return;
            answered = true;
            Text text;
            answers.get = plugin.get(L"Plugin_Name", text);
            answers.set = plugin.set(L"Plugin_Window", L"0");
            answers.onLoad = plugin.onLoad(L"other");
            answers.onUnload = plugin.onUnload(L"app");
            answers.dispatch = plugin.dispatch(echoRequest(1));
            Text result;
            answers.dispatchSync = plugin.dispatchSync(echoRequest(2), result);
        };
        // This thread does not pump: the sender stays inside its send of the first until the
        // unload lets it in, and the second is still queued then.
        exports.raiseEvent(L"queued", L"first");
        ASSERT_TRUE(pendingReaches(plugin, 0));
        exports.raiseEvent(L"queued", L"second");
        unloading = true;
        plugin.free();
    }
    host.onMessage = nullptr;
    ASSERT_TRUE(answered) << "no handler ran inside the unload";
    EXPECT_EQ(answers.get, 1);
    EXPECT_EQ(answers.set, 1);
    EXPECT_EQ(answers.onLoad, 1);
    EXPECT_EQ(answers.onUnload, 1);
    EXPECT_EQ(answers.dispatch, -6);
    EXPECT_EQ(answers.dispatchSync, -6);
    ASSERT_TRUE(libraryUnloads(kTestPluginFile));

    PluginLibrary again(kTestPluginFile);
    ASSERT_TRUE(again.loaded());
    ASSERT_EQ(again.onLoad(L"app"), 0);
    Text result;
    EXPECT_EQ(again.dispatchSync(echoRequest(3), result), 0);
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
