// The table of event kinds: every row is reachable by its name and owns its targets, so a
// row added with a slot it shares with another, or a name another row already matches,
// fails here.
#include <gtest/gtest.h>

#include "joystick/event_kinds.h"
#include "tests/joystick/bstring_text.h"

namespace {

// Whether any target is set in the storage that the kind's slot selects. For the button and combo
// slots one filled entry is enough, whichever index it has.
bool registered(const NotificationTargets& targets, const EventKind& kind)
{
    switch (kind.slot) {
    case TargetSlot::Single: return !(targets.*(kind.single)).IsEmpty();
    case TargetSlot::PerButton:
        for (const BString& target : targets.buttonTargets) {
            if (!target.IsEmpty())
                return true;
        }
        return false;
    case TargetSlot::PerComboMask:
        for (const BString& target : targets.comboTargets) {
            if (!target.IsEmpty())
                return true;
        }
        return false;
    }
    // Reached only if slot holds none of the listed values.
    return false;
}

TEST(EventKinds, EachNameRegistersAndClearsItsOwnTargetsAlone)
{
    for (const EventKind& kind : kEventKinds) {
        const std::string name = text(BString(kind.name));
        NotificationTargets targets;
        // Fresh targets for each kind, so nothing carries over. The same number and mask are
        // passed for every kind, and the clear below repeats them to address the same entry.
        ASSERT_EQ(targets.setNotify(BString(kind.name), 5, bstr("11"), bstr("handler")), 0) << name;
        // Checks every row, not just the one set: two rows sharing storage would both read as
        // registered, and only the row itself may.
        for (const EventKind& other : kEventKinds)
            EXPECT_EQ(registered(targets, other), &other == &kind) << name << " against " << text(BString(other.name));
        ASSERT_EQ(targets.clearNotify(BString(kind.name), 5, bstr("11")), 0) << name;
        EXPECT_FALSE(registered(targets, kind)) << name;
    }
}

TEST(EventKinds, NamesAreFoundTrimmedAndInAnyCaseOfTheLetters)
{
    for (const EventKind& kind : kEventKinds) {
        BString lower(kind.name);
        lower.MakeLower();
        // Comparing addresses proves that this very row was found, not an earlier one whose name
        // also matches.
        EXPECT_EQ(findEventKind(BString(u" \t") + lower + u" "), &kind) << text(lower);
        BString upper(kind.name);
        upper.MakeUpper();
        EXPECT_EQ(findEventKind(upper), &kind) << text(upper);
    }
    // A beginning shared by all the names is not a match, and neither is an empty name.
    EXPECT_EQ(findEventKind(BString(u"onJoy")), nullptr);
    EXPECT_EQ(findEventKind(BString()), nullptr);
}

TEST(EventKinds, TheManifestListsTheNamesInTableOrder)
{
    // Pins the order and the bare commas exactly, so adding, renaming or moving a row means
    // changing this text as well.
    EXPECT_EQ(text(eventNameList()),
              "onJoyMove,onJoyPOV,onJoySingleButton,onJoyAnyButton,onJoyButtonMask,onJoyCombo,onJoyConnect,"
              "onJoyDisconnect,onJoyTriggers");
}

}  // namespace
