// The manifest, the command list and the alias list as the host reads them, and the three
// encoders the manifest relies on. The shapes are checked with small registrations of the
// tests' own; buckets named in comments fix the walk order that the expectations follow.
#include "commands/listings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boundary/properties.h"
#include "commands/command_registry.h"
#include "registries/instance_hooks.h"
#include "registries/property_registration.h"
#include "tests/commands/registry_fixture.h"

namespace {

// These tests need an entry in the handler table and not a working command, so the handler is
// never called.
std::int32_t noop(PluginInstance*, CommandContext&) { return 0; }

std::int32_t noParameters(CommandRegistration&) { return 0; }

// The lines between the commands element's opening and closing lines.
std::u16string commandsSection(const BString& manifest)
{
    // Both markers include their indentation and line break, so the text returned is made of whole
    // lines. An element without content gives an empty string, which the marker for a missing
    // element keeps distinct from no element at all.
    const std::u16string text = units(manifest);
    const std::u16string open = u"    <commands>\n";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find(u"    </commands>\n");
    if (begin == std::u16string::npos || end == std::u16string::npos)
        return u"(no commands element)";
    return text.substr(begin + open.size(), end - begin - open.size());
}

// Works as commandsSection does; the result includes the framework's own lines, which follow the
// registered ones.
std::u16string errorsSection(const BString& manifest)
{
    const std::u16string text = units(manifest);
    const std::u16string open = u"    <errors>\n";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find(u"    </errors>\n");
    if (begin == std::u16string::npos || end == std::u16string::npos)
        return u"(no errors element)";
    return text.substr(begin + open.size(), end - begin - open.size());
}

// Descriptions are percent-encoded in the manifest, so the full stops appear here as %2e and the
// quotes around COM as %27. The tests expect these lines in this order after any registered
// errors.
const std::u16string kFrameworkErrorLines =
    u"      <error code=\"-1\" description=\"The plugin raised an unknown exception%2e\"/>\n"
    u"      <error code=\"-2\" description=\"The plugin alias name specified does not exist%2e\"/>\n"
    u"      <error code=\"-3\" description=\"The command specified does not exist%2e\"/>\n"
    u"      <error code=\"-4\" description=\"The plugin raised a %27COM%27 exception%2e\"/>\n"
    u"      <error code=\"-5\" description=\"The command can only be called asynchronously%2e\"/>\n"
    u"      <error code=\"-6\" description=\"The command failed to execute due to a temporary system resource "
    u"error%2e\"/>\n";

// Shared by the three encoder tests. Input and expected text carry their own length, so that cases
// with a zero unit inside can be written at all.
struct EncoderCase {
    const char* label;
    std::u16string input;
    std::u16string expected;
};

// Units up to and including 0x7FF take one or two UTF-8 bytes, from 0x800 three; a
// surrogate half is encoded like any other unit of that range.
TEST(XmlEscape, WritesEntitiesAndUtf8BytesAsCharacters)
{
    // Each UTF-8 byte becomes one unit of the output: U+00E9 is C3 A9 in UTF-8 and comes out as
    // the two units 00C3 and 00A9. The zero-unit case passes its length of 5 explicitly, since a
    // string built from the bare literal would end at the zero before the encoder saw it.
    const std::vector<EncoderCase> cases = {
        {"plain ASCII", u"getInfo 42", u"getInfo 42"},
        {"the five entities", u"a<b&c\"d'e>f", u"a&lt;b&amp;c&quot;d&apos;e&gt;f"},
        {"U+007F one byte", u"\u007f", u"\u007f"},
        {"U+0080 two bytes", u"\u0080", u"\u00c2\u0080"},
        {"U+00E9 two bytes", u"\u00e9", u"\u00c3\u00a9"},
        {"U+07FF two bytes", u"\u07ff", u"\u00df\u00bf"},
        {"U+0800 three bytes", u"\u0800", u"\u00e0\u00a0\u0080"},
        {"U+FFFF three bytes", u"\uffff", u"\u00ef\u00bf\u00bf"},
        {"surrogate halves one by one", u"\xd83d\xde00", u"\u00ed\u00a0\u00bd\u00ed\u00b8\u0080"},
        {"stops at a zero unit", std::u16string(u"ab\0<c", 5), u"ab"},
        {"empty", u"", u""},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(units(xmlEscape(fromUnits(c.input))), c.expected) << c.label;
}

TEST(PercentEncode, KeepsSpaceLettersDigitsAndWritesLowerCaseHexBytes)
{
    // Space, ASCII letters and digits pass; any other unit becomes its UTF-8 bytes, each as a
    // percent sign and two lower-case hex digits. U+263A is E2 98 BA, hence "%e2%98%ba". The
    // underscore is encoded too, unlike in usual URL encoding.
    const std::vector<EncoderCase> cases = {
        {"kept", u"Az 09 zA", u"Az 09 zA"},
        {"full stop", u"end.", u"end%2e"},
        {"punctuation", u",'(-\")", u"%2c%27%28%2d%22%29"},
        {"XML specials are not entities", u"<&>", u"%3c%26%3e"},
        {"underscore and backslash", u"_\\", u"%5f%5c"},
        {"control units", u"\t\n", u"%09%0a"},
        {"U+00E9", u"\u00e9", u"%c3%a9"},
        {"U+263A", u"\u263a", u"%e2%98%ba"},
        {"surrogate halves one by one", u"\xd83d\xde00", u"%ed%a0%bd%ed%b8%80"},
        {"stops at a zero unit", std::u16string(u"a.\0.", 4), u"a%2e"},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(units(percentEncode(fromUnits(c.input))), c.expected) << c.label;
}

TEST(ControlEscape, ReplacesUnitsSevenToThirteenOverTheWholeLength)
{
    // Each of the seven control units turns into a backslash and a letter, so the text grows: the
    // four units a, zero, tab, b come out as five. A zero unit does not end the text here, in
    // contrast to the other two encoders.
    const std::vector<EncoderCase> cases = {
        {"7 to 13", u"\a\b\t\n\v\f\r", u"\\a\\b\\t\\n\\v\\f\\r"},
        {"neighbours 6 and 14 unchanged", u"\x06\x0e", u"\x06\x0e"},
        {"backslash unchanged", u"C:\\t", u"C:\\t"},
        {"runs past a zero unit", std::u16string(u"a\0\tb", 4), std::u16string(u"a\0\\tb", 5)},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(units(controlEscape(fromUnits(c.input))), c.expected) << c.label;
}

TEST(ControlEscape, TabInADefaultReachesTheManifestAsPercentFiveCT)
{
    // The order of the two calls matters: the tab first becomes a backslash and a t, and then the
    // backslash becomes %5c. Percent-encoding first would give %09, leaving nothing for the
    // control escape to replace.
    EXPECT_EQ(units(percentEncode(controlEscape(BString(u"\t")))), u"%5ct");
}

using Manifest = RegistryTest;

TEST_F(Manifest, WithoutPluginNameOrCommandsHasEmptyElementNamesAndTheSixFrameworkErrors)
{
    // With no Plugin_Name registered the element name is empty, which gives the "<>" and "</>"
    // lines. Both inner elements are written even when nothing was registered.
    EXPECT_EQ(units(getProperty(u"Plugin_Manifest").text), u"<Vantoro>\n"
                                                           u"  <>\n"
                                                           u"    <errors>\n" +
                                                               kFrameworkErrorLines +
                                                               u"    </errors>\n"
                                                               u"    <commands>\n"
                                                               u"    </commands>\n"
                                                               u"  </>\n"
                                                               u"</Vantoro>\n");
}

TEST_F(Manifest, PluginElementIsNamedAfterPluginNameUnescaped)
{
    RegisterProperty(BString(u"Plugin_Name"), BString(u"Joy&Stick"));
    const std::u16string manifest = units(getProperty(u"Plugin_Manifest").text);
    // Position 0 also shows that nothing comes before the root element. The ampersand stands
    // unescaped in both the opening and the closing tag, unlike in command names.
    EXPECT_EQ(manifest.find(u"<Vantoro>\n  <Joy&Stick>\n    <errors>\n"), 0u);
    EXPECT_NE(manifest.find(u"    </commands>\n  </Joy&Stick>\n</Vantoro>\n"), std::u16string::npos);
}

TEST_F(Manifest, RegisteredErrorsComeInWalkOrderBeforeTheFrameworkOnes)
{
    // Codes below 16 all share bucket 0 and are walked newest first; registering a code
    // again replaces its text without moving it. -7 is stored as a 32-bit key and read back
    // signed.
    CommandRegistration first(
        u"First",
        [](CommandRegistration& r) -> std::int32_t {
            r.addError(2, u"Two.");
            r.addError(3, u"Three");
            r.addError(4, u"Four");
            return 0;
        },
        u"");
    CommandRegistration second(
        u"Second",
        [](CommandRegistration& r) -> std::int32_t {
            // Code 2 takes the new text but keeps its place behind 4 and 3, so the order comes out
            // as 4, 3, 2 and then -7.
            r.addError(2, u"Two (again)");
            r.addError(-7, u"Minus seven");
            return 0;
        },
        u"");
    const std::u16string errors = errorsSection(getProperty(u"Plugin_Manifest").text);
    // The framework's lines have a known length, so cutting that many units off the end leaves
    // just the registered errors. The check after this one compares the part cut off.
    EXPECT_EQ(errors.substr(0, errors.size() - kFrameworkErrorLines.size()),
              u"      <error code=\"4\" description=\"Four\"/>\n"
              u"      <error code=\"3\" description=\"Three\"/>\n"
              u"      <error code=\"2\" description=\"Two %28again%29\"/>\n"
              u"      <error code=\"-7\" description=\"Minus seven\"/>\n");
    EXPECT_EQ(errors.substr(errors.size() - kFrameworkErrorLines.size()), kFrameworkErrorLines);
}

TEST_F(Manifest, DescribedCommandWritesEveryOptionalAttributeInOrder)
{
    CommandRegistration fetch(
        u"Fetch",
        [](CommandRegistration& r) -> std::int32_t {
            // The numbers are filespec, direction and optional. Direction 1 is written as type OUT
            // and 0 as IN, while 5 writes no type at all. Optional 0 gives required="TRUE" and no
            // default; 1 and 2 give a default and no required attribute.
            r.addParameter(u"Result", u"What was fetched.", 0, 1, 0, u"", u"");
            // The default passes through both encoders: its tab becomes a backslash and a t, and
            // then the backslash becomes %5c, giving "a%5ctb". The line break in the next
            // parameter's values turns into %5cn in the same way.
            r.addParameter(u"Path", u"Where from", 1, 0, 1, u"a\tb", u"");
            r.addParameter(u"mode", u"", 0, 5, 2, u"", u"fast,\nslow");
            // Added as 7, -2, 7 but listed as "-2,7,7": the errors attribute sorts the codes by
            // value and keeps duplicates.
            r.addError(7, u"Seven");
            r.addError(-2, u"Minus two");
            r.addError(7, u"Seven again");
            return 0;
        },
        u"Fetch <it> & go.");
    // info() gives access to the stored description itself. The manifest reads it when the
    // property is asked for, so changes made after registration still count, provided they come
    // before getProperty.
    CommandInfo& info = fetch.info();
    info.added = BString(u"1.2");
    info.deprecated = BString(u"2.0");
    info.replacement = BString(u"get");
    // These two flags are written as lower-case "true", whereas async, filespec and required use
    // "TRUE"; the expectation compares the exact text.
    info.excludedfromas3 = 1;
    info.hidden = 1;
    // The handler is what gets the command listed, and its flag of 1 supplies the async attribute;
    // the description alone would do neither.
    HandlerRegistration handler(u"Fetch", noop, 1);

    EXPECT_EQ(
        commandsSection(getProperty(u"Plugin_Manifest").text),
        u"      <command name=\"fetch\" description=\"Fetch %3cit%3e %26 go%2e\" async=\"TRUE\" added=\"1.2\""
        u" deprecated=\"2.0\" replacement=\"get\" excludedfromas3=\"true\" hidden=\"true\" errors=\"-2,7,7\">\n"
        u"        <parameter name=\"result\" description=\"What was fetched%2e\" type=\"OUT\" required=\"TRUE\"/>\n"
        u"        <parameter name=\"path\" description=\"Where from\" type=\"IN\" filespec=\"TRUE\" "
        u"default=\"a%5ctb\"/>\n"
        u"        <parameter name=\"mode\" description=\"\" default=\"\" values=\"fast%2c%5cnslow\"/>\n"
        u"      </command>\n");
}

TEST_F(Manifest, BareCommandIsOneLineAndDescribedOneAlwaysCloses)
{
    // Walk order: PING (bucket 3), ECHO (5), PONG (9).
    HandlerRegistration ping(u"Ping", noop, 1);
    // Being described is enough to get a separate closing line, even without parameters. Ping and
    // Pong have handlers alone, so each is a single self-closed line, and Pong's flag of 0 leaves
    // out the async attribute.
    CommandRegistration echo(u"Echo", noParameters, u"Echo back");
    HandlerRegistration echoHandler(u"Echo", noop, 1);
    HandlerRegistration pong(u"Pong", noop, 0);

    EXPECT_EQ(commandsSection(getProperty(u"Plugin_Manifest").text),
              u"      <command name=\"ping\" async=\"TRUE\"/>\n"
              u"      <command name=\"echo\" description=\"Echo back\" async=\"TRUE\">\n"
              u"      </command>\n"
              u"      <command name=\"pong\"/>\n");
}

TEST_F(Manifest, NamesAreXmlEscapedAndDescriptionsPercentEncoded)
{
    // The same characters come out in two ways: "&" is "&amp;" in the names of commands and
    // parameters and "%26" in descriptions. Names are also lower-cased in their first letter
    // before escaping, so "A<b&c" starts with a.
    CommandRegistration odd(
        u"A<b&c",
        [](CommandRegistration& r) -> std::int32_t {
            r.addParameter(u"X&y", u"<&>", 0, 0, 1, u"", u"");
            return 0;
        },
        u"Less < and &");
    HandlerRegistration oddHandler(u"A<b&c", noop, 0);
    // Registered last but listed first, because the order comes from the buckets and not from the
    // order of registration.
    HandlerRegistration bare(u"A&b", noop, 0);

    // Walk order: A&B (bucket 8), A<B&C (15).
    EXPECT_EQ(commandsSection(getProperty(u"Plugin_Manifest").text),
              u"      <command name=\"a&amp;b\"/>\n"
              u"      <command name=\"a&lt;b&amp;c\" description=\"Less %3c and %26\">\n"
              u"        <parameter name=\"x&amp;y\" description=\"%3c%26%3e\" type=\"IN\" default=\"\"/>\n"
              u"      </command>\n");
}

TEST_F(Manifest, ReplacementWithoutDeprecatedAndAddedFromTheDefaultsTable)
{
    {
        MutexLock lock(defaultsTable->mutex());
        // The "ADDED" entry serves as the added version for commands that have none of their own:
        // Stop gets 3.1 from here. The lock ends with this block, before the manifest is built.
        defaultsTable->setAt(BString(u"ADDED"), BString(u"3.1"));
    }
    CommandRegistration stop(u"Stop", noParameters, u"");
    // A replacement is written only along with a deprecated version. None is set here, so the
    // expected line has no replacement attribute.
    stop.info().replacement = BString(u"halt");
    HandlerRegistration stopHandler(u"Stop", noop, 0);
    CommandRegistration start(u"Start", noParameters, u"");
    // The command's own value wins over the defaults entry, so Start shows 1.0 and not 3.1.
    start.info().added = BString(u"1.0");
    HandlerRegistration startHandler(u"Start", noop, 0);

    // Walk order: STOP (bucket 2), START (15).
    EXPECT_EQ(commandsSection(getProperty(u"Plugin_Manifest").text), u"      <command name=\"stop\" added=\"3.1\">\n"
                                                                     u"      </command>\n"
                                                                     u"      <command name=\"start\" added=\"1.0\">\n"
                                                                     u"      </command>\n");
}

TEST_F(Manifest, EmptyDefaultsEntryWritesNoAddedAttribute)
{
    {
        MutexLock lock(defaultsTable->mutex());
        // The key is present with an empty value. That counts as no default, so the attribute is
        // left out instead of being written as added="".
        defaultsTable->setAt(BString(u"ADDED"), BString());
    }
    CommandRegistration stop(u"Stop", noParameters, u"");
    HandlerRegistration stopHandler(u"Stop", noop, 0);
    EXPECT_EQ(commandsSection(getProperty(u"Plugin_Manifest").text),
              u"      <command name=\"stop\">\n      </command>\n");
}

TEST_F(Manifest, OptionalOneWithEmptyDefaultWritesDefaultAndNotRequired)
{
    CommandRegistration start(
        u"Start",
        [](CommandRegistration& r) -> std::int32_t {
            // Optional is 1, so the default is written even though it is empty. That tells the
            // reader that the argument may be left out, and there is no required attribute.
            r.addParameter(u"button", u"", 0, 0, 1, u"", u"");
            return 0;
        },
        u"");
    HandlerRegistration startHandler(u"Start", noop, 0);
    EXPECT_EQ(commandsSection(getProperty(u"Plugin_Manifest").text),
              u"      <command name=\"start\">\n"
              u"        <parameter name=\"button\" description=\"\" type=\"IN\" default=\"\"/>\n"
              u"      </command>\n");
}

TEST_F(Manifest, ListsOnlyHandlersAndFindsDescriptionsByTrimmedName)
{
    // A description without a handler is not listed. A handler registered as " start " is
    // found under START, which its description's untrimmed key " START " does not match.
    CommandRegistration orphan(u"Orphan", noParameters, u"Never listed");
    CommandRegistration spaced(u" start ", noParameters, u"Not found");
    HandlerRegistration spacedHandler(u" start ", noop, 0);
    // The handler is still listed under its display name, blanks included, but as a bare line: the
    // text "Not found" would appear if the two registrations had been matched.
    EXPECT_EQ(commandsSection(getProperty(u"Plugin_Manifest").text), u"      <command name=\" start \"/>\n");
}

using CommandList = RegistryTest;

TEST_F(CommandList, IsEmptyWithoutHandlers)
{
    // The list is built from the handler table, so a command that has just a description does not
    // appear in it.
    CommandRegistration described(u"Stop", noParameters, u"");
    EXPECT_EQ(units(buildCommandList()), u"");
}

TEST_F(CommandList, FollowsTheHandlerTableWalkOrder)
{
    const char16_t* const names[] = {u"getInfo",      u"setPeriod", u"setNotify", u"clearNotify",
                                     u"setThreshold", u"start",     u"stop"};
    // Held by pointer, the registration objects keep their addresses when the vector grows, and
    // all of them are alive when the list is built.
    std::vector<std::unique_ptr<HandlerRegistration>> handlers;
    for (const char16_t* name : names)
        handlers.push_back(std::make_unique<HandlerRegistration>(name, noop, 0));
    // The order differs from that of registration: getInfo was registered first and comes fourth.
    // Names appear as display names, not as upper-case keys.
    EXPECT_EQ(units(buildCommandList()), u"stop,setPeriod,setThreshold,getInfo,clearNotify,setNotify,start");
}

TEST_F(CommandList, OneHandlerHasNoComma)
{
    HandlerRegistration handler(u"GetInfo", noop, 0);
    EXPECT_EQ(units(buildCommandList()), u"getInfo");
}

using AliasList = RegistryTest;

void loadUnder(const char16_t* alias)
{
    // The entry is put straight into the table, without going through onLoad, so the key has to be
    // normalised here for it to look like a really loaded alias.
    const BString key = normaliseKey(BString(alias));
    MutexLock lock(instanceTable->mutex());
    instanceTable->setAt(key, InstanceRef::adopt(createInstance()));
}

// With no instance loaded the property is an empty text, with no separator or placeholder in it.
TEST_F(AliasList, IsEmptyWithoutInstances) { EXPECT_EQ(units(getProperty(u"Plugin_Aliases").text), u""); }

TEST_F(AliasList, ListsStoredKeysInWalkOrder)
{
    loadUnder(u" joy1 ");
    // The list shows the stored key, trimmed and upper-cased, and not the alias as it was given: "
    // joy1 " reads JOY1.
    EXPECT_EQ(units(getProperty(u"Plugin_Aliases").text), u"JOY1");
    // B lies in bucket 15 and A in 14, so A comes first whatever the loading order.
    loadUnder(u"b");
    loadUnder(u"a");
    // JOY1 was loaded first and still comes last, so the order of loading plays no part in the
    // list.
    EXPECT_EQ(units(getProperty(u"Plugin_Aliases").text), u"A,B,JOY1");
}

}
