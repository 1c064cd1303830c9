// What the host learns of the shipping plug-in before it loads an instance: the manifest and
// the command list, read through Get exactly as the host reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/plugin_host.h"

namespace {

using testhost::Text;

// Every line ends with a line feed alone; the descriptions are percent-encoded.
constexpr char16_t kManifest[] =
    u"<Vantoro>\n"
    u"  <Joystick>\n"
    u"    <errors>\n"
    u"      <error code=\"9\" description=\"XInput is not available on this system%2e\"/>\n"
    u"      <error code=\"8\" description=\"A motor speed or the duration is out of range%2e\"/>\n"
    u"      <error code=\"7\" description=\"The specified joystick is not paired with an XInput gamepad%2e\"/>\n"
    u"      <error code=\"6\" description=\"No joystick with the specified ID is connected%2e\"/>\n"
    u"      <error code=\"5\" description=\"The notification system failed to start%2e\"/>\n"
    u"      <error code=\"4\" description=\"The notification system has already been started%2e\"/>\n"
    u"      <error code=\"3\" description=\"The parameter %28button ID%29 specified is not valid%2e\"/>\n"
    u"      <error code=\"2\" description=\"The specified event name is not recognized%2e\"/>\n"
    u"      <error code=\"-1\" description=\"The plugin raised an unknown exception%2e\"/>\n"
    u"      <error code=\"-2\" description=\"The plugin alias name specified does not exist%2e\"/>\n"
    u"      <error code=\"-3\" description=\"The command specified does not exist%2e\"/>\n"
    u"      <error code=\"-4\" description=\"The plugin raised a %27COM%27 exception%2e\"/>\n"
    u"      <error code=\"-5\" description=\"The command can only be called asynchronously%2e\"/>\n"
    u"      <error code=\"-6\" description=\"The command failed to execute due to a temporary system resource "
    u"error%2e\"/>\n"
    u"    </errors>\n"
    u"    <commands>\n"
    u"      <command name=\"stop\" description=\"Stop listening to Joystick events\">\n"
    u"      </command>\n"
    u"      <command name=\"setRumble\" description=\"Run the rumble motors of a joystick paired with an XInput "
    u"gamepad%2e\" errors=\"6,7,8,9\">\n"
    u"        <parameter name=\"id\" description=\"A joystick id %28see Joystick%2egetInfo%29 of a joystick paired "
    u"with an XInput gamepad%2e\" type=\"IN\" required=\"TRUE\"/>\n"
    u"        <parameter name=\"strong\" description=\"The speed of the low%2dfrequency motor%2c from 0 %28still%29 "
    u"to 65535 %28full%29%2e\" type=\"IN\" required=\"TRUE\"/>\n"
    u"        <parameter name=\"weak\" description=\"The speed of the high%2dfrequency motor%2c from 0 %28still%29 "
    u"to 65535 %28full%29%2e\" type=\"IN\" required=\"TRUE\"/>\n"
    u"        <parameter name=\"milliseconds\" description=\"How long the motors run%2c from 1 to 10000 "
    u"milliseconds%2e A new call replaces a running one%3b 0 and 0 stop the motors%2e\" type=\"IN\" "
    u"default=\"1000\"/>\n"
    u"      </command>\n"
    u"      <command name=\"setPeriod\" description=\"Allows you to set how frequently joystick state information is "
    u"sent to Flash%2e\">\n"
    u"        <parameter name=\"milliseconds\" description=\"Specifies how much time is to elapse between updates%2c "
    u"in milliseconds%2e\" type=\"IN\" default=\"50\"/>\n"
    u"      </command>\n"
    u"      <command name=\"setThreshold\" description=\"Set the threshold value that determines if the stick has "
    u"moved%2e\">\n"
    u"        <parameter name=\"threshold\" description=\"The threshold value for which a change on an axis is deemed "
    u"to be a movement%2e\" type=\"IN\" default=\"500\"/>\n"
    u"      </command>\n"
    u"      <command name=\"getInfo\" description=\"Retrieve joystick capability information%2e\">\n"
    u"        <parameter name=\"result\" description=\"Joystick and port information%2c in XML format%2e\" "
    u"type=\"OUT\" required=\"TRUE\"/>\n"
    u"      </command>\n"
    u"      <command name=\"clearNotify\" description=\"Disable notification for a previously enabled Joystick plugin "
    u"event%2e\" errors=\"2,3\">\n"
    u"        <parameter name=\"event\" description=\"The name or ID of the event you no longer want notifications "
    u"for%2e\" type=\"IN\" required=\"TRUE\" "
    u"values=\"onJoyMove%2conJoyPOV%2conJoySingleButton%2conJoyAnyButton%2conJoyButtonMask%2conJoyCombo%2conJoyConnect%"
    u"2conJoyDisconnect%2conJoyTriggers\"/>\n"
    u"        <parameter name=\"button\" description=\"The joystick button id from a previous call to "
    u"Joystick%2esetNotify for the onJoySingleButton event%2e\" type=\"IN\" default=\"\"/>\n"
    u"        <parameter name=\"mask\" description=\"A button mask from a previous call to Joystick%2esetNotify for "
    u"the onJoyCombo event%2e\" type=\"IN\" default=\"\"/>\n"
    u"      </command>\n"
    u"      <command name=\"setNotify\" description=\"Tell Vantoro about a Joystick event notification that you%27d "
    u"like to receive%2e\" errors=\"2,3\">\n"
    u"        <parameter name=\"event\" description=\"The name of the event notification you want enabled%2e\" "
    u"type=\"IN\" required=\"TRUE\" "
    u"values=\"onJoyMove%2conJoyPOV%2conJoySingleButton%2conJoyAnyButton%2conJoyButtonMask%2conJoyCombo%2conJoyConnect%"
    u"2conJoyDisconnect%2conJoyTriggers\"/>\n"
    u"        <parameter name=\"button\" description=\"A button id from 0%2e%2e maxbuttons %28see "
    u"Joystick%2egetInfo%29%2e Used with the onJoySingleButton event%2e\" type=\"IN\" default=\"\"/>\n"
    u"        <parameter name=\"mask\" description=\"A button mask that identifies a combination of joystick "
    u"buttons%2e Used with the onJoyCombo event%2e\" type=\"IN\" default=\"\"/>\n"
    u"        <parameter name=\"result\" description=\"Notification data for the specified event %28see description of "
    u"events for more detail%29%2e\" type=\"OUT\" required=\"TRUE\"/>\n"
    u"      </command>\n"
    u"      <command name=\"start\" description=\"Start listening to Joystick events\" errors=\"4,5\">\n"
    u"      </command>\n"
    u"    </commands>\n"
    u"  </Joystick>\n"
    u"</Vantoro>\n";

// Line by line, so that a difference names its line; a stray carriage return shows as \u000d
// and a missing last line feed as a missing empty last line.
std::vector<std::string> lines(const Text& text)
{
    // Holds one entry more than the text has line feeds, so it is never empty: "a\nb\n" gives "a",
    // "b" and "", and an empty text gives a single empty string.
    std::vector<std::string> out;
    // Index of the first character not yet copied out. It never passes the size of the text, which
    // is what lets the substr after the loop run without a range check.
    std::size_t start = 0;
    // The condition assigns end before the body or the step reads it, so it needs no initial
    // value; the inner parentheses matter because != binds tighter than =. Stepping to end + 1
    // skips the line feed just found, without which find would return the same place forever. For
    // "ab\ncd" the first pass has start 0 and end 2 and copies two characters, then start becomes
    // 3 and find returns npos.
    for (std::size_t end; (end = text.find(u'\n', start)) != Text::npos; start = end + 1)
        out.push_back(testhost::narrow(text.substr(start, end - start)));
    // Copies what follows the last line feed, even when that is nothing. For a text that ends in a
    // line feed, start equals its size here, and substr at exactly the size gives an empty string
    // instead of throwing.
    out.push_back(testhost::narrow(text.substr(start)));
    return out;
}

// Reads the manifest without sending the plug-in any request first, and compares it by position.
// The order of the errors, commands and parameters therefore counts as much as their wording, and
// a change to any of them in the plug-in needs the same change in kManifest.
TEST(JoystickManifest, ManifestIsExactlyTheRegisteredCommandsErrorsAndParameters)
{
    testhost::PluginLibrary plugin(L"Joystick.dll");
    // An ASSERT leaves the test at once, so a library that did not load is reported as such and
    // not as a wrong manifest.
    ASSERT_TRUE(plugin.loaded());
    Text manifest;
    // The result code is checked before the text is used: a failed read ends the test with its
    // code instead of a difference over the whole manifest.
    ASSERT_EQ(plugin.get(L"Plugin_Manifest", manifest), 0);
    // Both sides go through the same splitting and narrowing, so neither step can cause a
    // difference by itself. The array becomes a Text up to its terminating null, which is not part
    // of the comparison. Vectors of different length are unequal, so a surplus line fails as well
    // as a changed one.
    EXPECT_EQ(lines(manifest), lines(kManifest));
}

// Checks the names alone, under a key of their own. They come in the same order as the command
// elements in kManifest, from stop to start, so a command that is added, removed or moved has to
// be changed in both places.
TEST(JoystickManifest, CommandListFollowsTheHandlerTableWalk)
{
    // Each test makes its own library object, so neither relies on the other having run before it.
    testhost::PluginLibrary plugin(L"Joystick.dll");
    ASSERT_TRUE(plugin.loaded());
    Text commands;
    ASSERT_EQ(plugin.get(L"Plugin_Commands", commands), 0);
    // The match is exact: names are separated by a bare comma, with no space and none after the
    // last name. Narrowing gives a std::string, so the comparison with the literal is by content,
    // and a failure prints both lists as readable text.
    EXPECT_EQ(testhost::narrow(commands), "stop,setRumble,setPeriod,setThreshold,getInfo,clearNotify,setNotify,start");
}

}  // namespace
