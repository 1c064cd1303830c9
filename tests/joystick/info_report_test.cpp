// The getInfo report: which joysticks are listed and the exact text of an element.
#include <gtest/gtest.h>

#include <cstring>

#include "joystick/gamepad_device.h"
#include "joystick/info_report.h"
#include "tests/joystick/bstring_text.h"
#include "tests/joystick/fake_joystick_device.h"
#include "tests/joystick/fake_pad_slots.h"

namespace {

// Checks the text buildInfoReport makes out of fake joysticks. Each test starts from the
// capabilities gamepad() returns, changes the fields it is about, attaches them under an id and
// reads the result through reportOf, or picks one value out of it with attribute(). The last two
// tests put a GamepadJoystickDevice between the fake and the report, to compare the text with and
// without a paired pad. Each test builds its own devices, so none depends on another.
JoystickCapabilities gamepad()
{
    JoystickCapabilities caps;
    caps.manufacturerId = 0x45E;
    caps.productId = 0x28E;
    std::strcpy(caps.productName, "Pad");
    std::strcpy(caps.oemName, "Driver");
    caps.xMax = caps.yMax = caps.zMax = caps.rMax = caps.uMax = caps.vMax = 65535;
    caps.numButtons = 10;
    caps.maxButtons = 32;
    caps.numAxes = 6;
    caps.maxAxes = 6;
    caps.capabilityFlags = kCapsHasZ | kCapsHasR | kCapsHasU | kCapsHasV | kCapsHasPov | kCapsPov4Dir;
    return caps;
}

// `count` is the number of ids the report goes through, so a test can narrow it, down to 0.
std::string reportOf(FakeJoystickDevice& device) { return text(buildInfoReport(device, device.count)); }

// The attribute text of `name` in a report with exactly one element.
std::string attribute(const std::string& report, const std::string& name)
{
    // The leading blank keeps a name from matching the tail of a longer one, as \"axes\" would in
    // \"maxaxes\", and the =' keeps \"haspov\" from matching \"haspov4dir\".
    const std::string opening = " " + name + "='";
    const std::size_t start = report.find(opening);
    if (start == std::string::npos)
        return "<missing>";
    const std::size_t valueStart = start + opening.size();
    // The value ends at a quote followed by a blank. That is unambiguous because a quote inside a
    // value is written as &apos; and the last attribute too has a blank before its closing slash.
    return report.substr(valueStart, report.find("' ", valueStart) - valueStart);
}

TEST(InfoReportTest, NoJoystickGivesOpeningAndClosingOnly)
{
    FakeJoystickDevice device;
    EXPECT_EQ(reportOf(device), "<joysticks>\n</joysticks>");
    // The first report asked the ids and none answered; with a count of 0 there is no id to ask,
    // and the text is the same.
    device.count = 0;
    EXPECT_EQ(reportOf(device), "<joysticks>\n</joysticks>");
}

TEST(InfoReportTest, RepresentativeJoystickExactText)
{
    FakeJoystickDevice device;
    JoystickCapabilities caps = gamepad();
    caps.xMin = 0xFFFFFFFFu;  // unsigned fields are written as signed decimal
    device.attach(0, caps);
    // The whole text is compared, so the order of the attributes, the blanks and the line feeds
    // are fixed here too. A new attribute or a changed order has to be entered in this literal.
    EXPECT_EQ(reportOf(device),
              "<joysticks>\n"
              "<joystick id='0' name='Pad' oem='Driver' mid='0000045E' pid='0000028E' axes='6' maxaxes='6' "
              "buttons='10' maxbuttons='32' hasz='1' hasr='1' hasu='1' hasv='1' haspov='1' haspov4dir='1' "
              "haspovcts='0' x='-1,65535' y='0,65535' z='0,65535' r='0,65535' u='0,65535' v='0,65535' />\n"
              "</joysticks>");
}

TEST(InfoReportTest, ListsOnlyIdsWhosePositionAndCapabilitiesBothRead)
{
    FakeJoystickDevice device;
    device.attach(2, gamepad());
    device.setCapabilitiesOnly(4, gamepad());  // position read fails
    device.script(5, {JoystickReading{}});     // capabilities read fails
    device.attach(15, gamepad());              // the report is not limited to polled ids
    const std::string report = reportOf(device);
    // Id 2 directly after the opening line shows that ids 0 and 1, which have no joystick, leave
    // no trace, not even an empty element.
    const std::string firstElement = "<joysticks>\n<joystick id='2' ";
    EXPECT_EQ(report.substr(0, firstElement.size()), firstElement);
    EXPECT_EQ(report.find("id='4'"), std::string::npos);
    EXPECT_EQ(report.find("id='5'"), std::string::npos);
    // The element of id 15 follows the end of another one after a single line feed, so skipped ids
    // leave no blank lines between elements.
    EXPECT_NE(report.find("/>\n<joystick id='15' "), std::string::npos);
}

TEST(InfoReportTest, IdsAreEightUpperCaseHexDigits)
{
    FakeJoystickDevice device;
    JoystickCapabilities caps = gamepad();
    caps.productId = 0xBEEF;
    device.attach(0, caps);
    const std::string report = reportOf(device);
    EXPECT_EQ(attribute(report, "mid"), "0000045E");
    // 0xBEEF has four digits and is padded to eight with zeros; its letters would show lower-case
    // output.
    EXPECT_EQ(attribute(report, "pid"), "0000BEEF");
}

TEST(InfoReportTest, HatFlagsAreWrittenAsZeroOrOne)
{
    const struct {
        std::uint32_t flags;
        const char* pov;
        const char* fourDirections;
        const char* continuous;
    } cases[] = {
        {0, "0", "0", "0"},
        {kCapsHasPov | kCapsPov4Dir, "1", "1", "0"},
        {kCapsHasPov | kCapsPovContinuous, "1", "0", "1"},
    };
    for (const auto& c : cases) {
        FakeJoystickDevice device;
        JoystickCapabilities caps = gamepad();
        // Replaces the flags of gamepad() instead of adding to them, so the axis bits are gone as
        // well and `hasz` is \"0\" in each row.
        caps.capabilityFlags = c.flags;
        device.attach(0, caps);
        const std::string report = reportOf(device);
        EXPECT_EQ(attribute(report, "haspov"), c.pov) << c.flags;
        EXPECT_EQ(attribute(report, "haspov4dir"), c.fourDirections) << c.flags;
        EXPECT_EQ(attribute(report, "haspovcts"), c.continuous) << c.flags;
        EXPECT_EQ(attribute(report, "hasz"), "0") << c.flags;
    }
}

TEST(InfoReportTest, NamesAreEscapedForXml)
{
    FakeJoystickDevice device;
    JoystickCapabilities caps = gamepad();
    std::strcpy(caps.productName, "Bob's <Pad> & \"Co\"");
    std::strcpy(caps.oemName, "A&B's");
    device.attach(0, caps);
    const std::string report = reportOf(device);
    // Holds all five characters XML reserves. An ampersand must be replaced before or together
    // with the others: replaced last, it would turn the &lt; already written into &amp;lt;.
    EXPECT_NE(report.find(" name='Bob&apos;s &lt;Pad&gt; &amp; &quot;Co&quot;' "), std::string::npos) << report;
    EXPECT_NE(report.find(" oem='A&amp;B&apos;s' "), std::string::npos) << report;
}

// XML admits tab, line feed and carriage return only; a parser would read them as blanks in
// an attribute unless they are references. No other control character has any form in XML.
TEST(InfoReportTest, ControlCharactersInNamesKeepTheReportXml)
{
    struct Case {
        const char* name;
        const char* written;
    };
    const Case cases[] = {
        {"Tab\there", "Tab&#9;here"},
        {"Two\r\nlines", "Two&#13;&#10;lines"},
        {"Bell\a and escape\x1b", "Bell? and escape?"},
        {"\x01\x1f", "??"},
    };
    for (const Case& c : cases) {
        FakeJoystickDevice device;
        JoystickCapabilities caps = gamepad();
        std::strcpy(caps.productName, c.name);
        device.attach(0, caps);
        EXPECT_EQ(attribute(reportOf(device), "name"), c.written) << c.written;
    }
}

TEST(InfoReportTest, UnterminatedNamesStopAtTheirArraySize)
{
    FakeJoystickDevice device;
    JoystickCapabilities caps = gamepad();
    // Fills the array to its last byte and leaves no terminator, so only the array's size can end
    // the read. The closing quote expected right after 32 P's, and after 260 O's for the other
    // name, fails on one character too many or too few.
    std::memset(caps.productName, 'P', sizeof caps.productName);
    caps.xMin = 0x42424242u;  // bytes that would follow an unbounded read of the name
    std::memset(caps.oemName, 'O', sizeof caps.oemName);
    device.attach(0, caps);
    const std::string report = reportOf(device);
    EXPECT_NE(report.find(" name='" + std::string(32, 'P') + "' "), std::string::npos) << report;
    EXPECT_NE(report.find(" oem='" + std::string(260, 'O') + "' "), std::string::npos) << report;
}

// A paired joystick's element ends with its pad's slot; the others stay as they were.
TEST(InfoReportTest, APairedJoystickNamesItsXInputSlotAfterItsRanges)
{
    FakeJoystickDevice joysticks;
    FakePadSlots pads;
    GamepadJoystickDevice device(joysticks, pads);
    JoystickCapabilities stick = gamepad();
    // Another manufacturer and only 4 buttons keep joystick 0 from being taken for the pad's twin,
    // so the pair can only go to joystick 1.
    stick.manufacturerId = 0x1234;
    stick.numButtons = 4;
    joysticks.attach(0, stick);
    joysticks.attach(1, gamepad());
    pads.plug(2);
    const std::string unpaired = text(buildInfoReport(device, joysticks.count));
    EXPECT_EQ(unpaired.find("xinput"), std::string::npos) << "without the poll nothing pairs but the report itself";
    // The third argument lets the report prepare the pads and pair them itself; the call above,
    // without it, left everything unpaired.
    const std::string report = text(buildInfoReport(device, joysticks.count, true));
    // rfind finds the end of the last element, that of joystick 1, and its 3 characters are
    // replaced by the slot and the same ending. All the rest, joystick 0 included, must be equal
    // to the unpaired report.
    EXPECT_EQ(report, std::string(unpaired).replace(unpaired.rfind(" />"), 3, " xinput='2' />"));
    EXPECT_EQ(text(buildInfoReport(device, joysticks.count)), report) << "the pairs stay";
}

TEST(InfoReportTest, WithoutXInputTheReportIsWhatItWas)
{
    FakeJoystickDevice joysticks;
    FakePadSlots pads;
    pads.available = false;
    GamepadJoystickDevice device(joysticks, pads);
    joysticks.attach(1, gamepad());
    pads.plug(0);
    // The right side asks the plain fake, which knows nothing of pads, so the gamepad layer must
    // add nothing to the text, even when asked to pair and with a pad plugged in.
    EXPECT_EQ(text(buildInfoReport(device, joysticks.count, true)), reportOf(joysticks));
}

}  // namespace
