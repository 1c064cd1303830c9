// One poll pass over the device: which ids are read, in which order the joysticks are
// decided, and what an unplugged joystick and its return raise.
#include <gtest/gtest.h>

#include <optional>

#include "joystick/mask_text.h"
#include "joystick/poll_pass.h"
#include "tests/joystick/bstring_text.h"
#include "tests/joystick/fake_joystick_device.h"

namespace {

constexpr std::uint32_t kCentre = 32767;

JoystickReading state(std::uint32_t x, std::uint32_t pov = kPovCentred, std::uint32_t buttons = 0)
{
    JoystickReading reading;
    reading.x = x;
    reading.y = reading.z = reading.r = reading.u = reading.v = kCentre;
    reading.pov = pov;
    reading.buttons = buttons;
    return reading;
}

std::string move(int id, std::uint32_t x, std::uint32_t pov)
{
    const std::string c = std::to_string(kCentre);
    return "move = " + std::to_string(id) + "," + std::to_string(x) + "," + c + "," + c + "," + c + "," + c + "," + c +
           "," + std::to_string(static_cast<int>(pov));
}

std::string mask(std::uint32_t word) { return text(MaskToString(word)); }

class PollPassTest : public ::testing::Test {
protected:
    PollPassTest()
    {
        targets.moveTarget = bstr("move");
        targets.povTarget = bstr("pov");
        targets.buttonTargets[2] = bstr("b2");
        targets.anyButtonTarget = bstr("any");
        targets.buttonMaskTarget = bstr("mask");
        startPriming(memory);
    }

    // One pass that reads every id, as "target = payload". Without a time, every failed read
    // of a joystick that answered counts as its unplug; with one, the unplug rule decides.
    std::vector<std::string> pass(std::optional<std::uint64_t> nowMs = std::nullopt)
    {
        const int polled = polledJoysticks(device.count);
        PassReadings readings = readJoysticks(device, polled, allJoysticks(polled));
        if (nowMs)
            judgeFailedReads(readings, allJoysticks(polled), failures, *nowMs);
        return decide(readings, polled);
    }
    // The decisions on `readings`, as "target = payload".
    std::vector<std::string> decide(const PassReadings& readings, int polled)
    {
        std::vector<PollEvent> events;
        decideJoysticks(readings, polled, memory, targets, 500, events);
        std::vector<std::string> out;
        for (const PollEvent& event : events)
            out.push_back(text(event.target) + " = " + text(event.payload));
        return out;
    }

    FakeJoystickDevice device;
    JoystickMemory memory[kStateSlots];
    NotificationTargets targets;
    ReadFailures failures;
};

TEST(PollPassReadsTest, ReadsOnlyTheAskedIdsBelowFifteenInAscendingOrder)
{
    FakeJoystickDevice device;
    device.count = 20;
    for (int id = 0; id < device.count; ++id)
        device.script(id, {state(1000)});
    const struct {
        int deviceCount;
        std::uint32_t toRead;
        std::vector<int> reads;
        std::uint32_t answered;
    } cases[] = {
        {20, ~std::uint32_t{0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0x7FFF},
        {20, joystickBit(3) | joystickBit(1) | joystickBit(16), {1, 3}, joystickBit(1) | joystickBit(3)},
        {2, allJoysticks(15), {0, 1}, 0x3},
        {0, ~std::uint32_t{0}, {}, 0},
        {-1, ~std::uint32_t{0}, {}, 0},
    };
    for (const auto& c : cases) {
        device.positionReads.clear();
        const PassReadings pass = readJoysticks(device, polledJoysticks(c.deviceCount), c.toRead);
        EXPECT_EQ(device.positionReads, c.reads) << c.deviceCount << " ids, mask " << c.toRead;
        EXPECT_EQ(pass.answered, c.answered) << c.deviceCount << " ids, mask " << c.toRead;
    }
}

TEST_F(PollPassTest, JoysticksAreDecidedInAscendingIdOrder)
{
    device.count = 4;
    device.script(3, {state(kCentre), state(3000)});
    device.script(1, {state(kCentre), state(1000)});
    ASSERT_EQ(pass(), std::vector<std::string>{});
    EXPECT_EQ(pass(), (std::vector<std::string>{move(1, 1000, kPovCentred), move(3, 3000, kPovCentred)}));
}

// Joystick 0 with button 2 held and the hat pushed right is unplugged, then plugged in again.
TEST_F(PollPassTest, UnpluggedJoystickReleasesWhatItHeldAndIsReportedAfreshWhenBack)
{
    device.count = 2;
    device.script(
        0, {state(kCentre), state(kCentre, 9000, 1u << 2), std::nullopt, std::nullopt, state(kCentre, 18000, 1u << 2)});
    ASSERT_EQ(pass(), std::vector<std::string>{});
    EXPECT_EQ(pass(), (std::vector<std::string>{"pov = 0,9000", move(0, kCentre, 9000), "b2 = 0,1", "any = 0,2,1",
                                                "mask = 0," + mask(1u << 2)}));
    // Gone: let go of, as the user would have.
    EXPECT_EQ(pass(), (std::vector<std::string>{"pov = 0,65535", move(0, kCentre, kPovCentred), "b2 = 0,0",
                                                "any = 0,2,0", "mask = 0," + mask(0)}));
    EXPECT_EQ(pass(), std::vector<std::string>{}) << "released once, not on every pass it is away";
    // Back, with the button held and the hat pushed: reported, not taken over silently.
    EXPECT_EQ(pass(), (std::vector<std::string>{"pov = 0,18000", move(0, kCentre, 18000), "b2 = 0,1", "any = 0,2,1",
                                                "mask = 0," + mask(1u << 2)}));
}

// Which pass of a run of failed reads counts as the unplug: failures in two passes in a row,
// the first and the last at least 250 ms apart. An id that answers in between starts afresh.
TEST(ReadFailuresTest, AnUnplugIsFailedReadsInTwoPassesOverAQuarterSecond)
{
    struct Read {
        bool answered;
        std::uint64_t atMs;
    };
    const struct {
        const char* name;
        std::vector<Read> passes;
        int unpluggedAt;  // the index of the pass that reports the unplug; -1: none
    } cases[] = {
        {"one failed read", {{true, 0}, {false, 50}, {true, 100}}, -1},
        {"a long gap after one failure is still one pass", {{false, 0}, {true, 5000}}, -1},
        {"two failures close together", {{false, 0}, {false, 50}}, -1},
        {"two failures a quarter second apart", {{false, 0}, {false, 250}}, 1},
        {"two failures just short of it", {{false, 0}, {false, 249}}, -1},
        {"quick passes: the one a quarter second after the first failure",
         {{false, 0}, {false, 100}, {false, 200}, {false, 260}, {false, 300}},
         3},
        {"an answer in between starts the run afresh",
         {{false, 0}, {false, 200}, {true, 240}, {false, 300}, {false, 500}, {false, 550}},
         5},
    };
    for (const auto& c : cases) {
        ReadFailures failures;
        int unpluggedAt = -1;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            const std::uint32_t answered = c.passes[i].answered ? joystickBit(3) : 0;
            const std::uint32_t unplugged =
                failures.record(joystickBit(3) | joystickBit(5), answered | joystickBit(5), c.passes[i].atMs);
            EXPECT_EQ(unplugged & ~joystickBit(3), 0u) << c.name << ": only the failing id";
            if (unplugged != 0 && unpluggedAt < 0)
                unpluggedAt = static_cast<int>(i);
        }
        EXPECT_EQ(unpluggedAt, c.unpluggedAt) << c.name;
    }
}

// A joystick whose read fails once is left as it was: no release, and no fresh press of the
// buttons it still holds when it answers again.
TEST_F(PollPassTest, APairedJoysticksTriggersComeFirstAndAnUnpairedOnesReadReleased)
{
    targets.triggersTarget = bstr("triggers");
    device.script(0, {state(kCentre), state(kCentre, kPovCentred, 1u << 2)});
    TriggerReading pulled;
    pulled.left = 100;
    device.setTriggers(0, pulled);
    EXPECT_EQ(pass(), std::vector<std::string>{"triggers = 0,25700,0"});
    pulled.right = 255;
    device.setTriggers(0, pulled);
    EXPECT_EQ(pass(), (std::vector<std::string>{"triggers = 0,25700,65535", "b2 = 0,1", "any = 0,2,1",
                                                "mask = 0," + mask(1u << 2)}));
    device.setTriggers(0, std::nullopt);
    EXPECT_EQ(pass(), std::vector<std::string>{"triggers = 0,0,0"});
    EXPECT_EQ(pass(), std::vector<std::string>{});
}

TEST_F(PollPassTest, AFailedReadKeepsTheStateAndAnUnplugStillReleases)
{
    device.count = 2;
    const JoystickReading held = state(kCentre, 9000, 1u << 2);
    device.script(0, {state(kCentre), held, std::nullopt, held, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_EQ(pass(0), std::vector<std::string>{});
    ASSERT_EQ(pass(50).size(), 5u) << "hat and button reported";
    EXPECT_EQ(pass(100), std::vector<std::string>{}) << "one failed read";
    EXPECT_EQ(pass(150), std::vector<std::string>{}) << "back as it was: nothing new";
    EXPECT_EQ(pass(200), std::vector<std::string>{}) << "failing again";
    EXPECT_EQ(pass(300), std::vector<std::string>{}) << "two passes, not yet a quarter second";
    EXPECT_EQ(pass(450), (std::vector<std::string>{"pov = 0,65535", move(0, kCentre, kPovCentred), "b2 = 0,0",
                                                   "any = 0,2,0", "mask = 0," + mask(0)}))
        << "its reads kept failing: unplugged";
    EXPECT_FALSE(memory[0].answered);
}

TEST_F(PollPassTest, IdThatNeverAnsweredRaisesNothingAndOthersAreUnaffected)
{
    device.count = 3;
    device.script(1, {state(kCentre, kPovCentred, 1), std::nullopt});
    EXPECT_EQ(pass(), (std::vector<std::string>{"any = 1,0,1", "mask = 1," + mask(1)}));
    EXPECT_EQ(pass(), (std::vector<std::string>{"any = 1,0,0", "mask = 1," + mask(0)}));
    EXPECT_FALSE(memory[0].answered);
    EXPECT_FALSE(memory[2].answered);
}

// The joysticks coming and going while the poll runs: one that starts answering is announced
// before its first reading's events, one unplugged after its releases, and what is there or
// away at the start is found as it is.
class PollPresenceTest : public PollPassTest {
protected:
    PollPresenceTest()
    {
        targets.connectTarget = bstr("connect");
        targets.disconnectTarget = bstr("disconnect");
        device.count = 3;
    }
};

TEST_F(PollPresenceTest, APlugAnnouncesBeforeTheHeldButtonsAndAnUnplugAfterTheReleases)
{
    const JoystickReading held = state(kCentre, kPovCentred, 1u << 2);
    device.script(1, {std::nullopt, std::nullopt, held, held, std::nullopt});
    EXPECT_EQ(pass(), std::vector<std::string>{}) << "away at the start: nothing";
    EXPECT_EQ(pass(), std::vector<std::string>{});
    EXPECT_EQ(pass(),
              (std::vector<std::string>{"connect = 1", "b2 = 1,1", "any = 1,2,1", "mask = 1," + mask(1u << 2)}));
    EXPECT_EQ(pass(), std::vector<std::string>{});
    EXPECT_EQ(pass(), (std::vector<std::string>{"b2 = 1,0", "any = 1,2,0", "mask = 1," + mask(0), "disconnect = 1"}));
    EXPECT_EQ(pass(), std::vector<std::string>{}) << "announced once, not on every pass it is away";
}

TEST_F(PollPresenceTest, WhatIsThereOrGoneAtTheStartIsFoundAsItIs)
{
    device.script(0, {state(kCentre)});
    EXPECT_EQ(pass(), std::vector<std::string>{}) << "there at the first start";
    // A stop; joystick 0 unplugged and 1 plugged in with a button held; a start.
    device.script(0, {std::nullopt});
    device.script(1, {state(kCentre, kPovCentred, 1)});
    startPriming(memory);
    EXPECT_EQ(pass(), (std::vector<std::string>{"any = 1,0,1", "mask = 1," + mask(1)}))
        << "0 had nothing to release; 1 reports its button as it always did; neither announced";
    EXPECT_EQ(pass(), std::vector<std::string>{});
}

TEST_F(PollPresenceTest, AFailedReadAnnouncesNothingAndTwoJoysticksAreToldApart)
{
    device.script(0, {state(kCentre), std::nullopt, state(kCentre), std::nullopt, std::nullopt, std::nullopt});
    device.script(2, {std::nullopt, std::nullopt, std::nullopt, state(kCentre), state(kCentre), std::nullopt});
    ASSERT_EQ(pass(0), std::vector<std::string>{});
    EXPECT_EQ(pass(50), std::vector<std::string>{}) << "one failed read of joystick 0";
    EXPECT_EQ(pass(100), std::vector<std::string>{}) << "0 back as it was";
    EXPECT_EQ(pass(150), std::vector<std::string>{"connect = 2"});
    EXPECT_EQ(pass(200), std::vector<std::string>{}) << "0 failing";
    EXPECT_EQ(pass(450), (std::vector<std::string>{"disconnect = 0"})) << "0 unplugged; 2 failing";
    EXPECT_EQ(pass(700), (std::vector<std::string>{"disconnect = 2"}));
}

// A joystick whose reads have failed in every pass since the start. Held from before the
// start, it is there: the poll keeps its state, and an unplug is announced. Held by nothing,
// it is a hiccup or an unplug still to be told apart: when it answers, it is found as it is,
// unannounced, its held button reported as at any start.
TEST_F(PollPresenceTest, AJoystickFailingSinceTheStartIsFoundAsItIs)
{
    const JoystickReading held = state(kCentre, kPovCentred, 1u << 2);
    const struct {
        const char* name;
        bool heldBefore;  // a pass before the start took its reading over
        bool answers;     // after its failed pass it answers; otherwise it is unplugged
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing held, then it answers", false, true, {"b2 = 1,1", "any = 1,2,1", "mask = 1," + mask(1u << 2)}},
        {"nothing held, then unplugged", false, false, {}},
        {"held, then it answers", true, true, {}},
        {"held, then unplugged", true, false, {"b2 = 1,0", "any = 1,2,0", "mask = 1," + mask(0), "disconnect = 1"}},
    };
    for (const auto& c : cases) {
        for (JoystickMemory& slot : memory)
            slot = JoystickMemory();
        PassReadings answering;
        answering.answered = joystickBit(1);
        answering.readings[1] = held;
        if (c.heldBefore) {
            startPriming(memory);
            decide(answering, 3);
        }
        startPriming(memory);
        PassReadings failing;
        failing.failing = failing.unsettled = joystickBit(1);
        EXPECT_EQ(decide(failing, 3), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(decide(c.answers ? answering : PassReadings(), 3), c.expected) << c.name;
    }
}

// A failing id is unsettled until it has answered a pass since the start; the ids that
// answer, or are not read, never are.
TEST(MarkUnsettledTest, AFailingIdIsUnsettledUntilItHasAnsweredAPass)
{
    enum Read { answers, fails, notRead };
    const struct {
        const char* name;
        std::vector<Read> passes;
        std::vector<bool> unsettled;
    } cases[] = {
        {"failing from the start", {fails, fails}, {true, true}},
        {"answered, then failing", {answers, fails}, {false, false}},
        {"failing, answered, failing again", {fails, answers, fails}, {true, false, false}},
        {"away, then failing", {notRead, fails}, {false, true}},
    };
    for (const auto& c : cases) {
        std::uint32_t answeredSinceStart = 0;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            PassReadings pass;
            pass.answered = joystickBit(5) | (c.passes[i] == answers ? joystickBit(3) : 0);
            pass.failing = c.passes[i] == fails ? joystickBit(3) : 0;
            markUnsettled(pass, answeredSinceStart);
            EXPECT_EQ(pass.unsettled, c.unsettled[i] ? joystickBit(3) : 0u) << c.name << ", pass " << i;
        }
    }
}

TEST_F(PollPresenceTest, NothingIsAnnouncedWithoutARegistration)
{
    targets.connectTarget = BString();
    targets.disconnectTarget = BString();
    device.script(1, {std::nullopt, state(kCentre, kPovCentred, 1), std::nullopt});
    EXPECT_EQ(pass(), std::vector<std::string>{});
    EXPECT_EQ(pass(), (std::vector<std::string>{"any = 1,0,1", "mask = 1," + mask(1)}));
    EXPECT_EQ(pass(), (std::vector<std::string>{"any = 1,0,0", "mask = 1," + mask(0)}));
}

// What an unplug raises follows the poll's own rules for "everything let go of in one
// interval", whatever was registered and whatever the prime flags say.
TEST(PollPassUnplugTest, ReleaseFollowsTheRegistrationsAndPrimeFlags)
{
    const struct {
        const char* name;
        bool primed;     // start ran and nothing was detected since
        bool zeroCombo;  // a combo of mask 0 registered
        bool hatPushed;
        std::vector<std::string> expected;
        bool triggerHeld = false;  // the application last heard the left trigger pulled
    } cases[] = {
        {"button held", false, false, false, {"b2 = 0,0", "any = 0,2,0", "mask = 0," + mask(0)}},
        {"a trigger held goes first, before the hat and the buttons",
         false,
         false,
         true,
         {"triggers = 0,0,0", "pov = 0,65535", move(0, kCentre, kPovCentred), "b2 = 0,0", "any = 0,2,0",
          "mask = 0," + mask(0)},
         true},
        {"hat pushed too",
         false,
         false,
         true,
         {"pov = 0,65535", move(0, kCentre, kPovCentred), "b2 = 0,0", "any = 0,2,0", "mask = 0," + mask(0)}},
        {"primed by a repeated start: the hat is centred all the same",
         true,
         false,
         true,
         {"pov = 0,65535", move(0, kCentre, kPovCentred), "b2 = 0,0", "any = 0,2,0", "mask = 0," + mask(0)}},
        {"primed, hat already centred: only the button",
         true,
         false,
         false,
         {"b2 = 0,0", "any = 0,2,0", "mask = 0," + mask(0)}},
        {"a combo of mask 0 stands for the releases",
         false,
         true,
         false,
         {"combo = 0," + mask(0), "mask = 0," + mask(0)}},
    };
    for (const auto& c : cases) {
        NotificationTargets targets;
        targets.moveTarget = bstr("move");
        targets.povTarget = bstr("pov");
        targets.buttonTargets[2] = bstr("b2");
        targets.anyButtonTarget = bstr("any");
        targets.buttonMaskTarget = bstr("mask");
        targets.triggersTarget = bstr("triggers");
        if (c.zeroCombo)
            targets.comboTargets[0] = bstr("combo");
        JoystickMemory memory;
        memory.answered = true;
        if (c.triggerHeld)
            memory.triggers = memory.heardTriggers = TriggerValues{65535, 0};
        memory.lastState = state(kCentre, c.hatPushed ? 27000 : kPovCentred, 1u << 2);
        memory.lastPov = memory.lastState.pov;
        memory.primeMove = memory.primePov = c.primed;
        std::vector<PollEvent> events;
        decideJoystickGone(0, memory, targets, 500, events);
        std::vector<std::string> got;
        for (const PollEvent& event : events)
            got.push_back(text(event.target) + " = " + text(event.payload));
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(memory.answered) << c.name;
        EXPECT_FALSE(memory.primeMove || memory.primePov) << c.name << ": its return must be reported";
        EXPECT_EQ(memory.lastState.buttons, 0u) << c.name;
        EXPECT_EQ(memory.lastPov, kPovCentred) << c.name;
    }
}

}  // namespace
