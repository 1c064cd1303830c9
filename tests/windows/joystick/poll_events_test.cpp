// The poll end to end: the virtual joysticks change, the timer ticks on the test thread's
// host window, and the events arrive there as WM_COPYDATA, in order and with exact payloads.
#include <string>

#include "tests/support/session_targets.h"
#include "tests/windows/joystick/joystick_test_host.h"

namespace joytest {
namespace {

// Joysticks 0 and 1 plugged and centred, every event kind registered (button 3 alone for
// the single-button event, the buttons 0 and 1 together as a combo), and the poll started
// with its first, silent pass done.
class JoystickPoll : public JoystickPluginTest {
protected:
    void SetUp() override
    {
        JoystickPluginTest::SetUp();
        if (HasFatalFailure())
            return;
        joysticks.plug(0, defaultCaps());
        joysticks.plug(1, defaultCaps());
        for (const testsupport::NotifyRegistration& registration : testsupport::sessionTargets())
            notify(registration.event, registration.target, registration.more);
        ASSERT_EQ(sync(u"start"), 0);
        ticks(1);
        ASSERT_EQ(takeEvents(), Events{}) << "the first pass after start takes the state over silently";
    }

    // Changes joystick `id`, lets exactly one more pass see it, returns what it raised.
    Events after(UINT id, const std::function<void(JOYINFOEX&)>& change)
    {
        joysticks.edit(id, change);
        ticks(1);
        return takeEvents();
    }
    Events moveX(UINT id, DWORD x)
    {
        return after(id, [x](JOYINFOEX& s) { s.dwXpos = x; });
    }
    Events buttons(UINT id, DWORD word)
    {
        return after(id, [word](JOYINFOEX& s) { s.dwButtons = word; });
    }
};

std::string centredMove(int id, DWORD x, DWORD pov = JOY_POVCENTERED)
{
    return "move = " + std::to_string(id) + "," + std::to_string(x) + ",32767,32767,32767,32767,32767," +
           std::to_string(pov);
}

TEST_F(JoystickPoll, ThresholdIsInclusiveAndCountsFromTheLastReportedPosition)
{
    const struct {
        DWORD x;
        bool reported;
    } steps[] = {
        {kCentre + 499, false},
        {kCentre + 500, true},
        {kCentre + 500 + 499, false},  // 999 from the centre, but the reference moved
        {kCentre + 1000, true},
    };
    for (const auto& step : steps)
        EXPECT_EQ(moveX(0, step.x), step.reported ? Events{centredMove(0, step.x)} : Events{}) << step.x;
}

TEST_F(JoystickPoll, DriftIsReportedOnTheFifthPollOfOneHundred)
{
    for (DWORD drift = 100; drift < 500; drift += 100)
        EXPECT_EQ(moveX(0, kCentre + drift), Events{}) << drift;
    EXPECT_EQ(moveX(0, kCentre + 500), Events{centredMove(0, kCentre + 500)});
}

TEST_F(JoystickPoll, HatRaisesPovThenMoveBothWays)
{
    EXPECT_EQ(after(0, [](JOYINFOEX& s) { s.dwPOV = 0; }), (Events{"pov = 0,0", centredMove(0, kCentre, 0)}));
    EXPECT_EQ(after(0, [](JOYINFOEX& s) { s.dwPOV = JOY_POVCENTERED; }),
              (Events{"pov = 0,65535", centredMove(0, kCentre, JOY_POVCENTERED)}));
}

TEST_F(JoystickPoll, ButtonThreeOnJoystickOneRaisesSingleAnyAndMask)
{
    EXPECT_EQ(buttons(1, 1u << 3), (Events{"b3 = 1,1", "any = 1,3,1", "mask = 1,0001" + std::string(28, '0')}));
    EXPECT_EQ(buttons(1, 0), (Events{"b3 = 1,0", "any = 1,3,0", "mask = 1," + maskText(0)}));
}

TEST_F(JoystickPoll, ComboFiresOnlyWhenAllItsButtonsGoDownInOneInterval)
{
    EXPECT_EQ(buttons(0, 0b11), (Events{"combo = 0," + maskText(0b11), "mask = 0," + maskText(0b11)}));
    EXPECT_EQ(buttons(0, 0), (Events{"any = 0,0,0", "any = 0,1,0", "mask = 0," + maskText(0)}));
    // One after the other: the plain button events, never the combo.
    EXPECT_EQ(buttons(0, 0b01), (Events{"any = 0,0,1", "mask = 0," + maskText(0b01)}));
    EXPECT_EQ(buttons(0, 0b11), (Events{"any = 0,1,1", "mask = 0," + maskText(0b11)}));
}

TEST_F(JoystickPoll, OnePollReportsEachJoystickInTurnAndEachKindInItsPlace)
{
    joysticks.edit(1, [](JOYINFOEX& s) {
        s.dwXpos = 1000;
        s.dwButtons = 1u << 3 | 1u << 5;
    });
    joysticks.edit(0, [](JOYINFOEX& s) {
        s.dwPOV = 9000;
        s.dwXpos = 60000;
        s.dwButtons = 0b11;
    });
    ticks(1);
    EXPECT_EQ(takeEvents(), (Events{"pov = 0,9000", centredMove(0, 60000, 9000), "combo = 0," + maskText(0b11),
                                    "mask = 0," + maskText(0b11), centredMove(1, 1000), "b3 = 1,1", "any = 1,3,1",
                                    "any = 1,5,1", "mask = 1," + maskText(1u << 3 | 1u << 5)}));
}

}  // namespace
}  // namespace joytest
