// A joystick driver that stalls on the ids without a joystick, as one does while it looks
// for devices again, stalls neither the host window's thread nor the joysticks that answer;
// and the library still unloads, promptly and completely, while a read is stuck in it.
// Nothing here is timed: a stall is made far longer than what the test does meanwhile, and
// the stand-in's count of absent reads shows that the stall lasted throughout.
#include <string>
#include <vector>

#include "tests/windows/debug_output_recorder.h"
#include "tests/windows/joystick/joystick_test_host.h"

namespace joytest {
namespace {

// Far longer than anything a test does while one read is stuck.
constexpr UINT kLongStallMs = 4000;

// Runs the loop until the stand-in has begun a read of an absent id since `before`: the
// prober probes once a second while the poll runs.
::testing::AssertionResult absentReadBegun(VirtualJoysticks& joysticks, long before)
{
    if (testhost::pumpUntil([&] { return joysticks.absentReads() > before; }, 10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no id without a joystick was read for 10 s while the poll ran";
}

// After the library went: nothing more arrives, the driver answers (a lock it held for an
// ended thread would make this read wait for good), and a library loaded again reports the
// joystick.
void expectQuietAndTheDriverUsable(VirtualJoysticks& joysticks, testhost::RecordingWindow& window,
                                   const std::string& name)
{
    window.clear();
    window.pumpFor(50);
    EXPECT_EQ(window.receivedCount(), 0u) << name << ": a message after the library went";

    const auto read = reinterpret_cast<MMRESULT(WINAPI*)(UINT, JOYINFOEX*)>(
        reinterpret_cast<void*>(GetProcAddress(joysticks.module(), "joyGetPosEx")));
    ASSERT_NE(read, nullptr);
    JOYINFOEX state{};
    state.dwSize = sizeof state;
    state.dwFlags = JOY_RETURNALL;
    EXPECT_EQ(read(0, &state), static_cast<MMRESULT>(JOYERR_NOERROR)) << name;
    testhost::PluginLibrary again(L"Joystick.dll");
    again.useWindow(window.handle());
    ASSERT_EQ(again.onLoad(kAlias), 0) << name;
    Text info;
    EXPECT_EQ(again.dispatchSync(testhost::request(u"joy", u"getInfo", u"", {{u"result", u"info"}}), info), 0) << name;
    EXPECT_NE(testhost::narrow(info).find("<joystick "), std::string::npos) << name << ": " << testhost::narrow(info);
    EXPECT_EQ(again.onUnload(kAlias), 0) << name;
}

class JoystickSlowDriver : public JoystickPluginTest {
protected:
    void TearDown() override
    {
        joysticks.setAbsentDelay(0);
        JoystickPluginTest::TearDown();
    }
};

TEST_F(JoystickSlowDriver, TicksAndAnsweringJoysticksCarryOnWhileAnAbsentReadStalls)
{
    joysticks.plug(0, defaultCaps());
    notify(u"onJoyMove", u"move");
    ASSERT_EQ(sync(u"setPeriod", {{u"milliseconds", u"10"}}), 0);
    ASSERT_EQ(sync(u"start"), 0);
    ticks(1);
    takeEvents();

    joysticks.setAbsentDelay(kLongStallMs);
    const long absentBefore = joysticks.absentReads();
    ASSERT_TRUE(absentReadBegun(joysticks, absentBefore));
    // While that read is stuck in the driver, each change of the joystick that answers is
    // reported by the very next tick, as always.
    for (DWORD step = 1; step <= 5; ++step) {
        const DWORD x = step % 2 == 1 ? 10000 : 50000;
        joysticks.edit(0, [x](JOYINFOEX& s) { s.dwXpos = x; });
        ticks(1);
        EXPECT_EQ(takeEvents(), Events{"move = 0," + std::to_string(x) + ",32767,32767,32767,32767,32767,65535"})
            << "step " << step;
    }
    EXPECT_EQ(joysticks.absentReads(), absentBefore + 1) << "the stalled read ended before the steps did";
}

// The library is freed (without OnUnload, the instance going with the library) while a read
// of an absent id is stuck in the driver: shorter than the unload's bound, so it is waited
// for; and longer than the bound and its grace, so the thread is ended (the teardown, under
// the loader lock, cannot keep the library for it) and that is reported. Either way the
// library goes, nothing arrives afterwards, and the driver (which holds nothing here) and a
// library loaded again still work.
TEST(JoystickFreedWhileTheDriverStalls, UnloadsAndLeavesTheDriverUsable)
{
    VirtualJoysticks& joysticks = VirtualJoysticks::get();
    ASSERT_TRUE(joysticks.available());
    joysticks.unplugAll();
    joysticks.plug(0, defaultCaps());
    testhost::RecordingWindow window;
    testhost::DebugOutputRecorder debugOutput;
    const struct {
        UINT stallMs;
        bool fromWindowThread;
    } cases[] = {{150, true}, {150, false}, {kLongStallMs, true}, {kLongStallMs, false}};
    for (const auto& c : cases) {
        debugOutput.clear();
        const std::string name = std::to_string(c.stallMs) + " ms stall, freed from " +
                                 (c.fromWindowThread ? "the window's thread" : "another thread");
        testhost::HangGuard guard(name, 30000);
        {
            testhost::PluginLibrary plugin(L"Joystick.dll");
            const long absentBeforeStart = joysticks.absentReads();
            ASSERT_TRUE(startPollingForMoves(plugin, window.handle(), u"10")) << name;
            // start has every id read (14 of them absent, and read again a quarter of a
            // second later) by a thread that keeps the library loaded, and the first passes
            // wait for it: it must be done before reads are made slow, or it would be the
            // read that stalls, and keep the library.
            ASSERT_TRUE(testhost::pumpUntil([&] { return joysticks.absentReads() >= absentBeforeStart + 14; })) << name;
            window.pumpFor(100);
            Text pending;
            ASSERT_TRUE(testhost::pumpUntil([&] {
                return plugin.get(L"Plugin_Messages_Pending", pending), pending == u"0";
            })) << name;
            joysticks.setAbsentDelay(c.stallMs);
            ASSERT_TRUE(absentReadBegun(joysticks, joysticks.absentReads())) << name;
            freeFrom(plugin, c.fromWindowThread);
        }
        joysticks.setAbsentDelay(0);
        ASSERT_TRUE(testhost::pumpUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }, 10000))
            << name << ": the library stayed";
        std::vector<std::string> endedReports;
        for (const std::string& line : debugOutput.lines()) {
            if (line.find("were ended where they stood") != std::string::npos)
                endedReports.push_back(line);
        }
        if (c.stallMs == kLongStallMs) {
            ASSERT_EQ(endedReports.size(), 1u) << name;
            EXPECT_NE(endedReports[0].find("1 threads had not left in time"), std::string::npos) << endedReports[0];
            EXPECT_NE(endedReports[0].find("1 of them inside a driver"), std::string::npos) << endedReports[0];
        } else {
            EXPECT_EQ(endedReports.size(), 0u) << name << ": " << endedReports[0];
        }
        expectQuietAndTheDriverUsable(joysticks, window, name);
    }
}

// The host unloads the instance and frees the library while the poll's threads are inside a
// driver that holds a lock of its own meanwhile (a search held by the stand-in until the test
// lets it go, far longer than any bound of the unload). Ended there, a thread would leave
// the driver's lock taken, and every later joystick call in the process would wait for
// good. Instead the library stays loaded for as long as the driver keeps them, goes once it
// lets them go, and the driver and a library loaded again work as before.
TEST(JoystickUnloadedWhileTheDriverHoldsALock, StaysLoadedUntilTheDriverReturnsAndLeavesItUsable)
{
    VirtualJoysticks& joysticks = VirtualJoysticks::get();
    ASSERT_TRUE(joysticks.available());
    joysticks.unplugAll();
    joysticks.plug(0, defaultCaps());
    testhost::RecordingWindow window;
    for (const bool fromWindowThread : {true, false}) {
        const std::string name =
            std::string("unloaded and freed from ") + (fromWindowThread ? "the window's thread" : "another thread");
        testhost::HangGuard guard(name, 60000);
        {
            testhost::PluginLibrary plugin(L"Joystick.dll");
            const long absentBeforeStart = joysticks.absentReads();
            ASSERT_TRUE(startPollingForMoves(plugin, window.handle(), u"10")) << name;
            // start's reading of every id keeps the library loaded itself, so it must be over
            // before the driver holds anyone: the 14 absent ids read, read again a quarter of
            // a second later, and then once more by the prober, a second after the start.
            ASSERT_TRUE(testhost::pumpUntil([&] { return joysticks.absentReads() >= absentBeforeStart + 3 * 14; }))
                << name;
            window.pumpFor(100);
            joysticks.holdSearches(true);
            ASSERT_TRUE(testhost::pumpUntil([&] { return joysticks.searchesInside() == 1; }))
                << name << ": the prober did not enter the driver";
            unloadFrom(plugin, fromWindowThread);
        }
        EXPECT_NE(GetModuleHandleW(L"Joystick.dll"), nullptr)
            << name << ": the library went while its threads were inside the driver";
        window.pumpFor(300);
        EXPECT_NE(GetModuleHandleW(L"Joystick.dll"), nullptr)
            << name << ": the library went before the driver returned";
        EXPECT_EQ(joysticks.searchesInside(), 1) << name;

        joysticks.holdSearches(false);
        ASSERT_TRUE(testhost::pumpUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }, 10000))
            << name << ": the library stayed after the driver returned";
        // The driver's lock is free: its read would wait for good otherwise.
        expectQuietAndTheDriverUsable(joysticks, window, name);
    }
}

}  // namespace
}  // namespace joytest
