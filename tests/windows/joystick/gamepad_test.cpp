// Gamepads end to end: the shipping DLL with the stand-in XInput (pads plugged, pressed and
// pulled by the test, each mirrored into a winmm joystick shaped as Windows shows an Xbox 360
// pad) and the stand-in winmm. Which joystick a pad is paired with, as getInfo names it; its
// triggers through the poll; setRumble's answers; and what stops the motors, each motor change
// read back from the stand-in. The cases without XInput and with Wine's own run in CTest
// entries of their own (JOY_XINPUT), as Wine chooses the DLLs per process tree.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/windows/child_process.h"
#include "tests/windows/joystick/joystick_test_host.h"
#include "tools/joyhost/virtual_pads.h"

namespace joytest {
namespace {

// The XInput a process finds, as scripts/wine-env chose it: standin, wine or none.
std::string xinputChoice()
{
    const char* choice = std::getenv("JOY_XINPUT");
    return choice != nullptr ? choice : "standin";
}

// As Windows lists an Xbox 360 pad among the joysticks.
JOYCAPSA padTwinCaps()
{
    JOYCAPSA caps = defaultCaps();  // an Xbox 360 pad's ids
    lstrcpynA(caps.szPname, "Controller (XBOX 360 For Windows)", sizeof caps.szPname);
    caps.wNumButtons = caps.wMaxButtons = 10;
    caps.wNumAxes = caps.wMaxAxes = 5;
    caps.wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
    return caps;
}

// A joystick that is nothing like a pad.
JOYCAPSA stickCaps()
{
    JOYCAPSA caps = defaultCaps();
    caps.wMid = 0x046D;
    caps.wPid = 0xC215;
    caps.wNumButtons = caps.wMaxButtons = 4;
    return caps;
}

// The shared Z axis as Windows reads the two triggers: centred with both released or both
// pulled alike.
DWORD sharedZ(BYTE left, BYTE right) { return 32767 + ((left - right) * 32767 + (left >= right ? 127 : -127)) / 255; }

DWORD padHat(WORD buttons)
{
    const bool up = buttons & XINPUT_GAMEPAD_DPAD_UP, down = buttons & XINPUT_GAMEPAD_DPAD_DOWN;
    const bool left = buttons & XINPUT_GAMEPAD_DPAD_LEFT, right = buttons & XINPUT_GAMEPAD_DPAD_RIGHT;
    if (up && !down)
        return right ? 4500 : left ? 31500 : 0;
    if (down && !up)
        return right ? 13500 : left ? 22500 : 18000;
    return right && !left ? 9000 : left && !right ? 27000 : JOY_POVCENTERED;
}

DWORD padButtonWord(WORD buttons)
{
    static const WORD kInWindowsOrder[] = {XINPUT_GAMEPAD_A,
                                           XINPUT_GAMEPAD_B,
                                           XINPUT_GAMEPAD_X,
                                           XINPUT_GAMEPAD_Y,
                                           XINPUT_GAMEPAD_LEFT_SHOULDER,
                                           XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                           XINPUT_GAMEPAD_BACK,
                                           XINPUT_GAMEPAD_START,
                                           XINPUT_GAMEPAD_LEFT_THUMB,
                                           XINPUT_GAMEPAD_RIGHT_THUMB};
    DWORD word = 0;
    for (int i = 0; i < 10; ++i)
        word |= (buttons & kInWindowsOrder[i]) != 0 ? 1u << i : 0;
    return word;
}

// The pads as a test plugs and handles them.
class GamepadTest : public JoystickPluginTest {
protected:
    void SetUp() override
    {
        if (xinputChoice() != "standin")
            GTEST_SKIP() << "needs the stand-in XInput (JOY_XINPUT=standin)";
        JoystickPluginTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pads.available()) << "the system folder's xinput1_4.dll is not the stand-in";
        pads.unplugAll();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        JoystickPluginTest::TearDown();
        pads.unplugAll();
    }

    // A pad in `slot`, and its twin among the joysticks as joystick `id`.
    void plugPad(DWORD slot, UINT id)
    {
        ASSERT_TRUE(pads.plug(slot)) << "slot " << slot;
        joysticks.plug(id, padTwinCaps());
        setPad(slot, id, 0);
    }
    void unplugPad(DWORD slot, UINT id)
    {
        EXPECT_TRUE(pads.unplug(slot)) << "slot " << slot;
        joysticks.unplug(id);
    }
    // The pad's buttons and triggers, and the same on its twin.
    void setPad(DWORD slot, UINT id, WORD buttons, BYTE left = 0, BYTE right = 0)
    {
        XINPUT_GAMEPAD gamepad{};
        gamepad.wButtons = buttons;
        gamepad.bLeftTrigger = left;
        gamepad.bRightTrigger = right;
        ASSERT_TRUE(pads.setGamepad(slot, gamepad)) << "slot " << slot;
        joysticks.edit(id, [&](JOYINFOEX& state) {
            state.dwXpos = state.dwUpos = 32768;
            state.dwYpos = state.dwRpos = 32767;
            state.dwZpos = sharedZ(left, right);
            state.dwButtons = padButtonWord(buttons);
            state.dwPOV = padHat(buttons);
        });
    }
    // The slot getInfo names for joystick `id`: "" when it names none, "<not listed>" when the
    // joystick is not in the report.
    std::string slotOf(UINT id)
    {
        std::vector<Text> fields;
        EXPECT_EQ(sync(u"getInfo", {{u"result", u"info"}}, &fields), 0);
        const Text report = fields.size() == 2 ? fields[1] : Text();
        const std::size_t element = report.find(testhost::widen("<joystick id='" + std::to_string(id) + "' "));
        if (element == Text::npos)
            return "<not listed>";
        const std::string line = testhost::narrow(report.substr(element, report.find(u'\n', element) - element));
        const std::size_t slot = line.find(" xinput='");
        if (slot == std::string::npos)
            return line.substr(line.size() - 4) == "' />" ? "" : "<malformed: " + line + ">";
        return line.substr(slot + 9, line.find('\'', slot + 9) - slot - 9);
    }
    std::int32_t rumble(const Text& id, const Text& strong, const Text& weak, const Text& milliseconds = u"")
    {
        Arguments arguments{{u"id", id}, {u"strong", strong}, {u"weak", weak}};
        if (!milliseconds.empty())
            arguments.emplace_back(u"milliseconds", milliseconds);
        return sync(u"setRumble", arguments);
    }
    // Every motor change the stand-in recorded since the last call, as "slot:strong,weak".
    std::vector<std::string> motorChanges()
    {
        std::vector<std::string> changes;
        VirtualPads::MotorChange change;
        while (pads.takeMotorChange(change))
            changes.push_back(std::to_string(change.slot) + ":" + std::to_string(change.strong) + "," +
                              std::to_string(change.weak));
        return changes;
    }
    // Pumps until the stand-in has recorded `count` more motor changes (at most 5 s); returns
    // them all.
    std::vector<std::string> motorChangesAfterPumping(std::size_t count)
    {
        std::vector<std::string> changes;
        window.pumpUntil(
            [&] {
                for (const std::string& change : motorChanges())
                    changes.push_back(change);
                return changes.size() >= count;
            },
            5000);
        return changes;
    }
    // Starts the poll with the targets of the triggers, any button and the disconnection, and
    // lets its first pass (which pairs) and one more run.
    void startPolling()
    {
        notify(u"onJoyTriggers", u"triggers");
        notify(u"onJoyAnyButton", u"any");
        notify(u"onJoyDisconnect", u"gone");
        ASSERT_EQ(sync(u"start"), 0);
        ticks(2);
        takeEvents();
    }

    VirtualPads pads;
};

// ---- Pairing, as getInfo names it ----------------------------------------------------------

TEST_F(GamepadTest, OnePadIsPairedWithItsTwin)
{
    plugPad(0, 0);
    EXPECT_EQ(slotOf(0), "0");
}

TEST_F(GamepadTest, APadAndAStickOnlyThePadsTwinIsPaired)
{
    joysticks.plug(0, stickCaps());
    plugPad(2, 1);
    EXPECT_EQ(slotOf(0), "");
    EXPECT_EQ(slotOf(1), "2");
}

TEST_F(GamepadTest, TwoPadsAreToldApartByAHeldButtonEachInTurn)
{
    plugPad(0, 1);
    plugPad(1, 0);
    EXPECT_EQ(slotOf(0), "");
    EXPECT_EQ(slotOf(1), "");
    setPad(1, 0, XINPUT_GAMEPAD_A);
    EXPECT_EQ(slotOf(0), "1");
    EXPECT_EQ(slotOf(1), "");
    setPad(1, 0, 0);
    setPad(0, 1, XINPUT_GAMEPAD_DPAD_LEFT);
    EXPECT_EQ(slotOf(1), "0");
    EXPECT_EQ(slotOf(0), "") << "without the poll, each getInfo decides from what it sees alone";
}

TEST_F(GamepadTest, WhileThePollRunsTwoPadsPairedInTurnStayPaired)
{
    plugPad(0, 1);
    plugPad(1, 0);
    startPolling();
    setPad(1, 0, XINPUT_GAMEPAD_A);
    ticks(1);
    setPad(1, 0, 0);
    setPad(0, 1, XINPUT_GAMEPAD_DPAD_LEFT);
    ticks(1);
    setPad(0, 1, 0);
    ticks(1);
    EXPECT_EQ(slotOf(0), "1");
    EXPECT_EQ(slotOf(1), "0");
}

TEST_F(GamepadTest, TwoPadsNeverToldApartStayUnpaired)
{
    plugPad(0, 0);
    plugPad(1, 1);
    setPad(0, 0, XINPUT_GAMEPAD_B);
    setPad(1, 1, XINPUT_GAMEPAD_B);
    EXPECT_EQ(slotOf(0), "");
    EXPECT_EQ(slotOf(1), "");
    EXPECT_EQ(rumble(u"0", u"100", u"100"), 7);
}

TEST_F(GamepadTest, APadThatComesBackInAnotherSlotIsPairedThere)
{
    plugPad(0, 0);
    ASSERT_EQ(slotOf(0), "0");
    unplugPad(0, 0);
    EXPECT_EQ(slotOf(0), "<not listed>");
    plugPad(3, 0);
    // The empty slots are asked once a second at most.
    std::string slot;
    window.pumpUntil([&] { return (slot = slotOf(0)) == "3"; }, 5000);
    EXPECT_EQ(slot, "3");
}

TEST_F(GamepadTest, APadThatComesBackInAnotherSlotWhileThePollRunsIsPairedThere)
{
    plugPad(1, 0);
    startPolling();
    ASSERT_EQ(slotOf(0), "1");
    unplugPad(1, 0);
    window.pumpFor(600);
    EXPECT_EQ(takeEvents(), Events{"gone = 0"});
    plugPad(2, 0);
    setPad(2, 0, 0, 255, 0);
    std::string slot;
    window.pumpUntil([&] { return (slot = slotOf(0)) == "2"; }, 5000);
    EXPECT_EQ(slot, "2");
    ticks(1);
    EXPECT_EQ(takeEvents(), Events{"triggers = 0,65535,0"});
}

// ---- Triggers --------------------------------------------------------------------------------

TEST_F(GamepadTest, TriggersEachAloneAndTogetherWhereTheSharedAxisReadsCentred)
{
    plugPad(0, 0);
    notify(u"onJoyMove", u"move");
    startPolling();
    const auto move = [](DWORD z) { return "move = 0,32768,32767," + std::to_string(z) + ",32767,32768,32767,65535"; };
    const struct {
        BYTE left;
        BYTE right;
        Events expected;
    } steps[] = {
        {200, 0, {"triggers = 0,51400,0", move(sharedZ(200, 0))}},
        {0, 0, {"triggers = 0,0,0", move(32767)}},
        {0, 255, {"triggers = 0,0,65535", move(0)}},
        {255, 255, {"triggers = 0,65535,65535", move(32767)}},
        {128, 128, {"triggers = 0,32896,32896"}},
        {128, 128, {}},
    };
    for (const auto& step : steps) {
        setPad(0, 0, 0, step.left, step.right);
        ticks(1);
        EXPECT_EQ(takeEvents(), step.expected) << int(step.left) << "," << int(step.right);
    }
}

TEST_F(GamepadTest, ATriggerHeldAtUnplugIsReleasedBeforeTheButtonsAndTheDisconnection)
{
    plugPad(0, 0);
    startPolling();
    setPad(0, 0, XINPUT_GAMEPAD_A, 0, 90);
    ticks(1);
    EXPECT_EQ(takeEvents(), (Events{"triggers = 0,0,23130", "any = 0,0,1"}));
    unplugPad(0, 0);
    window.pumpFor(600);
    EXPECT_EQ(takeEvents(), (Events{"triggers = 0,0,0", "any = 0,0,0", "gone = 0"}));
}

// ---- setRumble ---------------------------------------------------------------------------------

TEST_F(GamepadTest, SetRumbleAnswersEachOfItsCodes)
{
    plugPad(1, 0);
    joysticks.plug(2, stickCaps());
    const struct {
        const char* label;
        Text id, strong, weak, milliseconds;
        std::int32_t code;
    } cases[] = {
        {"an id never polled", u"15", u"1", u"1", u"", 6},
        {"an id without a joystick", u"4", u"1", u"1", u"", 6},
        {"a stick", u"2", u"1", u"1", u"", 7},
        {"strong out of range", u"0", u"65536", u"0", u"", 8},
        {"weak out of range", u"0", u"0", u"-1", u"", 8},
        {"no time", u"0", u"1", u"1", u"0", 8},
        {"beyond the cap", u"0", u"1", u"1", u"10001", 8},
        {"the pad, for the default time", u"0", u"1", u"1", u"", 0},
        {"a stop", u"0", u"0", u"0", u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rumble(c.id, c.strong, c.weak, c.milliseconds), c.code) << c.label;
}

TEST_F(GamepadTest, ARumbleRunsAtOnceAndStopsWhenItsTimeIsUpWithoutAPoll)
{
    plugPad(0, 0);
    const DWORD asked = GetTickCount();
    ASSERT_EQ(rumble(u"0", u"40000", u"1000", u"150"), 0);
    EXPECT_EQ(motorChanges(), std::vector<std::string>{"0:40000,1000"}) << "running when setRumble answered";
    EXPECT_EQ(motorChangesAfterPumping(1), std::vector<std::string>{"0:0,0"});
    EXPECT_GE(GetTickCount() - asked, 140u);
}

TEST_F(GamepadTest, ANewRumbleReplacesTheRunningOne)
{
    plugPad(0, 0);
    ASSERT_EQ(rumble(u"0", u"10000", u"10000", u"10000"), 0);
    const DWORD replaced = GetTickCount();
    ASSERT_EQ(rumble(u"0", u"65535", u"0", u"100"), 0);
    EXPECT_EQ(motorChangesAfterPumping(3), (std::vector<std::string>{"0:10000,10000", "0:65535,0", "0:0,0"}));
    EXPECT_LT(GetTickCount() - replaced, 5000u);
}

TEST_F(GamepadTest, StopAndOnUnloadStopTheMotorsBeforeTheyReturn)
{
    const struct {
        const char* label;
        std::function<void()> end;
    } cases[] = {
        {"stop", [this] { EXPECT_EQ(sync(u"stop"), 0); }},
        {"OnUnload", [this] { EXPECT_EQ(unload(), 0); }},
        {"OnUnload from another thread while the window's pumps",
         [this] {
             std::atomic<bool> done{false};
             std::thread other([&] {
                 EXPECT_EQ(unload(), 0);
                 done.store(true);
             });
             window.pumpUntil([&] { return done.load(); });
             other.join();
         }},
    };
    plugPad(0, 0);
    for (const auto& c : cases) {
        unload();
        ASSERT_EQ(load(), 0) << c.label;
        ASSERT_EQ(rumble(u"0", u"30000", u"20000", u"10000"), 0) << c.label;
        motorChanges();
        c.end();
        EXPECT_EQ(motorChanges(), std::vector<std::string>{"0:0,0"}) << c.label;
    }
}

// The host frees the library without OnUnload, from the window's thread or from another while
// this one pumps: the teardown stops the motors as the library goes (on the host's thread, or
// on the last worker's, as it leaves).
TEST(GamepadFreedWithoutOnUnload, TheMotorsStopAsTheLibraryGoes)
{
    if (xinputChoice() != "standin")
        GTEST_SKIP() << "needs the stand-in XInput (JOY_XINPUT=standin)";
    VirtualPads pads;
    ASSERT_TRUE(pads.available());
    VirtualJoysticks& joysticks = VirtualJoysticks::get();
    joysticks.unplugAll();
    pads.unplugAll();
    ASSERT_TRUE(pads.plug(0));
    joysticks.plug(0, padTwinCaps());
    testhost::RecordingWindow window;
    for (const bool fromWindowThread : {true, false}) {
        testhost::PluginLibrary plugin(L"Joystick.dll");
        plugin.useWindow(window.handle());
        ASSERT_EQ(plugin.onLoad(kAlias), 0);
        Text result;
        ASSERT_EQ(plugin.dispatchSync(testhost::request(u"joy", u"setRumble", u"",
                                                        {{u"id", u"0"}, {u"strong", u"500"}, {u"weak", u"600"}}),
                                      result),
                  0);
        WORD strong = 0, weak = 0;
        ASSERT_TRUE(pads.motorSpeeds(0, strong, weak));
        ASSERT_EQ(strong, 500);
        freeFrom(plugin, fromWindowThread);
        ASSERT_TRUE(testhost::pumpUntil([] { return GetModuleHandleW(L"Joystick.dll") == nullptr; }, 10000));
        ASSERT_TRUE(pads.motorSpeeds(0, strong, weak));
        EXPECT_EQ(strong + weak, 0) << (fromWindowThread ? "from the window's thread" : "from another thread");
    }
    joysticks.unplugAll();
    pads.unplugAll();
}

TEST_F(GamepadTest, UnpluggingThePadsJoystickStopsItsMotorsThoughThePadStays)
{
    plugPad(0, 0);
    startPolling();
    ASSERT_EQ(rumble(u"0", u"30000", u"20000", u"10000"), 0);
    motorChanges();
    joysticks.unplug(0);
    EXPECT_EQ(motorChangesAfterPumping(1), std::vector<std::string>{"0:0,0"});
    // The stop is made by the motor thread, the event delivered by the channel's sender: seeing
    // the one says nothing of the other yet.
    settle();
    EXPECT_EQ(takeEvents(), Events{"gone = 0"});
}

TEST_F(GamepadTest, APadUnpluggedWhileItRumblesStaysStillWhenItComesBack)
{
    plugPad(0, 0);
    startPolling();
    ASSERT_EQ(rumble(u"0", u"30000", u"20000", u"300"), 0);
    motorChanges();
    unplugPad(0, 0);
    window.pumpFor(600);
    plugPad(0, 0);
    window.pumpFor(1500);
    EXPECT_EQ(motorChanges(), std::vector<std::string>{}) << "the pad forgot its motors; nothing restarts them";
    WORD strong = 1, weak = 1;
    EXPECT_TRUE(pads.motorSpeeds(0, strong, weak));
    EXPECT_EQ(strong + weak, 0);
}

// The process ends with a pad's motors running, without OnUnload or FreeLibrary: the plug-in's
// detach stops them, after XInput's own detach (XInput was loaded after the plug-in).
TEST(GamepadProcessExit, TheMotorsStopAsTheProcessEnds)
{
    if (xinputChoice() != "standin")
        GTEST_SKIP() << "needs the stand-in XInput (JOY_XINPUT=standin)";
    const std::wstring program = testhost::programFolder() + L"exit_with_motors.exe";
    testhost::ChildRun run = testhost::runChild(program, L"\"" + program + L"\"");
    // Under 32-bit emulation the emulator itself can crash as the process exits, at any point
    // of the detach, before the report is written (docs/emulation.md, item 3): such a run
    // says nothing of the motors, and is run again. A report of the wrong speeds fails at once.
    for (int rerun = 0; sizeof(void*) == 4 && rerun < 3 && run.output.find("at exit:") == std::string::npos; ++rerun)
        run = testhost::runChild(program, L"\"" + program + L"\"");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("running: strong=30000 weak=7"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("at exit: strong=0 weak=0"), std::string::npos) << run.output;
}

// ---- Without XInput, and with Wine's own ---------------------------------------------------------

// Every case of this suite runs in the CTest entries of JOY_XINPUT=none and =wine, where no
// pad can be had: whatever XInput there is, nothing the application sees changes.
class NoPadTest : public JoystickPluginTest {
protected:
    void SetUp() override
    {
        if (xinputChoice() == "standin")
            GTEST_SKIP() << "runs with JOY_XINPUT=none or wine";
        JoystickPluginTest::SetUp();
    }
};

TEST_F(NoPadTest, APadShapedJoystickIsReportedAndPolledAsBefore)
{
    joysticks.plug(0, padTwinCaps());
    notify(u"onJoyTriggers", u"triggers");
    notify(u"onJoyAnyButton", u"any");
    ASSERT_EQ(sync(u"start"), 0);
    ticks(2);
    std::vector<Text> fields;
    ASSERT_EQ(sync(u"getInfo", {{u"result", u"info"}}, &fields), 0);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(testhost::narrow(fields[1]).find("xinput"), std::string::npos) << testhost::narrow(fields[1]);
    joysticks.edit(0, [](JOYINFOEX& state) {
        state.dwButtons = 1;
        state.dwZpos = 0;
    });
    ticks(1);
    EXPECT_EQ(takeEvents(), Events{"any = 0,0,1"});
    const std::int32_t expected = xinputChoice() == "none" ? 9 : 7;
    EXPECT_EQ(sync(u"setRumble", {{u"id", u"0"}, {u"strong", u"1"}, {u"weak", u"1"}}), expected);
}

TEST_F(NoPadTest, TheXInputLoadedIsTheSystemsOwnOrNone)
{
    ASSERT_EQ(sync(u"start"), 0);
    ticks(2);
    const HMODULE xinput = GetModuleHandleW(L"xinput1_4.dll");
    if (xinputChoice() == "none") {
        EXPECT_EQ(xinput, nullptr);
        return;
    }
    ASSERT_NE(xinput, nullptr) << "start's reading loads XInput";
    EXPECT_EQ(GetProcAddress(xinput, "VirtualPadPlug"), nullptr) << "Wine's own, not the stand-in";
    const std::vector<DWORD> gaps = sortedTickGaps(20);
    ASSERT_FALSE(gaps.empty());
    EXPECT_LE(gaps[gaps.size() / 2], 70u) << "the ticks keep their period (50 ms)";
}

}  // namespace
}  // namespace joytest
