// The XInput a program finds in the system folder under each JOY_XINPUT choice: the
// stand-in's pads, counts and motor changes (StandInXInput, JOY_XINPUT=standin), Wine's own
// (WineXInput, JOY_XINPUT=wine) and none at all (NoXInput, JOY_XINPUT=none). Each CTest
// entry runs one suite with its choice made, and starts this program again as a child,
// which must find the same (ChildXInput).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <xinput.h>

#include "tests/windows/child_process.h"
#include "tests/windows/plugin_host.h"
#include "tools/joyhost/virtual_pads.h"

namespace {

// Gives the full path of `name` in the system folder, so that LoadLibraryW opens that very file;
// with a bare name it would go through the search order, where a file beside the program can come
// first.
std::wstring systemFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

const wchar_t* const kXInputNames[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};

class StandInXInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pads_.available()) << "the system folder's xinput1_4.dll is not the stand-in";
        pads_.unplugAll();
    }
    void TearDown() override { pads_.unplugAll(); }

    std::vector<VirtualPads::MotorChange> takeMotorChanges() const
    {
        std::vector<VirtualPads::MotorChange> changes;
        for (VirtualPads::MotorChange change; pads_.takeMotorChange(change);)
            changes.push_back(change);
        return changes;
    }
    DWORD setMotors(DWORD slot, WORD strong, WORD weak) const
    {
        // The order of the two values matters: the first member of XINPUT_VIBRATION is the left,
        // strong motor and the second the right, weak one.
        XINPUT_VIBRATION vibration{strong, weak};
        return pads_.setState(slot, &vibration);
    }

    VirtualPads pads_;
};

// Writes each change as "slot:strong/weak" followed by a space, so that a whole sequence is
// compared as one string. Slot 3 set to 0 and 65535 gives "3:0/65535 "; the expected strings need
// that last space too.
std::string describe(const std::vector<VirtualPads::MotorChange>& changes)
{
    std::string text;
    for (const VirtualPads::MotorChange& change : changes)
        text +=
            std::to_string(change.slot) + ":" + std::to_string(change.strong) + "/" + std::to_string(change.weak) + " ";
    return text;
}

TEST_F(StandInXInput, IsTheFileInstalledInTheSystemFolder)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(pads_.module(), path, MAX_PATH);
    // Compared without regard to case, as Windows file names are: the loader and
    // GetSystemDirectoryW may spell the same folder differently.
    EXPECT_EQ(lstrcmpiW(path, systemFile(L"xinput1_4.dll").c_str()), 0);
}

TEST_F(StandInXInput, AnswersEachCallForEmptyAndBadSlotsAsXInputDoes)
{
    XINPUT_STATE state{};
    XINPUT_VIBRATION vibration{};
    XINPUT_CAPABILITIES caps{};
    // The calls are made while this table is filled, from top to bottom, and the loop below just
    // compares their results. No pad is in during any of them, so the rows with a null pointer and
    // slot 0 also show that a bad argument is reported ahead of an empty slot.
    const struct {
        const char* call;
        DWORD result;
        DWORD expected;
    } cases[] = {
        {"GetState of an empty slot", pads_.getState(0, &state), ERROR_DEVICE_NOT_CONNECTED},
        {"GetState of slot 4", pads_.getState(4, &state), ERROR_BAD_ARGUMENTS},
        {"GetState without a state", pads_.getState(0, nullptr), ERROR_BAD_ARGUMENTS},
        {"SetState of an empty slot", pads_.setState(3, &vibration), ERROR_DEVICE_NOT_CONNECTED},
        {"SetState of slot 4", pads_.setState(4, &vibration), ERROR_BAD_ARGUMENTS},
        {"SetState without speeds", pads_.setState(0, nullptr), ERROR_BAD_ARGUMENTS},
        {"GetCapabilities of an empty slot", pads_.getCapabilities(1, XINPUT_FLAG_GAMEPAD, &caps),
         ERROR_DEVICE_NOT_CONNECTED},
        {"GetCapabilities of slot 4", pads_.getCapabilities(4, 0, &caps), ERROR_BAD_ARGUMENTS},
        {"GetCapabilities without caps", pads_.getCapabilities(0, 0, nullptr), ERROR_BAD_ARGUMENTS},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.result, entry.expected) << entry.call;
    // Neither the refused SetState calls nor the one to an empty slot may leave an entry in the
    // record.
    EXPECT_TRUE(takeMotorChanges().empty());
}

TEST_F(StandInXInput, APluggedInPadIsANeutralWiredGamepadAtPacketOne)
{
    ASSERT_TRUE(pads_.plug(2));
    XINPUT_STATE state;
    // Filled with a pattern other than zero, so that a field which getState leaves unwritten shows
    // up below instead of passing for neutral.
    std::memset(&state, 0xAB, sizeof state);
    ASSERT_EQ(pads_.getState(2, &state), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(state.dwPacketNumber, 1u);
    const XINPUT_GAMEPAD& pad = state.Gamepad;
    EXPECT_EQ(pad.wButtons, 0);
    EXPECT_EQ(pad.bLeftTrigger + pad.bRightTrigger, 0);
    // The sticks are signed, so a sum could hide a fault: 5 and -5 add up to 0. Their OR is 0 only
    // if all four are. The triggers above are unsigned and can simply be added.
    EXPECT_EQ(pad.sThumbLX | pad.sThumbLY | pad.sThumbRX | pad.sThumbRY, 0);

    XINPUT_CAPABILITIES caps{};
    ASSERT_EQ(pads_.getCapabilities(2, XINPUT_FLAG_GAMEPAD, &caps), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(caps.Type, XINPUT_DEVTYPE_GAMEPAD);
    EXPECT_EQ(caps.SubType, XINPUT_DEVSUBTYPE_GAMEPAD);
    EXPECT_EQ(caps.Flags & XINPUT_CAPS_WIRELESS, 0);
    EXPECT_EQ(caps.Gamepad.bLeftTrigger, 255);
    EXPECT_EQ(caps.Gamepad.bRightTrigger, 255);
    EXPECT_EQ(caps.Vibration.wLeftMotorSpeed, 65535);
    EXPECT_EQ(caps.Vibration.wRightMotorSpeed, 65535);
    EXPECT_EQ(caps.Gamepad.wButtons & XINPUT_GAMEPAD_Y, XINPUT_GAMEPAD_Y);

    // Both start at 1, so the zero sum below proves that motorSpeeds wrote them.
    WORD strong = 1, weak = 1;
    ASSERT_TRUE(pads_.motorSpeeds(2, strong, weak));
    EXPECT_EQ(strong + weak, 0);
    EXPECT_EQ(pads_.getState(1, &state), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << "only slot 2 is in";
}

// The steps build on each other and must stay in this order. Plugging in gives packet 1; setting
// neutral again changes nothing and keeps 1; the pressed state makes it 2, its repeat leaves it at
// 2, and the return to neutral makes it 3, since the number counts changes and does not go back
// with the state.
TEST_F(StandInXInput, ThePacketNumberGrowsOnlyWhenTheStateChanges)
{
    ASSERT_TRUE(pads_.plug(0));
    XINPUT_GAMEPAD pressed{};
    pressed.wButtons = XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT;
    pressed.bLeftTrigger = 200;
    pressed.sThumbRX = -32768;
    const struct {
        const char* step;
        XINPUT_GAMEPAD gamepad;
        DWORD packet;
    } steps[] = {
        {"the neutral state again", XINPUT_GAMEPAD{}, 1},
        {"a button, a trigger and a stick", pressed, 2},
        {"the same again", pressed, 2},
        {"back to neutral", XINPUT_GAMEPAD{}, 3},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(pads_.setGamepad(0, step.gamepad)) << step.step;
        XINPUT_STATE state{};
        ASSERT_EQ(pads_.getState(0, &state), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(state.dwPacketNumber, step.packet) << step.step;
        // Comparing bytes is exact here: XINPUT_GAMEPAD is a word, two bytes and four shorts, 12
        // bytes without padding.
        EXPECT_EQ(std::memcmp(&state.Gamepad, &step.gamepad, sizeof step.gamepad), 0) << step.step;
        XINPUT_GAMEPAD read{};
        ASSERT_TRUE(pads_.gamepad(0, read));
        EXPECT_EQ(std::memcmp(&read, &step.gamepad, sizeof read), 0) << step.step;
    }
}

TEST_F(StandInXInput, ControlsRefuseBadSlotsAndPadsNotThere)
{
    XINPUT_GAMEPAD gamepad{};
    WORD strong = 0, weak = 0;
    EXPECT_FALSE(pads_.plug(4));
    EXPECT_FALSE(pads_.unplug(1));
    EXPECT_FALSE(pads_.setGamepad(1, gamepad));
    EXPECT_FALSE(pads_.gamepad(1, gamepad));
    EXPECT_FALSE(pads_.motorSpeeds(1, strong, weak));
    ASSERT_TRUE(pads_.plug(1));
    EXPECT_FALSE(pads_.plug(1)) << "already in";
    ASSERT_TRUE(pads_.unplug(1));
    EXPECT_FALSE(pads_.unplug(1)) << "already out";
    XINPUT_STATE state{};
    EXPECT_EQ(pads_.getState(1, &state), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

// A call counts even when it fails. Slot 1 has two reads, one of them with a null state, and slot
// 0 has three reads and one SetState although no pad is in it. The second setMotors on slot 1
// repeats the same speeds: it is no motor change, yet it counts as a call.
TEST_F(StandInXInput, CountsEveryCallPerSlotConnectedOrNot)
{
    ASSERT_TRUE(pads_.plug(1));
    XINPUT_STATE state{};
    for (int i = 0; i < 3; ++i)
        pads_.getState(0, &state);
    pads_.getState(1, &state);
    pads_.getState(1, nullptr);
    setMotors(0, 1, 1);
    setMotors(1, 1, 1);
    setMotors(1, 1, 1);
    EXPECT_EQ(pads_.stateReads(0), 3);
    EXPECT_EQ(pads_.stateReads(1), 2);
    EXPECT_EQ(pads_.stateReads(2), 0);
    EXPECT_EQ(pads_.setStateCalls(0), 1);
    EXPECT_EQ(pads_.setStateCalls(1), 2);
    pads_.resetCounts();
    EXPECT_EQ(pads_.stateReads(0) + pads_.stateReads(1) + pads_.setStateCalls(1), 0);
    EXPECT_TRUE(pads_.gamepad(1, state.Gamepad)) << "a count reset leaves the pads in";
}

TEST_F(StandInXInput, RecordsEachChangeOfAPadsMotorsInOrder)
{
    ASSERT_TRUE(pads_.plug(0));
    ASSERT_TRUE(pads_.plug(3));
    // Eight calls make five changes. A call is recorded if either speed differs from the slot's
    // last ones, so 1000/0 to 1000/2 is a change; the repeats in slots 0 and 3 and the call to the
    // empty slot 1 are not. The record is shared by the slots, which is why their entries come out
    // interleaved in call order.
    const struct {
        DWORD slot;
        WORD strong, weak;
        DWORD result;
    } calls[] = {
        {0, 1000, 0, ERROR_SUCCESS},
        {0, 1000, 0, ERROR_SUCCESS},  // the same speeds: no change
        {3, 0, 65535, ERROR_SUCCESS},
        {0, 1000, 2, ERROR_SUCCESS},
        {1, 5, 5, ERROR_DEVICE_NOT_CONNECTED},  // no pad: nothing stored
        {0, 0, 0, ERROR_SUCCESS},
        {3, 0, 0, ERROR_SUCCESS},
        {3, 0, 0, ERROR_SUCCESS},
    };
    for (const auto& call : calls)
        EXPECT_EQ(setMotors(call.slot, call.strong, call.weak), call.result) << call.slot << " " << call.strong;
    EXPECT_EQ(describe(takeMotorChanges()), "0:1000/0 3:0/65535 0:1000/2 0:0/0 3:0/0 ");
    EXPECT_TRUE(takeMotorChanges().empty()) << "each is taken once";
}

// The change made before the unplug stays in the record, and the unplug adds no 0/0 entry of its
// own. The second setMotors is the real proof of the reset: had the slot kept 300/400, the same
// speeds would be no change and nothing would be recorded.
TEST_F(StandInXInput, AnUnplugForgetsTheMotorsWithoutAChange)
{
    ASSERT_TRUE(pads_.plug(1));
    ASSERT_EQ(setMotors(1, 300, 400), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(pads_.unplug(1));
    ASSERT_TRUE(pads_.plug(1));
    WORD strong = 1, weak = 1;
    ASSERT_TRUE(pads_.motorSpeeds(1, strong, weak));
    EXPECT_EQ(strong + weak, 0);
    EXPECT_EQ(describe(takeMotorChanges()), "1:300/400 ");
    ASSERT_EQ(setMotors(1, 300, 400), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(describe(takeMotorChanges()), "1:300/400 ") << "the pad plugged in again starts still";
}

TEST_F(StandInXInput, KeepsTheNewestMotorChangesWhenNoneAreTaken)
{
    ASSERT_TRUE(pads_.plug(0));
    constexpr WORD kChanges = 1100;  // more than the 1024 kept
    // Starts at 1 because a plugged-in pad is already at 0, and each speed differs from the one
    // before, so that every call makes an entry.
    for (WORD i = 1; i <= kChanges; ++i)
        setMotors(0, i, 0);
    const std::vector<VirtualPads::MotorChange> changes = takeMotorChanges();
    ASSERT_EQ(changes.size(), 1024u);
    // Of 1100 changes the oldest 76 are dropped: the first one left is 1100 - 1023 = 77 and the
    // last is 1100.
    EXPECT_EQ(changes.front().strong, kChanges - 1023);
    EXPECT_EQ(changes.back().strong, kChanges);
}

TEST_F(StandInXInput, UnplugAllEmptiesEverySlotTheRecordAndTheCounts)
{
    for (DWORD slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(pads_.plug(slot));
    setMotors(2, 7, 7);
    XINPUT_STATE state{};
    pads_.getState(3, &state);
    pads_.unplugAll();
    // The counts are read before the loop below, whose getState calls would add to them again.
    EXPECT_EQ(pads_.stateReads(3), 0);
    EXPECT_EQ(pads_.setStateCalls(2), 0);
    EXPECT_TRUE(takeMotorChanges().empty());
    for (DWORD slot = 0; slot < 4; ++slot)
        EXPECT_EQ(pads_.getState(slot, &state), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << slot;
}

// A reader thread and a rumble thread per slot, as the plug-in has, against a host taking
// the changes meanwhile: every call counted, every change recorded once and in its order.
TEST_F(StandInXInput, KeepsEveryCallAndChangeWhenThreadsCallAtOnce)
{
    constexpr int kRounds = 200;  // 4 slots of kRounds changes each stay under the 1024 kept
    for (DWORD slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(pads_.plug(slot));
    // Two threads for each of the four slots; each takes one off as its last act. A thread added
    // below must be counted here, or the loop that waits for 0 ends too early.
    std::atomic<int> running{8};
    std::vector<std::thread> threads;
    for (DWORD slot = 0; slot < 4; ++slot) {
        // `slot` is captured by value because the loop goes on changing it; `running` is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([this, slot, &running] {
            // The strong speed counts up from 1, so each call is a change, and the weak speed
            // carries the slot number. The checks below use the first to prove order and the
            // second to prove that no entry mixes two slots.
            for (int round = 1; round <= kRounds; ++round)
                setMotors(slot, static_cast<WORD>(round), static_cast<WORD>(slot));
            --running;
        });
        threads.emplace_back([this, slot, &running] {
            XINPUT_STATE state{};
            for (int round = 0; round < kRounds; ++round)
                pads_.getState(slot, &state);
            --running;
        });
    }
    std::vector<VirtualPads::MotorChange> changes;
    while (running > 0)
        for (VirtualPads::MotorChange change; pads_.takeMotorChange(change);)
            changes.push_back(change);
    for (std::thread& thread : threads)
        thread.join();
    // A change can be recorded after the last empty answer in the loop above and before `running`
    // reaches 0. With the threads joined nothing more can be added, so this pass collects the
    // rest.
    for (VirtualPads::MotorChange change; pads_.takeMotorChange(change);)
        changes.push_back(change);
    ASSERT_EQ(changes.size(), 4u * kRounds);
    WORD lastStrong[4] = {};
    for (const VirtualPads::MotorChange& change : changes) {
        // An ASSERT, since the slot is used as an index into lastStrong just below.
        ASSERT_LT(change.slot, 4u);
        EXPECT_EQ(change.weak, change.slot);
        // Slots may interleave in any way, but within one slot the speeds must run 1, 2, 3 and so
        // on: a lost, doubled or swapped change breaks the step of one.
        EXPECT_EQ(change.strong, lastStrong[change.slot] + 1) << "slot " << change.slot;
        lastStrong[change.slot] = change.strong;
    }
    for (DWORD slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(pads_.setStateCalls(slot), kRounds);
        EXPECT_EQ(pads_.stateReads(slot), kRounds);
    }
}

TEST(WineXInput, IsWhatTheSystemFolderGivesWithNoPadAndNoControls)
{
    for (const wchar_t* name : kXInputNames) {
        const host::UniqueModule module(LoadLibraryW(systemFile(name).c_str()));
        ASSERT_TRUE(module) << "Wine's own " << std::string(name, name + lstrlenW(name)) << " does not load";
        EXPECT_EQ(GetProcAddress(module.get(), "VirtualPadPlug"), nullptr);
        using GetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
        const auto getState =
            reinterpret_cast<GetState>(reinterpret_cast<void*>(GetProcAddress(module.get(), "XInputGetState")));
        ASSERT_NE(getState, nullptr);
        XINPUT_STATE state{};
        for (DWORD slot = 0; slot < 4; ++slot)
            EXPECT_EQ(getState(slot, &state), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << slot;
    }
    EXPECT_FALSE(VirtualPads().available());
    // GetModuleHandleW finds a module only if it is already loaded. The temporary VirtualPads of
    // the line above is gone by now, so null shows that neither it nor the loop left the library
    // in the process.
    EXPECT_EQ(GetModuleHandleW(L"xinput1_4.dll"), nullptr) << "a VirtualPads keeps no other XInput loaded";
}

TEST(NoXInput, NoXInputDllLoadsFromTheSystemFolderOrByName)
{
    for (const wchar_t* name : kXInputNames) {
        const std::string shown(name, name + lstrlenW(name));
        const host::UniqueModule bySystemPath(LoadLibraryW(systemFile(name).c_str()));
        EXPECT_FALSE(bySystemPath) << shown;
        // By bare name the search also covers places outside the system folder, such as the
        // program's own.
        const host::UniqueModule byName(LoadLibraryW(name));
        EXPECT_FALSE(byName) << shown;
    }
    EXPECT_FALSE(VirtualPads().available());
}

// A child, such as joyhost started by a test, finds the XInput its parent found: Wine reads
// the overrides from the environment the process was started with, not from the one a
// Windows parent hands its child, so only a new entry (a new wine-run) makes another choice.
TEST(ChildXInput, FindsTheXInputItsParentFound)
{
    char choice[16] = {};
    GetEnvironmentVariableA("JOY_XINPUT", choice, sizeof choice);
    const std::wstring suite = std::string(choice) == "standin" ? L"StandInXInput"
                               : std::string(choice) == "wine"  ? L"WineXInput"
                               : std::string(choice) == "none"  ? L"NoXInput"
                                                                : L"";
    // An empty suite would make the child's filter ".*", which matches no case.
    ASSERT_FALSE(suite.empty()) << "JOY_XINPUT is \"" << choice << "\" (scripts/wine-run sets it)";
    const std::wstring program = testhost::programFolder() + L"xinput_wine_tests.exe";
    const testhost::ChildRun run =
        testhost::runChild(program, L"xinput_wine_tests.exe --gtest_brief=1 --gtest_filter=" + suite + L".*");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // GoogleTest can exit with 0 when its filter matches nothing, so the exit code alone would let
    // a renamed suite pass unnoticed.
    EXPECT_EQ(run.output.find("0 tests from 0 test suites ran"), std::string::npos) << run.output;
}

}  // namespace
