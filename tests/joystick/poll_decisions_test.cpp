// The poll's decisions for one joystick: which events a reading raises against the stored
// state, in which order, with which payloads, and what state is taken over.
#include <gtest/gtest.h>

#include <utility>

#include "joystick/mask_text.h"
#include "joystick/poll_decisions.h"
#include "tests/joystick/bstring_text.h"

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// Movement counts from a distance of 500 upwards, so the positions in the tests sit right at that
// edge: 100 to 599 is 499 and silent, 100 to 600 is 500 and reported.
constexpr int kThreshold = 500;

JoystickReading centred()
{
    // The button word is not assigned here, so it keeps the type's default. The expected events
    // below need that default to be no button down.
    JoystickReading reading;
    reading.x = reading.y = reading.z = reading.r = reading.u = reading.v = 32767;
    reading.pov = kPovCentred;
    return reading;
}

JoystickReading withButtons(std::uint32_t buttons)
{
    JoystickReading reading = centred();
    reading.buttons = buttons;
    return reading;
}

// Pads a mask payload to its 32 characters. Button 0 is the leftmost, so button 3 alone reads
// "0001" followed by zeros(28).
std::string zeros(int count) { return std::string(static_cast<std::size_t>(count), '0'); }

class PollDecisionsTest : public ::testing::Test {
protected:
    // Registers a target for each event kind except combos, which a test adds where it needs them.
    // An unexpected event therefore shows up in the compared list instead of being lost for want
    // of a target.
    PollDecisionsTest()
    {
        targets.moveTarget = bstr("move");
        targets.povTarget = bstr("pov");
        targets.anyButtonTarget = bstr("any");
        targets.buttonMaskTarget = bstr("mask");
        for (int i = 0; i < NotificationTargets::kButtons; ++i)
            targets.buttonTargets[i] = bstr("b" + std::to_string(i));
        settle(centred());
    }

    // Stores `reading` as the state last taken over, as an earlier poll would have.
    void settle(const JoystickReading& reading)
    {
        // The hat is held twice: lastState.pov belongs to the movement test and lastPov to the POV
        // test. Both must be set here, or the next poll could see a hat change on one side alone.
        memory.lastState = reading;
        memory.lastPov = reading.pov;
        // With a prime flag still set, the first change after this would be swallowed rather than
        // reported.
        memory.primeMove = memory.primePov = false;
    }

    // Runs one poll and returns its events as target and payload text, in the order raised. It
    // also updates `memory`, so successive calls act as successive polls, and repeating a reading
    // normally yields nothing the second time.
    Events poll(const JoystickReading& reading, int joystickId = 0)
    {
        std::vector<PollEvent> events;
        decideJoystickEvents(joystickId, reading, memory, targets, kThreshold, events);
        Events result;
        for (const PollEvent& event : events)
            result.emplace_back(text(event.target), text(event.payload));
        return result;
    }

    // Sets the mask and the target together, because a slot with a mask but no target neither
    // fires nor suppresses anything.
    void addCombo(int slot, std::uint32_t mask, const std::string& target)
    {
        targets.comboMasks[slot] = mask;
        targets.comboTargets[slot] = bstr(target);
    }

    NotificationTargets targets;
    JoystickMemory memory;
};

// --- movement -------------------------------------------------------------------------

using Axis = std::uint32_t JoystickReading::*;

// The parameter is a pointer to a member of the reading, so one test body covers all six axes.
class AxisThresholdTest : public PollDecisionsTest, public ::testing::WithParamInterface<Axis> {};

TEST_P(AxisThresholdTest, ThresholdIsInclusiveAndTheReportedPositionBecomesTheReference)
{
    const Axis axis = GetParam();
    JoystickReading reading = centred();
    reading.*axis = 100;
    settle(reading);

    // 599 is 499 away from the stored 100, one short of the threshold. The stored position has to
    // stay at 100 after a silent poll.
    reading.*axis = 599;
    EXPECT_EQ(poll(reading), Events{});
    EXPECT_EQ(memory.lastState.*axis, 100u);

    reading.*axis = 600;
    ASSERT_EQ(poll(reading).size(), 1u);
    EXPECT_EQ(memory.lastState.*axis, 600u);

    // 1099 is 999 away from the first position but 499 from 600, so silence here proves that the
    // reported position became the reference.
    reading.*axis = 1099;
    EXPECT_EQ(poll(reading), Events{});
    reading.*axis = 100;  // back down by exactly the threshold
    EXPECT_EQ(poll(reading).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachAxis, AxisThresholdTest,
                         ::testing::Values(&JoystickReading::x, &JoystickReading::y, &JoystickReading::z,
                                           &JoystickReading::r, &JoystickReading::u, &JoystickReading::v),
                         [](const ::testing::TestParamInfo<Axis>& info) {
                             // Picks the letter by position, so "XYZRUV" must stay in the same
                             // order as the members listed in Values.
                             return std::string(1, "XYZRUV"[info.index]);
                         });

TEST_F(PollDecisionsTest, MovePayloadCarriesAllPositionsAndTheHat)
{
    settle(JoystickReading{});
    // The seventh value is the button word and the eighth the hat. The payload leaves the buttons
    // out and puts the joystick id in front.
    JoystickReading reading{1000, 2, 3, 4, 5, 6, 0, 9000};
    memory.lastPov = 9000;  // the hat is not news to the POV test
    EXPECT_EQ(poll(reading, 7), (Events{{"move", "7,1000,2,3,4,5,6,9000"}}));
    // The movement test's copy of the hat was 0 until now; raising the move took the whole
    // position over, hat included.
    EXPECT_EQ(memory.lastState.pov, 9000u);
}

TEST_F(PollDecisionsTest, DriftAccumulatesAgainstTheStoredReference)
{
    // Four steps of 100 stay silent because each is measured from the starting 32767, not from the
    // previous poll. If silent polls stored their position, a slow drift would never add up to 500
    // and would go unreported.
    JoystickReading reading = centred();
    const std::uint32_t start = reading.x;
    for (int step = 1; step <= 4; ++step) {
        reading.x = start + 100u * static_cast<std::uint32_t>(step);
        EXPECT_EQ(poll(reading), Events{}) << "poll " << step;
    }
    reading.x = start + 500;
    EXPECT_EQ(poll(reading), (Events{{"move", "0,33267,32767,32767,32767,32767,32767,65535"}}));
    EXPECT_EQ(memory.lastState.x, start + 500);
}

TEST_F(PollDecisionsTest, DistanceIsTheSigned32BitDifference)
{
    // Positions are unsigned, but the distance is the wrapped difference read as signed. From
    // 0xFFFFFFFF to 499 it is 500, where a plain unsigned comparison would see a gap of over four
    // billion.
    const struct {
        std::uint32_t stored;
        std::uint32_t read;
        bool moves;
    } cases[] = {
        {0u, 0xFFFFFFFFu, false},           // -1 is one step away from 0
        {0xFFFFFFFFu, 499u, true},          // -1 to 499 is 500
        {0x7FFFFFFFu, 0x80000000u, false},  // wraps to a distance of 1
        {0u, 0x80000000u, true},            // the one difference without a 32-bit absolute value
        {0u, 0x7FFFFFFFu, true},
    };
    for (const auto& c : cases) {
        JoystickReading reading = centred();
        reading.y = c.stored;
        // Settling anew makes the cases independent of one another, and leaves y as the one field
        // that differs in the poll.
        settle(reading);
        reading.y = c.read;
        EXPECT_EQ(poll(reading).size(), c.moves ? 1u : 0u) << c.stored << " -> " << c.read;
    }
}

TEST_F(PollDecisionsTest, UnsignedReadingsAreWrittenAsSignedDecimal)
{
    settle(JoystickReading{});
    // The second value is what raises the event: 0xFFFFFFFF is just 1 away from the stored 0,
    // while 0x80000000 is far beyond the threshold.
    const JoystickReading reading{0xFFFFFFFFu, 0x80000000u, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(poll(reading), (Events{{"move", "0,-1,-2147483648,0,0,0,0,0"}}));
}

// --- hat ------------------------------------------------------------------------------

TEST_F(PollDecisionsTest, HatChangeRaisesPovThenMove)
{
    JoystickReading reading = centred();
    // A hat value of 0 is a pushed position, not the centre, which is 65535. No axis moves in this
    // test, so the hat change alone also raises the move.
    reading.pov = 0;
    EXPECT_EQ(poll(reading), (Events{{"pov", "0,0"}, {"move", "0,32767,32767,32767,32767,32767,32767,0"}}));
    reading.pov = kPovCentred;
    EXPECT_EQ(poll(reading), (Events{{"pov", "0,65535"}, {"move", "0,32767,32767,32767,32767,32767,32767,65535"}}));
}

TEST_F(PollDecisionsTest, StateIsTakenOverWithoutTargets)
{
    targets = NotificationTargets();
    JoystickReading moved = centred();
    moved.x = 0;
    moved.pov = 18000;
    // The x axis travels 32767 and the hat leaves its centre, so both would be reported if
    // anything were registered.
    EXPECT_EQ(poll(moved), Events{});
    EXPECT_EQ(memory.lastState.x, 0u);
    EXPECT_EQ(memory.lastPov, 18000u);

    // A registration made now only sees later changes.
    targets.moveTarget = bstr("move");
    targets.povTarget = bstr("pov");
    EXPECT_EQ(poll(moved), Events{});
}

// --- priming --------------------------------------------------------------------------

TEST(StartPrimingTest, SetsBothFlagsOfEverySlot)
{
    JoystickMemory memory[kStateSlots];
    startPriming(memory);
    for (int j = 0; j < kStateSlots; ++j) {
        EXPECT_TRUE(memory[j].primeMove) << j;
        EXPECT_TRUE(memory[j].primePov) << j;
        // Clears the flags so that the check after the second start cannot pass on what the first
        // one left behind.
        memory[j].primeMove = memory[j].primePov = false;
    }
    startPriming(memory);  // a second start primes again
    for (int j = 0; j < kStateSlots; ++j)
        EXPECT_TRUE(memory[j].primeMove && memory[j].primePov) << j;
}

// Every start primes; only one that starts the poll forgets which joysticks are there, so
// that a start while the poll runs leaves their coming and going announced.
TEST(StartPrimingTest, OnlyAStartOfThePollForgetsWhichJoysticksAreThere)
{
    const struct {
        const char* name;
        // Both functions take the slot array by reference with its full size, which lets one table
        // run them through the same checks.
        void (*prime)(JoystickMemory (&)[kStateSlots]);
        bool presenceKnownAfter;
    } cases[] = {
        {"a start while the poll runs", &primeNextChanges, true},
        {"a start of the poll", &startPriming, false},
    };
    for (const auto& c : cases) {
        JoystickMemory memory[kStateSlots];
        for (int j = 0; j < kStateSlots; ++j) {
            // Alternating values reveal a function that overwrites this field with one constant;
            // both kinds of start must leave it alone.
            memory[j].answered = j % 2 == 0;
            memory[j].presenceKnown = true;
        }
        c.prime(memory);
        for (int j = 0; j < kStateSlots; ++j) {
            EXPECT_TRUE(memory[j].primeMove && memory[j].primePov) << c.name << ", slot " << j;
            EXPECT_EQ(memory[j].answered, j % 2 == 0) << c.name << ", slot " << j;
            EXPECT_EQ(memory[j].presenceKnown, c.presenceKnownAfter) << c.name << ", slot " << j;
        }
    }
}

TEST_F(PollDecisionsTest, PrimedPollTakesTheCurrentStateOverSilently)
{
    // All zeros differ from the centred reading in the axes and in the hat, so the poll detects
    // both kinds of change and uses up both flags.
    settle(JoystickReading{});  // whatever was stored before start
    memory.primeMove = memory.primePov = true;
    EXPECT_EQ(poll(centred()), Events{});
    EXPECT_EQ(memory.lastState.x, 32767u);
    EXPECT_EQ(memory.lastPov, kPovCentred);
    EXPECT_FALSE(memory.primeMove);
    EXPECT_FALSE(memory.primePov);

    JoystickReading reading = centred();
    reading.pov = 9000;
    EXPECT_EQ(poll(reading).size(), 2u);  // the user's first change is reported
}

TEST_F(PollDecisionsTest, PrimeFlagsWaitForTheFirstRealChange)
{
    memory.primeMove = memory.primePov = true;
    EXPECT_EQ(poll(centred()), Events{});  // nothing changed since the stored state
    EXPECT_TRUE(memory.primeMove);
    EXPECT_TRUE(memory.primePov);

    JoystickReading reading = centred();
    // This change concerns the movement test alone: it clears primeMove and leaves primePov set
    // for the hat change that follows.
    reading.x = 0;
    EXPECT_EQ(poll(reading), Events{});  // first movement swallowed
    reading.pov = 0;
    // The POV test sees its first change and swallows it; the movement test sees its
    // second movement and reports it.
    EXPECT_EQ(poll(reading), (Events{{"move", "0,0,32767,32767,32767,32767,32767,0"}}));
    // Both flags are used up by now and the hat stays where it is, so the way back raises a single
    // move.
    reading.x = 32767;
    EXPECT_EQ(poll(reading).size(), 1u);
}

TEST_F(PollDecisionsTest, HatPrimeAndMovePrimeAreIndependent)
{
    // With primeMove clear, the same hat change is swallowed by the POV test and still reported by
    // the movement test.
    memory.primePov = true;
    JoystickReading reading = centred();
    reading.pov = 0;
    EXPECT_EQ(poll(reading), (Events{{"move", "0,32767,32767,32767,32767,32767,32767,0"}}));
}

TEST_F(PollDecisionsTest, ButtonsHaveNoPrimeFlagAndStartFromNoneDown)
{
    // Fresh memory holds zeros, so the axes and hat count as changed and their flags swallow that.
    // Buttons have no such flag: one already held at the start is reported as pressed.
    memory = JoystickMemory{};
    memory.primeMove = memory.primePov = true;
    EXPECT_EQ(poll(withButtons(1)), (Events{{"b0", "0,1"}, {"any", "0,0,1"}, {"mask", "0,1" + zeros(31)}}));
}

// --- buttons --------------------------------------------------------------------------

TEST_F(PollDecisionsTest, ButtonThreeDownOnJoystickOne)
{
    EXPECT_EQ(poll(withButtons(1u << 3), 1), (Events{{"b3", "1,1"}, {"any", "1,3,1"}, {"mask", "1,0001" + zeros(28)}}));
    EXPECT_EQ(memory.lastState.buttons, 8u);
}

TEST_F(PollDecisionsTest, ChangedButtonsAreReportedInAscendingOrderSingleBeforeAny)
{
    // Buttons 0 and 31 are down before, 2 and 31 after. Button 31 did not change, so it raises no
    // event of its own, yet it still appears as the last character of the mask.
    settle(withButtons(0x80000001u));
    EXPECT_EQ(
        poll(withButtons(0x80000004u)),
        (Events{
            {"b0", "0,0"}, {"any", "0,0,0"}, {"b2", "0,1"}, {"any", "0,2,1"}, {"mask", "0,001" + zeros(28) + "1"}}));
}

TEST_F(PollDecisionsTest, OnlyRegisteredButtonTargetsAreUsed)
{
    targets = NotificationTargets();
    targets.buttonTargets[5] = bstr("b5");
    // Two buttons go down but one has a target; the other is stored without an event, giving 0x20
    // + 0x40 = 0x60.
    EXPECT_EQ(poll(withButtons((1u << 5) | (1u << 6))), (Events{{"b5", "0,1"}}));
    EXPECT_EQ(memory.lastState.buttons, 0x60u);  // taken over without targets too
}

TEST_F(PollDecisionsTest, UnchangedButtonsRaiseNothing)
{
    settle(withButtons(0x11u));
    EXPECT_EQ(poll(withButtons(0x11u)), Events{});
}

// --- combos ---------------------------------------------------------------------------

struct ComboCase {
    const char* name;
    // A combo fires when none of its buttons were down in the old word and the new word equals the
    // mask exactly. With mask 0x3, 0x4 to 0x3 fires, while 0x1 to 0x3 and 0x0 to 0x7 do not.
    std::uint32_t mask;
    std::uint32_t oldWord;
    std::uint32_t newWord;
    bool fires;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes, so it has to stay in the namespace of ComboCase.
void PrintTo(const ComboCase& c, std::ostream* out) { *out << c.name; }

class ComboTest : public PollDecisionsTest, public ::testing::WithParamInterface<ComboCase> {};

TEST_P(ComboTest, FiresOnlyFromNoneOfItsButtonsToExactlyItsMask)
{
    const ComboCase& c = GetParam();
    addCombo(4, c.mask, "combo");
    settle(withButtons(c.oldWord));
    const Events events = poll(withButtons(c.newWord));
    // Axes and hat are unchanged since the settle, so no pov or move event can come first and a
    // combo that fired is at the front.
    const bool fired = !events.empty() && events.front().first == "combo";
    EXPECT_EQ(fired, c.fires);
    if (fired) {
        EXPECT_EQ(events.front().second, "0," + text(MaskToString(c.newWord)));
    }
}

INSTANTIATE_TEST_SUITE_P(Words, ComboTest,
                         ::testing::Values(ComboCase{"BothDownTogether", 0x3, 0x0, 0x3, true},
                                           ComboCase{"SecondPressedWhileFirstHeld", 0x3, 0x1, 0x3, false},
                                           ComboCase{"OtherButtonHeldBefore", 0x3, 0x4, 0x3, true},
                                           ComboCase{"ExtraButtonDown", 0x3, 0x0, 0x7, false},
                                           ComboCase{"OnlyPartDown", 0x3, 0x0, 0x1, false},
                                           ComboCase{"MaskZeroOnRelease", 0x0, 0x5, 0x0, true}),
                         [](const ::testing::TestParamInfo<ComboCase>& info) { return std::string(info.param.name); });

TEST_F(PollDecisionsTest, ComboSuppressesSingleAndAnyButNotTheMaskEvent)
{
    addCombo(0, 0x3, "combo");
    // The combo stands in for b0, b1 and their two any events; the mask event still follows it.
    EXPECT_EQ(poll(withButtons(0x3)), (Events{{"combo", "0,11" + zeros(30)}, {"mask", "0,11" + zeros(30)}}));
}

TEST_F(PollDecisionsTest, ComboWithoutTargetDoesNotFireOrSuppress)
{
    targets.comboMasks[0] = 0x3;                   // a cleared slot keeps its mask
    EXPECT_EQ(poll(withButtons(0x3)).size(), 5u);  // two buttons, each single and any, then the mask
}

TEST_F(PollDecisionsTest, FirstMatchingComboSlotWins)
{
    // Slot 2 is filled before slot 1, so the result shows that the lower slot number decides and
    // not the order of registration.
    addCombo(2, 0x3, "later");
    addCombo(1, 0x3, "earlier");
    const Events events = poll(withButtons(0x3));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().first, "earlier");
    // One combo plus the mask event: the second matching slot is not raised as well.
    EXPECT_EQ(events.size(), 2u);
}

// --- order of all kinds ---------------------------------------------------------------

TEST_F(PollDecisionsTest, EventsOfOnePollComeInTheirFixedOrder)
{
    JoystickReading reading = withButtons(0x1);
    reading.pov = 27000;
    EXPECT_EQ(poll(reading, 2), (Events{{"pov", "2,27000"},
                                        {"move", "2,32767,32767,32767,32767,32767,32767,27000"},
                                        {"b0", "2,1"},
                                        {"any", "2,0,1"},
                                        {"mask", "2,1" + zeros(31)}}));

    // The last poll left button 0 down, which is outside mask 0x6, so the combo can fire. It also
    // suppresses the release of button 0, which shows in the mask event alone.
    addCombo(0, 0x6, "combo");
    reading.buttons = 0x6;
    reading.pov = kPovCentred;
    EXPECT_EQ(poll(reading, 2), (Events{{"pov", "2,65535"},
                                        {"move", "2,32767,32767,32767,32767,32767,32767,65535"},
                                        {"combo", "2,011" + zeros(29)},
                                        {"mask", "2,011" + zeros(29)}}));
}

}  // namespace

// --- triggers ----------------------------------------------------------------------------

// One pass's trigger reading for the trigger test: none (no gamepad paired), or the pad's two
// triggers and whether it changed since its last read.
struct TriggerStep {
    // When false, the test passes a null reading and the other input fields go unused.
    bool paired;
    std::uint8_t left;
    std::uint8_t right;
    bool changed;
    std::vector<std::string> expected;  // the onJoyTriggers payloads raised
};

TriggerStep pulled(std::uint8_t left, std::uint8_t right, std::vector<std::string> expected)
{
    return {true, left, right, true, std::move(expected)};
}
TriggerStep unchangedPad(std::uint8_t left, std::uint8_t right, std::vector<std::string> expected)
{
    // The trigger values passed here may differ from the earlier ones on purpose, to show whether
    // they are ignored.
    return {true, left, right, false, std::move(expected)};
}
TriggerStep noPad(std::vector<std::string> expected) { return {false, 0, 0, true, std::move(expected)}; }

TEST(TriggerDecisionsTest, RaisedOncePerPassWhenWhatTheApplicationHeardDiffers)
{
    // Trigger bytes are widened to 16 bits by multiplying by 257, so 255 becomes the full 65535,
    // 128 becomes 32896 and 1 becomes 257.
    const struct {
        const char* name;
        std::vector<TriggerStep> steps;
    } cases[] = {
        {"each alone, which the shared Z axis cannot tell from the other released",
         {pulled(200, 0, {"0,51400,0"}), pulled(0, 0, {"0,0,0"}), pulled(0, 255, {"0,0,65535"})}},
        {"both together: one event, where Z reads centred",
         {pulled(128, 128, {"0,32896,32896"}), pulled(255, 255, {"0,65535,65535"})}},
        {"released and unchanged: nothing", {pulled(0, 0, {}), pulled(0, 0, {}), noPad({})}},
        {"a pad that has not changed keeps what was read",
         {pulled(10, 20, {"0,2570,5140"}), unchangedPad(99, 99, {}), pulled(10, 20, {})}},
        {"but what the first pass with the pad reads counts, changed or not",
         {noPad({}), unchangedPad(30, 0, {"0,7710,0"})}},
        {"the pad going releases what was heard, once", {pulled(255, 1, {"0,65535,257"}), noPad({"0,0,0"}), noPad({})}},
    };
    for (const auto& c : cases) {
        NotificationTargets targets;
        targets.triggersTarget = bstr("triggers");
        // Shared by the passes of one case and new for the next, since a pass is judged against
        // what earlier passes read and reported.
        JoystickMemory memory;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const TriggerStep& step = c.steps[i];
            TriggerReading reading;
            reading.left = step.left;
            reading.right = step.right;
            reading.changed = step.changed;
            // A new list for every pass, so an event raised twice or one pass late shows up under
            // the wrong index.
            std::vector<PollEvent> events;
            decideTriggers(0, step.paired ? &reading : nullptr, memory, targets, events);
            std::vector<std::string> got;
            for (const PollEvent& event : events) {
                EXPECT_EQ(text(event.target), "triggers");
                got.push_back(text(event.payload));
            }
            EXPECT_EQ(got, step.expected) << c.name << ", pass " << i;
        }
    }
}

TEST(TriggerDecisionsTest, ATargetRegisteredWhileATriggerIsHeldHearsItAtTheNextPass)
{
    NotificationTargets targets;
    JoystickMemory memory;
    TriggerReading reading;
    reading.right = 100;
    std::vector<PollEvent> events;
    // Nothing is registered yet, so no event is raised, but the pull has to be remembered for the
    // pass below.
    decideTriggers(3, &reading, memory, targets, events);
    EXPECT_TRUE(events.empty());
    targets.triggersTarget = bstr("throttle");
    // An unchanged pad means the event must come from the remembered value, 100 * 257 = 25700. It
    // is due because the application has not heard that value yet.
    reading.changed = false;
    decideTriggers(3, &reading, memory, targets, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text(events[0].payload), "3,0,25700");
}
