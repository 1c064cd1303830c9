// Parsing command requests as the host sends them (including malformed ones, which must
// never make the parser read outside the request), and expanding path aliases in file
// arguments.
#include "commands/request_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "host/field_record.h"
#include "tests/commands/registry_fixture.h"

namespace {

// Records as the host writes them: a ten-digit count, then each field behind its ten-digit
// length.
using host::encodeFields;

// Everything one parse yields, copied into standard types that outlive the request and its
// argument table. The ordered map lets a test compare all arguments at once, whatever order the
// table walks them in.
struct Parsed {
    std::u16string alias;
    std::u16string command;
    std::u16string replyName;
    std::map<std::u16string, std::u16string> arguments;
};

// Parses `request` as a system string of exactly its units.
Parsed parse(const std::u16string& request)
{
    // Must live until the parse returns, because the parser gets only its pointer and finds the
    // length from the string itself.
    const BString system = fromUnits(request);
    CommandRequest into;
    const ParsedRequest parsed = parseRequest(system.Wide(), into);
    Parsed result{units(parsed.alias), units(parsed.command), units(into.replyName), {}};
    // Held for the whole walk. Being declared after into, the lock is released before into
    // destroys the mutex.
    MutexLock lock(into.arguments.mutex());
    ArgumentTable::Position position = into.arguments.startPosition();
    // getNext returns the current node and moves position on; a null node ends the walk.
    while (const ArgumentTable::TableNode* node = into.arguments.getNext(position))
        result.arguments[units(node->key)] = units(node->value);
    return result;
}

using Arguments = std::map<std::u16string, std::u16string>;

// One row of a table-driven test; the label names the row in a failure message, since all rows
// share the same checks.
struct ParseCase {
    const char* label;
    std::u16string request;
    Parsed expected;
};

// The header splits at the first full stop, then at the first comma after it, which is why an
// alias may hold a comma and a command a full stop. In the worked example the record is
// 0000000003, 0000000002r1, 0000000006result, 0000000004info: the first field is the reply name,
// and the rest pair up as name and value, giving RESULT = info.
TEST(ParseRequest, SplitsHeaderAndRecord)
{
    const std::vector<ParseCase> cases = {
        {"worked example",
         u"Joystick.getInfo," + encodeFields({u"r1", u"result", u"info"}),
         {u"Joystick", u"getInfo", u"r1", {{u"RESULT", u"info"}}}},
        {"white space before the alias and before the record",
         u" \tJoystick.getInfo,\r\n " + encodeFields({u"r1"}),
         {u"Joystick", u"getInfo", u"r1", {}}},
        {"white space around the names is kept",
         u" joy . start ," + encodeFields({u"r"}),
         {u"joy ", u" start ", u"r", {}}},
        {"alias may contain a comma", u"a,b.cmd," + encodeFields({u"r"}), {u"a,b", u"cmd", u"r", {}}},
        {"command may contain a full stop", u"joy.get.info," + encodeFields({u"r"}), {u"joy", u"get.info", u"r", {}}},
        {"no full stop: all is alias", u"Joystick", {u"Joystick", u"", u"", {}}},
        {"no comma: no record", u"Joystick.getInfo", {u"Joystick", u"getInfo", u"", {}}},
        {"nothing at all", u"", {u"", u"", u"", {}}},
        {"empty record", u"j.c," + encodeFields({}), {u"j", u"c", u"", {}}},
        {"reply name only, empty", u"j.c," + encodeFields({u""}), {u"j", u"c", u"", {}}},
        {"odd argument count: last name gets the empty value",
         u"j.c," + encodeFields({u"r", u"a", u"1", u"b"}),
         {u"j", u"c", u"r", {{u"A", u"1"}, {u"B", u""}}}},
        {"later duplicate replaces earlier",
         u"j.c," + encodeFields({u"r", u"name", u"1", u" NAME ", u"2", u"Name", u"3"}),
         {u"j", u"c", u"r", {{u"NAME", u"3"}}}},
        {"keys trimmed and only A-Z upper-cased",
         u"j.c," + encodeFields({u"r", u"\t\u00e9 x\n", u"v"}),
         {u"j", u"c", u"r", {{u"\u00e9 X", u"v"}}}},
        {"values kept exactly",
         u"j.c," + encodeFields({u"r", u"v", u" 0000000005 "}),
         {u"j", u"c", u"r", {{u"V", u" 0000000005 "}}}},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    for (const ParseCase& c : cases) {
        const Parsed actual = parse(c.request);
        EXPECT_EQ(actual.alias, c.expected.alias) << c.label;
        EXPECT_EQ(actual.command, c.expected.command) << c.label;
        EXPECT_EQ(actual.replyName, c.expected.replyName) << c.label;
        EXPECT_EQ(actual.arguments, c.expected.arguments) << c.label;
    }
}

TEST(ParseRequest, HeaderEndsAtAZeroUnitButTheRecordRunsToTheRecordedLength)
{
    // A zero unit ends the header: the record is then read from the zero unit on, which
    // holds no count.
    const Parsed cut = parse(std::u16string(u"jo\0y.c,", 7) + encodeFields({u"r", u"a", u"1"}));
    // The literal is built with its length, 7, or it would itself end at the zero unit. The full
    // stop behind that unit is not seen, so jo is all alias and the command stays empty.
    EXPECT_EQ(cut.alias, u"jo");
    EXPECT_EQ(cut.command, u"");
    // The ten units taken as the count are the zero unit, the four units of y.c, and the first
    // five digits of the real count.
    EXPECT_EQ(cut.replyName, u"");
    EXPECT_TRUE(cut.arguments.empty());

    // Inside the record zero units are ordinary characters.
    const std::u16string zeroValue(u"v\0w", 3);
    const Parsed whole = parse(u"j.c," + encodeFields({std::u16string(u"r\0", 2), u"a", zeroValue}));
    // The expected text needs its explicit length too: a bare literal would stop at the zero unit
    // and compare as r alone.
    EXPECT_EQ(whole.replyName, std::u16string(u"r\0", 2));
    EXPECT_EQ(whole.arguments, (Arguments{{u"A", zeroValue}}));
}

// Counts and lengths are claims that the units present may not bear out. A count of 5 with two
// fields there yields the reply name and A with an empty value; a length of 99 with three units
// left yields xyz. A negative length still uses up its ten units, so the field after it is read in
// step and becomes the value of the empty name. 9999999999 exceeds the largest 32-bit int,
// 2147483647, and must still give the one field present.
TEST(ParseRequest, LyingCountsStayInsideTheRequest)
{
    const std::vector<ParseCase> cases = {
        {"count larger than the fields present",
         u"j.c,0000000005"
         u"0000000001r"
         u"0000000001a",
         {u"j", u"c", u"r", {{u"A", u""}}}},
        {"huge count",
         u"j.c,9999999999"
         u"0000000001r",
         {u"j", u"c", u"r", {}}},
        {"negative count",
         u"j.c,-000000003"
         u"0000000001r",
         {u"j", u"c", u"", {}}},
        {"count that is no number",
         u"j.c,abcdefghij"
         u"0000000001r",
         {u"j", u"c", u"", {}}},
        {"length past the end cuts the field",
         u"j.c,0000000003"
         u"0000000001r"
         u"0000000001a"
         u"0000000099xyz",
         {u"j", u"c", u"r", {{u"A", u"xyz"}}}},
        {"negative length reads as empty",
         u"j.c,0000000003"
         u"0000000001r"
         u"-000000005"
         u"0000000001a",
         {u"j", u"c", u"r", {{u"", u"a"}}}},
        {"count cut short by the end", u"j.c,00000", {u"j", u"c", u"", {}}},
    };
    for (const ParseCase& c : cases) {
        const Parsed actual = parse(c.request);
        EXPECT_EQ(actual.alias, c.expected.alias) << c.label;
        EXPECT_EQ(actual.command, c.expected.command) << c.label;
        EXPECT_EQ(actual.replyName, c.expected.replyName) << c.label;
        EXPECT_EQ(actual.arguments, c.expected.arguments) << c.label;
    }
}

// A null system string stands for the empty string by Windows convention, so the result must match
// the row with nothing at all.
TEST(ParseRequest, NullRequestIsTheEmptyOne)
{
    CommandRequest into;
    const ParsedRequest parsed = parseRequest(nullptr, into);
    EXPECT_TRUE(parsed.alias.IsEmpty());
    EXPECT_TRUE(parsed.command.IsEmpty());
    EXPECT_TRUE(into.replyName.IsEmpty());
    EXPECT_EQ(into.arguments.count(), 0);
}

// A megabyte of request in each of its pieces: every piece is scanned or decoded in one
// pass. Work that grew with the square of the request (such as growing a string unit by
// unit) would take minutes here. The limit is loose because the sanitizers slow allocation
// and under Wine each argument's mutex wait and release is a call to the wine server.
TEST(ParseRequest, MegabyteRequestsParseInLinearTime)
{
    // 512 * 1024 units of two bytes each make the megabyte.
    constexpr std::size_t kUnits = 512 * 1024;
    const std::u16string big(kUnits, u'x');

    std::vector<std::u16string> manyArguments = {u"r"};
    // Stops at 21847 fields: the reply name and 10923 pairs. The running number keeps the names
    // distinct, as equal ones would replace each other and spoil the count checked below.
    for (int i = 0; manyArguments.size() * 24 < kUnits; ++i) {
        const std::string number = std::to_string(i);
        manyArguments.push_back(u"a" + std::u16string(number.begin(), number.end()));
        manyArguments.push_back(u"v");
    }

    struct Case {
        const char* label;
        std::u16string request;
    };
    const std::vector<Case> cases = {
        {"alias", big},
        {"command", u"j." + big},
        {"value", u"j.c," + encodeFields({u"r", u"a", big})},
        {"arguments", u"j.c," + encodeFields(manyArguments)},
        {"declared fields", u"j.c,2147483647" + std::u16string(kUnits, u'0')},
    };
    std::vector<Parsed> results;
    for (const Case& c : cases) {
        // The time covers all of parse, including the copies into the system string and out to the
        // map. A steady clock is not moved by changes to the system time.
        const auto started = std::chrono::steady_clock::now();
        results.push_back(parse(c.request));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_LT(elapsed, std::chrono::seconds(10)) << c.label;
    }
    EXPECT_EQ(results[0].alias.size(), kUnits);
    EXPECT_EQ(results[1].command.size(), kUnits);
    // If A were missing, the index would insert an empty value and the size check would fail.
    EXPECT_EQ(results[2].arguments[u"A"].size(), kUnits);
    EXPECT_EQ(results[3].arguments.size(), (manyArguments.size() - 1) / 2);
    // Each run of ten zeros is a field of length zero, so the 524288 units hold 52428 whole
    // fields, far fewer than the 2147483647 declared. The first is the reply name; the rest are
    // empty names and values, which collapse into one entry.
    EXPECT_EQ(results[4].arguments, (Arguments{{u"", u""}}));
}

using ExpandPathAliases = RegistryTest;

// Call it only from a RegistryTest body, between the fixture's acquire and release of the tables.
// The lock ends on return, before the test expands anything.
void addPathAlias(const char16_t* name, const char16_t* path)
{
    MutexLock lock(pathAliasTable->mutex());
    pathAliasTable->setAt(BString(name), BString(path));
}

// Goes through the full unit count both ways, so zero units in the text survive the round trip.
std::u16string expand(const std::u16string& text) { return units(expandPathAliases(fromUnits(text))); }

struct ExpandCase {
    std::u16string text;
    std::u16string expected;
};

TEST_F(ExpandPathAliases, ReplacesALeadingAliasWithOneSeparator)
{
    addPathAlias(u"AppDir", u"C:\\App");
    const std::vector<ExpandCase> cases = {
        {u"appdir\\data.txt", u"C:\\App\\data.txt"},
        {u"APPDIRdata.txt", u"C:\\App\\data.txt"},
        {u"AppDir", u"C:\\App\\"},
        {u"AppDir\\\\x", u"C:\\App\\\\x"},
        {u"App", u"App"},
        {u"data\\AppDir", u"data\\AppDir"},
        {u" AppDir", u" AppDir"},
        {u"", u""},
    };
    // The text itself labels the row; narrowing it unit by unit works because these rows are
    // ASCII.
    for (const ExpandCase& c : cases)
        EXPECT_EQ(expand(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
}

TEST_F(ExpandPathAliases, PathEndingInASeparatorGetsNoSecondOneAndLosesNone)
{
    addPathAlias(u"AppDir", u"C:\\App\\");
    // The path's own separator and the one in the text both stay, hence two in a row.
    EXPECT_EQ(expand(u"appdir\\data.txt"), u"C:\\App\\\\data.txt");
    EXPECT_EQ(expand(u"appdirdata.txt"), u"C:\\App\\data.txt");
}

TEST_F(ExpandPathAliases, EmptyPathStillGetsTheSeparator)
{
    // An empty path does not end in a separator, so one goes before the remaining file.
    addPathAlias(u"Root", u"");
    EXPECT_EQ(expand(u"rootfile"), u"\\file");
}

TEST_F(ExpandPathAliases, FirstMatchInWalkOrderWinsNotTheLongest)
{
    // AppDir lies in bucket 12 and App in 14: the longer name is met first.
    addPathAlias(u"App", u"A:");
    addPathAlias(u"AppDir", u"D:");
    // Had App won, the result would be A:\Dir\x.
    EXPECT_EQ(expand(u"AppDir\\x"), u"D:\\x");
    // AppDir does not match here, so the walk goes on to App and leaves le.
    EXPECT_EQ(expand(u"Apple"), u"A:\\le");

    // Te lies in bucket 0 and Temp in 3: here the shorter name is met first.
    addPathAlias(u"Temp", u"T:");
    addPathAlias(u"Te", u"E:");
    // Taking the longest match would give T:\x; Te wins instead and leaves mp\x behind its path.
    EXPECT_EQ(expand(u"Temp\\x"), u"E:\\mp\\x");
}

TEST_F(ExpandPathAliases, OnlyAsciiLettersAreFolded)
{
    addPathAlias(u"\u00e9t\u00e9", u"S:");
    // T folds to t while both accented letters match exactly.
    EXPECT_EQ(expand(u"\u00e9T\u00e9\\x"), u"S:\\x");
    // The capital accented letter differs from the alias only in case, yet it must not match.
    EXPECT_EQ(expand(u"\u00c9t\u00e9\\x"), u"\u00c9t\u00e9\\x");
}

TEST_F(ExpandPathAliases, WithoutAliasesTextIsUnchanged)
{
    EXPECT_EQ(expand(u"AppDir\\data.txt"), u"AppDir\\data.txt");
    // With no alias to replace, the zero unit must not cut the text either.
    EXPECT_EQ(expand(std::u16string(u"a\0b", 3)), std::u16string(u"a\0b", 3));
}

}
