// What the host reads with Get to learn the test plug-in: the command list, the manifest,
// the alias list and the minimum host version.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/windows/dispatch/plugin_fixture.h"
#include "tests/windows/dispatch/table_walk.h"

namespace dispatchtest {
namespace {

using testhost::narrow;

// The test plug-in's handler registrations, in the order it makes them.
const std::vector<Text> kRegisteredHandlers = {
    u"Echo",       u"asyncOnly", u"bareAsync", u"NoDescription", u"openFile", u"optionals",  u"throwCom",
    u"throwOther", u"postThree", u"block",     u"returnCode",    u"raise",    u"odd<&names", u"setMotors",
};

// Changes a to z alone and leaves other units as they are, so "odd<&names" becomes "ODD<&NAMES".
// The tests use the result as the key of a handler name.
Text upper(Text text)
{
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    return text;
}

// The spelling the listings show for a registered name: the first letter is lowered and the rest
// kept, so "NoDescription" becomes "noDescription" and "asyncOnly" stays the same.
Text displayName(Text name)
{
    if (!name.empty() && name[0] >= u'A' && name[0] <= u'Z')
        name[0] = static_cast<char16_t>(name[0] - u'A' + u'a');
    return name;
}

// Gives one piece more than there are separators: "a,,b" gives "a", "" and "b", and an empty text
// gives a single empty piece. The separator must not be empty, or start would never advance and
// the loop would not end.
std::vector<Text> split(const Text& text, const Text& separator)
{
    std::vector<Text> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != Text::npos; start = at + separator.size())
        pieces.push_back(text.substr(start, at - start));
    // What follows the last separator, which is empty when the text ends with one.
    pieces.push_back(text.substr(start));
    return pieces;
}

Text unescapeXml(Text text)
{
    // The ampersand comes last so that it cannot create an escape for another pass to undo:
    // "&amp;lt;" ends as "&lt;", not as "<". Spelling out the type of the first pair lets the
    // compiler deduce the list's type.
    for (const auto& [escaped, plain] : {std::pair<Text, Text>{u"&lt;", u"<"},
                                         {u"&gt;", u">"},
                                         {u"&quot;", u"\""},
                                         {u"&apos;", u"'"},
                                         {u"&amp;", u"&"}}) {
        // The search restarts at the beginning after each replacement; it ends because the plain
        // form is shorter than the escaped one.
        for (std::size_t at; (at = text.find(escaped)) != Text::npos;)
            text.replace(at, escaped.size(), plain);
    }
    return text;
}

// The six spaces and the opening quote are part of the match. Parameter lines are indented by
// eight, so they are not taken for commands, but a change to the manifest's layout has to be made
// here too.
const Text kCommandOpening = u"      <command name=\"";

// The command names of the manifest's command elements, in order, unescaped.
std::vector<Text> manifestCommandNames(const Text& manifest)
{
    std::vector<Text> names;
    for (const Text& line : split(manifest, u"\n")) {
        if (line.compare(0, kCommandOpening.size(), kCommandOpening) != 0)
            continue;
        // A quote inside a name would be written as &quot;, so the first bare quote after the
        // opening ends the name.
        const std::size_t end = line.find(u'"', kCommandOpening.size());
        names.push_back(unescapeXml(line.substr(kCommandOpening.size(), end - kCommandOpening.size())));
    }
    return names;
}

// The element of the command whose escaped name is `name`: its one line, or its lines up
// to and including the closing one.
Text commandElement(const Text& manifest, const Text& name)
{
    // The leading newline ties the match to the start of a line, and the closing quote keeps a
    // name from matching a longer one that begins with it.
    const Text opening = u"\n" + kCommandOpening + name + u"\"";
    const std::size_t start = manifest.find(opening);
    // A marker text instead of a failure here, so the caller's comparison fails and shows what
    // went wrong.
    if (start == Text::npos)
        return u"<missing>";
    const std::size_t lineEnd = manifest.find(u'\n', start + 1);
    // start is the newline before the element. With start 10 and lineEnd 30, the 20 units from 11
    // to 30 are returned: the line with its own newline, without the one before it.
    if (manifest.compare(lineEnd - 2, 2, u"/>") == 0)
        return manifest.substr(start + 1, lineEnd - start);
    const Text closing = u"      </command>\n";
    const std::size_t end = manifest.find(closing, lineEnd);
    return end == Text::npos ? u"<unclosed>" : manifest.substr(start + 1, end + closing.size() - start - 1);
}

// Needs no host window, since Get answers directly; the instance loaded as Plug by the base
// fixture is enough.
class Listings : public PluginTest {
protected:
    Text read(const wchar_t* key)
    {
        Text text;
        // EXPECT because an ASSERT cannot be used in a function that returns a value; after a
        // failure the caller goes on with whatever text holds. The cast works because wchar_t is
        // 16 bits wide on Windows.
        EXPECT_EQ(plugin.get(key, text), 0) << narrow(reinterpret_cast<const char16_t*>(key));
        return text;
    }
};

TEST_F(Listings, CommandListFollowsTheHandlerTableWalk)
{
    // The walk model reproduces the order documented for the joystick plug-in.
    ASSERT_EQ(walkOrder({u"GETINFO", u"SETPERIOD", u"SETNOTIFY", u"CLEARNOTIFY", u"SETTHRESHOLD", u"START", u"STOP"}),
              (std::vector<Text>{u"STOP", u"SETPERIOD", u"SETTHRESHOLD", u"GETINFO", u"CLEARNOTIFY", u"SETNOTIFY",
                                 u"START"}));

    // The expected order is computed, not written down: the names are turned into upper-case keys,
    // the keys are put in walk order, and each key is then matched back to its registered name to
    // get the displayed spelling.
    std::vector<Text> expected;
    std::vector<Text> keys;
    for (const Text& name : kRegisteredHandlers)
        keys.push_back(upper(name));
    for (const Text& key : walkOrder(keys))
        for (const Text& name : kRegisteredHandlers)
            if (upper(name) == key)
                expected.push_back(displayName(name));

    const std::vector<Text> listed = split(read(L"Plugin_Commands"), u",");
    // A set drops duplicates, so it is as large as the list only when no name occurs twice.
    EXPECT_EQ(std::set<Text>(listed.begin(), listed.end()).size(), listed.size()) << "a command is listed twice";
    // Commands added to the test plug-in later may sit anywhere; those known here keep
    // their relative order.
    std::vector<Text> known;
    // Filtering hides unknown names but not missing ones: a registered command absent from the
    // list leaves known shorter than expected.
    for (const Text& name : listed)
        if (std::find(expected.begin(), expected.end(), name) != expected.end())
            known.push_back(name);
    EXPECT_EQ(known, expected);
}

TEST_F(Listings, ManifestListsTheCommandsInTheCommandListOrder)
{
    // The manifest names are unescaped first, so "odd&lt;&amp;names" can equal the "odd<&names" of
    // the plain list.
    EXPECT_EQ(manifestCommandNames(read(L"Plugin_Manifest")), split(read(L"Plugin_Commands"), u","));
}

TEST_F(Listings, ManifestFramesErrorsAndCommands)
{
    const Text manifest = read(L"Plugin_Manifest");
    const Text head = u"<Vantoro>\n  <TestPlugin>\n    <errors>\n";
    const Text tail = u"    </commands>\n  </TestPlugin>\n</Vantoro>\n";
    EXPECT_EQ(manifest.substr(0, head.size()), head);
    // Must stop the test: with a shorter manifest the unsigned subtraction below would wrap round
    // and substr would throw.
    ASSERT_GE(manifest.size(), tail.size());
    EXPECT_EQ(manifest.substr(manifest.size() - tail.size()), tail);

    // Registered codes first, in the error table's walk (7 in bucket 0, -2 as 0xFFFFFFFE in
    // bucket 15), each with the text of its last registration; then the framework's six.
    const std::size_t errorsEnd = manifest.find(u"    </errors>\n    <commands>\n");
    ASSERT_NE(errorsEnd, Text::npos);
    // Begins right after the head and ends with the newline of the last error line, so the
    // framework block can be compared with its tail.
    const Text errors = manifest.substr(head.size(), errorsEnd - head.size());
    const std::size_t seven = errors.find(u"      <error code=\"7\" description=\"Seven%2c again%2e\"/>\n");
    const std::size_t minusTwo = errors.find(u"      <error code=\"-2\" description=\"Minus two%2c again%2e\"/>\n");
    const Text framework =
        u"      <error code=\"-1\" description=\"The plugin raised an unknown exception%2e\"/>\n"
        u"      <error code=\"-2\" description=\"The plugin alias name specified does not exist%2e\"/>\n"
        u"      <error code=\"-3\" description=\"The command specified does not exist%2e\"/>\n"
        u"      <error code=\"-4\" description=\"The plugin raised a %27COM%27 exception%2e\"/>\n"
        u"      <error code=\"-5\" description=\"The command can only be called asynchronously%2e\"/>\n"
        u"      <error code=\"-6\" description=\"The command failed to execute due to a temporary system resource "
        u"error%2e\"/>\n";
    EXPECT_NE(seven, Text::npos) << narrow(errors);
    EXPECT_NE(minusTwo, Text::npos) << narrow(errors);
    EXPECT_LT(seven, minusTwo);
    // Splitting at a text that occurs once gives two pieces. Code -2 cannot be checked this way,
    // as it appears both as a registered code and among the framework's own.
    EXPECT_EQ(split(errors, u"code=\"7\"").size(), 2u) << "code 7 is not listed exactly once";
    ASSERT_GE(errors.size(), framework.size());
    EXPECT_EQ(errors.substr(errors.size() - framework.size()), framework);
}

// Compares whole elements, so attribute order, indentation and left-out attributes all count. The
// rows show that a command with neither description nor parameters takes one line, that an empty
// description is omitted, and that a parameter has either a default or required="TRUE".
TEST_F(Listings, ManifestRendersEachKindOfCommand)
{
    const Text manifest = read(L"Plugin_Manifest");
    const struct {
        const char* what;
        Text name;  // as escaped in the manifest
        Text element;
    } rows[] = {
        {"no description, async only", u"bareAsync", u"      <command name=\"bareAsync\" async=\"TRUE\"/>\n"},
        {"no description", u"noDescription", u"      <command name=\"noDescription\"/>\n"},
        {"described, async only, no parameters", u"asyncOnly",
         u"      <command name=\"asyncOnly\" description=\"May only be called asynchronously%2e\" async=\"TRUE\">\n"
         u"      </command>\n"},
        {"IN with default and OUT", u"echo",
         u"      <command name=\"echo\" description=\"Echoes its text%2e\">\n"
         u"        <parameter name=\"text\" description=\"Text to echo%2e\" type=\"IN\" default=\"dflt\"/>\n"
         u"        <parameter name=\"result\" description=\"Receives the text%2e\" type=\"OUT\" required=\"TRUE\"/>\n"
         u"      </command>\n"},
        {"file parameter", u"openFile",
         u"      <command name=\"openFile\" description=\"Takes a file path%2e\">\n"
         u"        <parameter name=\"path\" description=\"A file%2e\" type=\"IN\" filespec=\"TRUE\" "
         u"required=\"TRUE\"/>\n"
         u"        <parameter name=\"result\" description=\"Receives the path as expanded%2e\" type=\"OUT\" "
         u"required=\"TRUE\"/>\n"
         u"      </command>\n"},
        {"empty description, defaults of every kind", u"optionals",
         u"      <command name=\"optionals\">\n"
         u"        <parameter name=\"first\" description=\"Optional with a default that applies%2e\" type=\"IN\" "
         u"default=\"50\"/>\n"
         u"        <parameter name=\"second\" description=\"Optional whose default is only shown%2e\" type=\"IN\" "
         u"default=\"60\"/>\n"
         u"        <parameter name=\"out\" description=\"An OUT parameter with a default%2e\" type=\"OUT\" "
         u"default=\"70\"/>\n"
         u"      </command>\n"},
        {"errors sorted, a repeated code kept", u"returnCode",
         u"      <command name=\"returnCode\" description=\"Returns the code given%2e\" errors=\"-2,7,7\">\n"
         u"        <parameter name=\"code\" description=\"The code to return%2e\" type=\"IN\" default=\"0\"/>\n"
         u"      </command>\n"},
        {"names and texts that need escaping", u"odd&lt;&amp;names",
         u"      <command name=\"odd&lt;&amp;names\" description=\"A %3cname%3e %26 more%2e\">\n"
         u"        <parameter name=\"a&lt;b\" description=\"Needs %3cescaping%3e %26 more%2e\" type=\"IN\" "
         u"default=\"tab%5cthere\" values=\"x%2cy\"/>\n"
         u"      </command>\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Both sides are narrowed so that a mismatch is printed as readable text.
        EXPECT_EQ(narrow(commandElement(manifest, row.name)), narrow(row.element));
    }
}

// Normalising trims blanks and raises case: "  joy1 " is listed as "JOY1". The last read also
// spells the key in capitals, so key lookup has to ignore case.
TEST_F(Listings, AliasListShowsTheLoadedInstanceNormalised)
{
    EXPECT_EQ(read(L"Plugin_Aliases"), u"PLUG");
    ASSERT_EQ(plugin.onUnload(L"plug"), 0);
    EXPECT_EQ(read(L"Plugin_Aliases"), u"");
    ASSERT_EQ(plugin.onLoad(L"  joy1 "), 0);
    EXPECT_EQ(read(L"PLUGIN_ALIASES"), u"JOY1");
}

TEST_F(Listings, MinimumHostVersionIsFixed)
{
    // Three spellings of one key have to give the same answer.
    for (const wchar_t* key : {L"Min_Vantoro_Ver", L"MIN_VANTORO_VER", L"min_vantoro_ver"}) {
        SCOPED_TRACE(narrow(reinterpret_cast<const char16_t*>(key)));
        EXPECT_EQ(read(key), u"03.01.0000");
    }
}

}  // namespace
}  // namespace dispatchtest
