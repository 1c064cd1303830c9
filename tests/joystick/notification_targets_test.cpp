// setNotify and clearNotify: which registration an event name addresses, the button range,
// and how combo masks share the 25 slots.
#include <gtest/gtest.h>

#include "joystick/mask_text.h"
#include "joystick/notification_targets.h"
#include "tests/joystick/bstring_text.h"

namespace {

// Drives setNotify and clearNotify with text arguments and reads the outcome straight from the
// fields of NotificationTargets. A combo registration is a pair, comboMasks[k] with
// comboTargets[k], and an empty target is what marks a slot as free; its mask may still hold an
// old value. The helpers convert strings, look slots up by target and fill the table.
// SingleTargetEventTest runs one body for each event that has a single target field.
class NotificationTargetsTest : public ::testing::Test {
protected:
    // The defaults, button 0 and an empty mask, are what setNotify gets when an argument is
    // absent.
    int set(const std::string& event, const std::string& target, long button = 0, const std::string& mask = "")
    {
        return targets.setNotify(bstr(event), button, bstr(mask), bstr(target));
    }
    int clear(const std::string& event, long button = 0, const std::string& mask = "")
    {
        return targets.clearNotify(bstr(event), button, bstr(mask));
    }
    int setCombo(std::uint32_t word, const std::string& target)
    {
        // Goes through the mask's text form, so setNotify has to parse back the word that was
        // given.
        return set("onJoyCombo", target, 0, text(MaskToString(word)));
    }
    // The slot in use whose target is `target`, or -1.
    int slotOf(const std::string& target) const
    {
        for (int k = 0; k < NotificationTargets::kComboSlots; ++k) {
            if (text(targets.comboTargets[k]) == target)
                return k;
        }
        return -1;
    }
    // Counts targets and not masks, because a cleared slot keeps its mask and mask 0 is a valid
    // registration.
    int slotsInUse() const
    {
        int used = 0;
        for (const BString& target : targets.comboTargets)
            used += target.IsEmpty() ? 0 : 1;
        return used;
    }
    // Fills all 25 slots with the masks 1..25, targets "c1".."c25".
    void fillAllComboSlots()
    {
        // Each new mask takes the lowest free slot, so mask m ends up in slot m - 1: mask 4 in
        // slot 3, mask 7 in slot 6. The tests below rely on this.
        for (std::uint32_t m = 1; m <= NotificationTargets::kComboSlots; ++m)
            ASSERT_EQ(setCombo(m, "c" + std::to_string(m)), 0);
    }

    NotificationTargets targets;
};

// Names an event and, as a pointer to member, the field it must set, so one test body serves every
// row.
struct SingleTargetCase {
    const char* event;
    BString NotificationTargets::*target;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes instead of the event's name.
void PrintTo(const SingleTargetCase& c, std::ostream* out) { *out << '"' << c.event << '"'; }

// Adds only the parameter interface, as the fixture already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class SingleTargetEventTest : public NotificationTargetsTest, public ::testing::WithParamInterface<SingleTargetCase> {};

TEST_P(SingleTargetEventTest, SetsAndClearsOnlyItsOwnTarget)
{
    const BString NotificationTargets::*own = GetParam().target;
    ASSERT_EQ(set(GetParam().event, "handler"), 0);
    EXPECT_EQ(text(targets.*own), "handler");
    for (auto other : {&NotificationTargets::moveTarget, &NotificationTargets::povTarget,
                       &NotificationTargets::anyButtonTarget, &NotificationTargets::buttonMaskTarget,
                       &NotificationTargets::connectTarget, &NotificationTargets::disconnectTarget}) {
        if (other != own) {
            EXPECT_TRUE((targets.*other).IsEmpty());
        }
    }
    EXPECT_EQ(slotsInUse(), 0);

    // A second set without a clear between replaces the target and is no error.
    ASSERT_EQ(set(GetParam().event, "replacement"), 0);
    EXPECT_EQ(text(targets.*own), "replacement");
    ASSERT_EQ(clear(GetParam().event), 0);
    EXPECT_TRUE((targets.*own).IsEmpty());
}

// Some rows change the case or put blanks and tabs around the name: both are ignored when the name
// is matched. Blanks inside a name are not, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Events, SingleTargetEventTest,
                         ::testing::Values(SingleTargetCase{"onJoyMove", &NotificationTargets::moveTarget},
                                           SingleTargetCase{"  onjoymove\t", &NotificationTargets::moveTarget},
                                           SingleTargetCase{"onJoyPOV", &NotificationTargets::povTarget},
                                           SingleTargetCase{"onJoyAnyButton", &NotificationTargets::anyButtonTarget},
                                           SingleTargetCase{"ONJOYBUTTONMASK", &NotificationTargets::buttonMaskTarget},
                                           SingleTargetCase{"onJoyConnect", &NotificationTargets::connectTarget},
                                           SingleTargetCase{" onjoyDISCONNECT ",
                                                            &NotificationTargets::disconnectTarget},
                                           SingleTargetCase{"onJoyTriggers", &NotificationTargets::triggersTarget}));

TEST_F(NotificationTargetsTest, UnrecognisedEventNamesChangeNothing)
{
    // Near misses: a letter too many or too few, a blank inside, a digit at the end, nothing at
    // all. A match on the beginning of a name alone would let \"onJoyMoves\" through.
    for (const char* event : {"onJoyMoves", "", "   ", "onJoy Move", "joyMove", "onJoyCombo2", "onJoyConnected",
                              "onJoyDis connect", "onJoyTrigger"}) {
        EXPECT_EQ(set(event, "handler"), kUnknownEvent) << event;
        EXPECT_EQ(clear(event), kUnknownEvent) << event;
    }
    EXPECT_TRUE(targets.moveTarget.IsEmpty());
    EXPECT_EQ(slotsInUse(), 0);
}

TEST_F(NotificationTargetsTest, SingleButtonAcceptsOnlyIdsZeroToThirtyOne)
{
    const struct {
        long button;
        int code;
    } cases[] = {{0, 0}, {31, 0}, {32, kBadButton}, {-1, kBadButton}};
    // Setting and clearing check the same range, 0 to 31, so a button that could never be
    // registered is also an error to clear.
    for (const auto& c : cases) {
        EXPECT_EQ(set("onJoySingleButton", "b" + std::to_string(c.button), c.button), c.code) << c.button;
        EXPECT_EQ(clear("onJoySingleButton", c.button), c.code) << c.button;
    }
}

TEST_F(NotificationTargetsTest, SingleButtonRegistersOnlyThatButton)
{
    ASSERT_EQ(set("onJoySingleButton", "b0"), 0);  // an absent button reads as 0
    ASSERT_EQ(set("onJoySingleButton", "b31", 31), 0);
    ASSERT_EQ(set("onJoySingleButton", "b32", 32), kBadButton);
    // Goes through all the buttons, so the refused 32 is shown to have landed in no other entry,
    // such as 0 by wrapping round.
    for (int i = 0; i < NotificationTargets::kButtons; ++i) {
        const std::string expected = i == 0 ? "b0" : i == 31 ? "b31" : "";
        EXPECT_EQ(text(targets.buttonTargets[i]), expected) << i;
    }
    ASSERT_EQ(clear("onJoySingleButton", 31), 0);
    EXPECT_TRUE(targets.buttonTargets[31].IsEmpty());
    EXPECT_EQ(text(targets.buttonTargets[0]), "b0");
}

TEST_F(NotificationTargetsTest, SameMaskTwiceKeepsOneSlotWithTheSecondTarget)
{
    ASSERT_EQ(set("onJoyCombo", "first", 0, "11"), 0);
    ASSERT_EQ(set("onJoyCombo", "second", 0, "11"), 0);
    EXPECT_EQ(slotsInUse(), 1);
    EXPECT_EQ(slotOf("second"), 0);
    // The text \"11\" is read as binary digits: bits 0 and 1 give 3.
    EXPECT_EQ(targets.comboMasks[0], 3u);
}

TEST_F(NotificationTargetsTest, AbsentMaskRegistersMaskZero)
{
    ASSERT_EQ(set("onJoyCombo", "released"), 0);
    EXPECT_EQ(slotOf("released"), 0);
    // An empty mask is a registration like any other, for the state with no button held, and not
    // an error.
    EXPECT_EQ(targets.comboMasks[0], 0u);
}

TEST_F(NotificationTargetsTest, TwentySixthNewMaskIsSilentlyDropped)
{
    fillAllComboSlots();
    // Returns 0 although nothing is stored, so a caller cannot tell from the code that the table
    // was full. The loop below shows that none of the 25 was pushed out.
    EXPECT_EQ(setCombo(26, "c26"), 0);
    EXPECT_EQ(slotOf("c26"), -1);
    EXPECT_EQ(targets.findComboSlot(26), -1);
    for (std::uint32_t m = 1; m <= NotificationTargets::kComboSlots; ++m)
        EXPECT_EQ(targets.comboMasks[slotOf("c" + std::to_string(m))], m);
}

TEST_F(NotificationTargetsTest, FullSlotsStillReplaceTheTargetOfARegisteredMask)
{
    fillAllComboSlots();
    ASSERT_EQ(setCombo(7, "seven again"), 0);
    // The mask is looked up before a free slot is sought, so a full table is no obstacle: mask 7
    // stays in slot 6 and only its target changes.
    EXPECT_EQ(slotOf("seven again"), 6);
    EXPECT_EQ(slotOf("c7"), -1);
    EXPECT_EQ(slotsInUse(), NotificationTargets::kComboSlots);
}

TEST_F(NotificationTargetsTest, ClearedSlotGoesToANewMaskButNotToOneAlreadyHeld)
{
    fillAllComboSlots();
    ASSERT_EQ(clear("onJoyCombo", 0, text(MaskToString(4))), 0);
    EXPECT_TRUE(targets.comboTargets[3].IsEmpty());
    EXPECT_EQ(targets.comboMasks[3], 4u);  // a cleared slot keeps its mask

    // A mask another slot already holds stays in that slot.
    ASSERT_EQ(setCombo(11, "eleven again"), 0);
    EXPECT_EQ(slotOf("eleven again"), 10);
    EXPECT_TRUE(targets.comboTargets[3].IsEmpty());

    // No slot holds mask 100, so it takes the free slot 3 and overwrites the 4 left there.
    ASSERT_EQ(setCombo(100, "new"), 0);
    EXPECT_EQ(slotOf("new"), 3);
    EXPECT_EQ(targets.comboMasks[3], 100u);
}

TEST_F(NotificationTargetsTest, ClearedMaskComesBackToItsOwnSlot)
{
    ASSERT_EQ(setCombo(1, "a"), 0);
    ASSERT_EQ(setCombo(2, "b"), 0);
    ASSERT_EQ(setCombo(4, "c"), 0);
    ASSERT_EQ(clear("onJoyCombo", 0, text(MaskToString(1))), 0);
    ASSERT_EQ(clear("onJoyCombo", 0, text(MaskToString(2))), 0);
    // Slot 0 is the lowest free one, but slot 1 already holds mask 2.
    ASSERT_EQ(setCombo(2, "b again"), 0);
    // Had it gone to slot 0, two slots would hold mask 2 and a lookup by mask would no longer have
    // one answer.
    EXPECT_EQ(slotOf("b again"), 1);
    EXPECT_TRUE(targets.comboTargets[0].IsEmpty());
}

TEST_F(NotificationTargetsTest, ClearingAnUnregisteredComboSetsNoTarget)
{
    ASSERT_EQ(setCombo(1, "a"), 0);
    // The first character of a mask is bit 0, so \"001\" is 4 and not the registered 1. Clearing a
    // mask that no slot holds still returns 0.
    EXPECT_EQ(clear("onJoyCombo", 0, "001"), 0);
    EXPECT_EQ(slotsInUse(), 1);
    EXPECT_EQ(slotOf("a"), 0);
    EXPECT_EQ(targets.comboMasks[0], 1u);
}

TEST_F(NotificationTargetsTest, EmptyResultRemovesTheRegistration)
{
    ASSERT_EQ(set("onJoyMove", "handler"), 0);
    // An empty target is how a field says that nothing is registered, so setting one amounts to a
    // clear and returns 0.
    ASSERT_EQ(set("onJoyMove", ""), 0);
    EXPECT_TRUE(targets.moveTarget.IsEmpty());
}

}  // namespace
