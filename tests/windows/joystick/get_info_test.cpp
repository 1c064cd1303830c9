// getInfo through DispatchSync with the virtual joysticks: which ids are listed, and every
// field of the capabilities record as winmm hands it to the shipping plug-in.
#include <string>
#include <vector>

#include "tests/windows/joystick/joystick_test_host.h"

namespace joytest {
namespace {

class JoystickGetInfo : public JoystickPluginTest {
protected:
    // Gives back the value field of the result record. A record of any other shape is reported as
    // a failure and yields an empty string, so the caller's own comparison then fails as well.
    std::string report()
    {
        std::vector<Text> fields;
        EXPECT_EQ(sync(u"getInfo", {{u"result", u"info"}}, &fields), 0);
        // The size is tested first, so fields[0] is not read from an empty record.
        if (fields.size() != 2 || fields[0] != u"info") {
            ADD_FAILURE() << "the result record does not hold the one variable info";
            return {};
        }
        return testhost::narrow(fields[1]);
    }
};

// Counts overlapping matches too, since each search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST_F(JoystickGetInfo, NoJoystickGivesTheOpeningAndClosingTextsOnly)
{
    EXPECT_EQ(report(), "<joysticks>\\u000a</joysticks>");
}

TEST_F(JoystickGetInfo, OnlyTheAttachedIdIsListed)
{
    joysticks.plug(2, defaultCaps());
    const std::string text = report();
    // With 0 as its start position, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("<joysticks>\\u000a<joystick id='2' ", 0), 0u) << text;
    // The space after the tag name keeps the enclosing <joysticks> from being counted.
    EXPECT_EQ(occurrences(text, "<joystick "), 1u) << text;
}

TEST_F(JoystickGetInfo, EveryCapabilityFieldReachesItsAttribute)
{
    // Nearly every field gets a value of its own, so two swapped fields show up in the comparison:
    // the lower ends run from 1 to 6, the upper ends from 101.
    JOYCAPSA caps{};
    // The ids come out as eight upper-case hex digits: 0x45E is expected as 0000045E.
    caps.wMid = 0x45E;
    caps.wPid = 0xB05A;
    lstrcpynA(caps.szPname, "Test Pad", sizeof caps.szPname);
    lstrcpynA(caps.szOEMVxD, "OEM Driver", sizeof caps.szOEMVxD);
    caps.wNumAxes = 3;
    caps.wMaxAxes = 6;
    caps.wNumButtons = 10;
    caps.wMaxButtons = 32;
    // The u and v flags are left out, yet their ranges are still expected in the report: hasu='0'
    // goes with u='5,105'.
    caps.wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASPOV | JOYCAPS_POVCTS;
    caps.wXmin = 1, caps.wXmax = 101;
    caps.wYmin = 2, caps.wYmax = 102;
    caps.wZmin = 3, caps.wZmax = 103;
    caps.wRmin = 4, caps.wRmax = 104;
    caps.wUmin = 5, caps.wUmax = 105;
    caps.wVmin = 6, caps.wVmax = 0xFFFFFFFF;  // unsigned words are written as signed decimal
    joysticks.plug(3, caps);
    EXPECT_EQ(report(), "<joysticks>\\u000a"
                        "<joystick id='3' name='Test Pad' oem='OEM Driver' mid='0000045E' pid='0000B05A' "
                        "axes='3' maxaxes='6' buttons='10' maxbuttons='32' "
                        "hasz='1' hasr='1' hasu='0' hasv='0' haspov='1' haspov4dir='0' haspovcts='1' "
                        "x='1,101' y='2,102' z='3,103' r='4,104' u='5,105' v='6,-1' />\\u000a"
                        "</joysticks>");
}

TEST_F(JoystickGetInfo, HatFlagsAreEachZeroOrOne)
{
    const struct {
        UINT caps;
        const char* expected;
    } cases[] = {
        {0, "haspov='0' haspov4dir='0' haspovcts='0' "},
        {JOYCAPS_HASPOV | JOYCAPS_POV4DIR, "haspov='1' haspov4dir='1' haspovcts='0' "},
        {JOYCAPS_HASPOV | JOYCAPS_POVCTS, "haspov='1' haspov4dir='0' haspovcts='1' "},
    };
    for (const auto& c : cases) {
        JOYCAPSA caps = defaultCaps();
        caps.wCaps = c.caps;
        // The same id is plugged again with no unplug in between, so each report has to show the
        // latest flags.
        joysticks.plug(0, caps);
        const std::string text = report();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

// The names sit inside quoted attributes, so the plug-in escapes them to keep the report
// readable as XML.
TEST_F(JoystickGetInfo, NamesAreEscapedInsideTheirAttributes)
{
    JOYCAPSA caps = defaultCaps();
    // This name and the next hold the five characters that XML has predefined entities for.
    lstrcpynA(caps.szPname, "Bob's <Pad> & \"Co\"", sizeof caps.szPname);
    lstrcpynA(caps.szOEMVxD, "A&B", sizeof caps.szOEMVxD);
    joysticks.plug(0, caps);
    const std::string text = report();
    EXPECT_NE(text.find(" name='Bob&apos;s &lt;Pad&gt; &amp; &quot;Co&quot;' oem='A&amp;B' "), std::string::npos)
        << text;
}

}  // namespace
}  // namespace joytest
