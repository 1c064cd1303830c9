// BString: construction, clamping extractions, comparisons, in-place changes, formatting, the
// lazily made 8-bit copy and the hand-over of system strings across the host boundary.
#include "foundation/bstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The whole recorded content, embedded zero units included.
std::u16string text(const BString& string)
{
    return std::u16string(string.Wide(), static_cast<std::size_t>(string.Length()));
}

// Makes labels for failure messages: units from 0x80 up become a question mark. It reads up to the
// first zero unit and must not get null, which is why callers test for null first.
std::string narrow(const char16_t* wide)
{
    std::string result;
    for (; *wide != 0; ++wide)
        result += *wide < 0x80 ? static_cast<char>(*wide) : '?';
    return result;
}

TEST(BStringConstruction, DefaultIsEmptyWithATerminatedSystemString)
{
    // An empty string still owns a real system string, so callers can read unit 0 of Wide()
    // without a null check.
    BString empty;
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_TRUE(empty.IsEmpty());
    ASSERT_NE(empty.Wide(), nullptr);
    EXPECT_EQ(empty.Wide()[0], 0);
    EXPECT_EQ(sysStringLen(empty.Wide()), 0u);
}

TEST(BStringConstruction, WideTextTakesAnExplicitLengthOrStopsAtTheFirstZero)
{
    // The array holds five units and a terminator. Length -1 means up to the first zero unit,
    // which gives "ab"; length 5 takes all five, and the terminator then stands at index 5.
    const char16_t source[] = u"ab\0cd";
    EXPECT_EQ(text(BString(source)), u"ab");
    EXPECT_EQ(text(BString(source, -1)), u"ab");
    EXPECT_EQ(text(BString(source, 5)), std::u16string(source, 5));
    EXPECT_EQ(BString(source, 5).Wide()[5], 0);
    EXPECT_EQ(text(BString(source, 0)), u"");
    // The casts pick the constructor: a bare nullptr would fit the 8-bit and the 16-bit pointer
    // equally well. Null reads as empty even when a length of 4 comes with it.
    EXPECT_EQ(text(BString(static_cast<const char16_t*>(nullptr))), u"");
    EXPECT_EQ(text(BString(static_cast<const char16_t*>(nullptr), 4)), u"");
    EXPECT_EQ(text(BString(static_cast<const char*>(nullptr))), u"");
    EXPECT_EQ(text(BString("plain")), u"plain");
}

// A count of zero or less gives the empty string.
TEST(BStringConstruction, RepetitionGivesCountCopies)
{
    EXPECT_EQ(text(BString(u'x', 3)), u"xxx");
    EXPECT_EQ(text(BString(u'x', 0)), u"");
    EXPECT_EQ(text(BString(u'x', -2)), u"");
}

TEST(BStringConstruction, CopiesNeverShareASystemString)
{
    // The pointers are compared as well as the text: with a shared buffer, an in-place change to
    // one object would show in the other.
    const BString original(u"a\0b", 3);
    BString copy(original);
    EXPECT_NE(copy.Wide(), original.Wide());
    EXPECT_EQ(text(copy), text(original));
    BString assigned;
    assigned = original;
    EXPECT_NE(assigned.Wide(), original.Wide());
    EXPECT_EQ(text(assigned), text(original));
}

// Moves cannot allocate, so the object left behind must still read as empty and accept
// every change, Detach included (whose caller frees what it gets).
TEST(BStringConstruction, MovedFromObjectStaysEmptyAndUsable)
{
    BString source(u"moving");
    const char16_t* buffer = source.Wide();
    BString target(std::move(source));
    // The same address proves that the buffer was handed over and not copied.
    EXPECT_EQ(target.Wide(), buffer);
    EXPECT_EQ(text(target), u"moving");

    EXPECT_EQ(text(source), u"");
    EXPECT_STREQ(source.Narrow(), "");
    // Detach on a moved-from object has to produce a real system string of length 0, because its
    // caller will use and free it like any other.
    SysString given = source.Detach();
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(sysStringLen(given), 0u);
    sysFreeString(given);
    source.Append(u"again").AppendChar(u'!');
    EXPECT_EQ(text(source), u"again!");

    // This makes target a moved-from object in turn, so that Assign can be tried on one as Append
    // was above.
    BString second(std::move(target));
    target.Assign(u"reassigned");
    EXPECT_EQ(text(target), u"reassigned");

    // Move assignment is tried on an object that already holds text, which the incoming text has
    // to replace.
    BString assigned(u"old");
    assigned = std::move(second);
    EXPECT_EQ(text(assigned), u"moving");
}

TEST(BStringReading, GetAtOutsideTheStringIsZero)
{
    // Index 3 is the first one past the text. The INT_MIN and INT_MAX cases make sure that the
    // range check itself does not overflow.
    const BString string(u"abc");
    const struct {
        int index;
        char16_t expected;
    } cases[] = {{-1, 0}, {0, u'a'}, {2, u'c'}, {3, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(string.GetAt(c.index), c.expected) << c.index;
}

TEST(BStringExtraction, LeftRightAndMidClampToTheString)
{
    // A negative start is raised to 0 before the count applies, so Mid(-2, 2) gives "ab". The
    // count is cut to what is left after the start: Mid(3, 4) has two units left and gives "de".
    // Mid(2, INT_MAX) would overflow int if start and count were simply added.
    const BString abcde(u"abcde");
    const struct {
        BString result;
        const char16_t* expected;
        const char* call;
    } cases[] = {
        {abcde.Left(-3), u"", "Left(-3)"},
        {abcde.Left(0), u"", "Left(0)"},
        {abcde.Left(2), u"ab", "Left(2)"},
        {abcde.Left(100), u"abcde", "Left(100)"},
        {abcde.Right(-1), u"", "Right(-1)"},
        {abcde.Right(2), u"de", "Right(2)"},
        {abcde.Right(5), u"abcde", "Right(5)"},
        {abcde.Right(100), u"abcde", "Right(100)"},
        {abcde.Mid(2), u"cde", "Mid(2)"},
        {abcde.Mid(-4), u"abcde", "Mid(-4)"},
        {abcde.Mid(INT_MIN), u"abcde", "Mid(INT_MIN)"},
        {abcde.Mid(5), u"", "Mid(5)"},
        {abcde.Mid(9), u"", "Mid(9)"},
        {abcde.Mid(7, 2), u"", "Mid(7, 2)"},
        {abcde.Mid(3, 10), u"de", "Mid(3, 10)"},
        {abcde.Mid(3, 4), u"de", "Mid(3, 4)"},
        {abcde.Mid(1, 3), u"bcd", "Mid(1, 3)"},
        {abcde.Mid(-2, 2), u"ab", "Mid(-2, 2)"},
        {abcde.Mid(1, -2), u"", "Mid(1, -2)"},
        {abcde.Mid(2, INT_MAX), u"cde", "Mid(2, INT_MAX)"},
        {abcde.Mid(0, 5), u"abcde", "Mid(0, 5)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.result), c.expected) << c.call;
    // Extractions build new strings; the source must be untouched after all of them.
    EXPECT_EQ(text(abcde), u"abcde");
}

TEST(BStringExtraction, ExtractionsKeepEmbeddedZeroUnits)
{
    // Positions count from the recorded length of 5, so Right(2) starts at the second zero unit.
    // Stopping at a zero unit would lose everything after "a".
    const BString string(u"a\0b\0c", 5);
    EXPECT_EQ(text(string.Left(3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(text(string.Right(2)), std::u16string(u"\0c", 2));
    EXPECT_EQ(text(string.Mid(1, 3)), std::u16string(u"\0b\0", 3));
}

TEST(BStringFind, ReportsTheFirstOccurrenceOrMinusOne)
{
    // The doubled R tests restarting: RT6FORMDC matches its first unit at 6, fails at 7, and must
    // be tried again from 7, where it is found. FORMDCX would run past the end and gives -1. An
    // empty or null needle is found at 0.
    const BString haystack(u"THUNDERRT6FORMDC");
    const struct {
        const char16_t* needle;
        int expected;
    } cases[] = {
        {u"T6FORMDC", 8}, {u"RT6FORMDC", 7}, {u"6FORMDC", 9},  {u"FORMDC", 10}, {u"THUNDER", 0},
        {u"R", 6},        {u"formdc", -1},   {u"FORMDCX", -1}, {u"", 0},        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(haystack.Find(c.needle), c.expected) << (c.needle != nullptr ? narrow(c.needle) : "null");
    EXPECT_EQ(BString().Find(u"a"), -1);
}

// Compare gives only -1, 0 or 1, while CompareNoCase gives the difference of the first differing
// units after folding. For "ab" against "abc" that is 0 - 'c', or -99; for '[' against 'A' it is
// 91 - 97, or -6, although Compare gives 1 for the same pair. A null right side counts as empty.
TEST(BStringCompare, OrdersByTheFirstDifferingUnitLikeWcscmp)
{
    const struct {
        BString left;
        const char16_t* right;
        int compare;
        int compareNoCase;
    } cases[] = {
        {BString(u"Plugin_Window"), u"plugin_window", -1, 0},
        {BString(u"abc"), u"abc", 0, 0},
        {BString(u"abc"), u"abd", -1, -1},
        {BString(u"b"), u"a", 1, 1},
        {BString(u"ab"), u"abc", -1, -u'c'},
        {BString(u"a"), u"", 1, u'a'},
        {BString(u""), u"", 0, 0},
        {BString(u""), nullptr, 0, 0},
        {BString(u"a"), nullptr, 1, u'a'},
        // A above a: folding goes towards the lower case, so '[' sorts before both.
        {BString(u"["), u"A", 1, u'[' - u'a'},
        {BString(u"["), u"a", -1, u'[' - u'a'},
        // Units compare unsigned, and only A to Z fold.
        {BString(u"\uFFFF"), u"a", 1, 0xFFFF - u'a'},
        {BString(u"\u00C9"), u"\u00E9", -1, 0xC9 - 0xE9},
        // The end is the first zero unit, as for wcscmp.
        {BString(u"ab\0x", 4), u"ab", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string label = narrow(c.left.Wide()) + " vs " + (c.right != nullptr ? narrow(c.right) : "null");
        EXPECT_EQ(c.left.Compare(c.right), c.compare) << label;
        EXPECT_EQ(c.left.CompareNoCase(c.right), c.compareNoCase) << label;
        // The overloads taking a BString must agree with those taking a pointer; null has no
        // BString form, so those rows are left out.
        if (c.right != nullptr) {
            EXPECT_EQ(c.left.Compare(BString(c.right)), c.compare) << label;
            EXPECT_EQ(c.left.CompareNoCase(BString(c.right)), c.compareNoCase) << label;
        }
    }
}

TEST(BStringCompare, EqualityOperatorsFollowCompare)
{
    // Equality is case-sensitive, as Compare is.
    EXPECT_TRUE(BString(u"key") == BString(u"key"));
    EXPECT_TRUE(BString(u"key") != BString(u"KEY"));
}

TEST(BStringCase, OnlyAsciiLettersChangeCase)
{
    // The signs next to the letter ranges show that the bounds are exact: '@' lies just before A
    // and '[' just after Z, while z and Z themselves must change. Accented letters stay as they
    // are in both directions.
    BString upper(u"onJoyMove 1-\u00e9z_[]");
    upper.MakeUpper();
    EXPECT_EQ(text(upper), u"ONJOYMOVE 1-\u00e9Z_[]");
    BString lower(u"ONJOYMOVE 1-\u00c9Z@");
    lower.MakeLower();
    EXPECT_EQ(text(lower), u"onjoymove 1-\u00c9z@");
}

TEST(BStringTrim, RemovesOuterWhiteSpaceOnly)
{
    const struct {
        const char16_t* input;
        const char16_t* expected;
    } cases[] = {
        {u"  a b\t", u"a b"},
        {u"abc", u"abc"},
        {u" \t\r\n\v\f", u""},
        {u"", u""},
        {u"\nx", u"x"},
        {u"x ", u"x"},
        {u"\u3000\u00A0x\u2003y\u202F\u2029", u"x\u2003y"},
        {u"\u0085x\u0085", u"\u0085x\u0085"},  // next line is a control character to the runtime
        {u"\u200Bx\u200B", u"\u200Bx\u200B"},  // zero-width space is not white space
    };
    for (const auto& c : cases) {
        BString string(c.input);
        string.Trim();
        EXPECT_EQ(text(string), c.expected) << narrow(c.input);
        // The terminator has to move along with the new end, or readers of Wide() that stop at
        // zero would still see the trimmed units.
        EXPECT_EQ(string.Wide()[string.Length()], 0);
    }
}

TEST(BStringTrim, NarrowCopyFollowsTheTrimmedText)
{
    BString string(u"  key ");
    // This call makes the 8-bit copy before the trim. A Trim that kept it would leave Narrow
    // returning the old six characters.
    EXPECT_STREQ(string.Narrow(), "  key ");
    string.Trim();
    EXPECT_STREQ(string.Narrow(), "key");
    EXPECT_EQ(string.NarrowLength(), 3);
}

TEST(BStringFormat, ProducesPrintfTextOfAnyLength)
{
    BString string(u"old");
    string.Format(u"%010d", 42);
    EXPECT_EQ(text(string), u"0000000042");

    // Capacities 100, 200 and 300 are tried in turn; the lengths around them are the edges.
    for (int length : {99, 100, 101, 199, 200, 201, 250, 1000}) {
        // At 250 the text fits only the third capacity, and 1000 is far beyond it, so the retries
        // have to go on past 300.
        const BString filler(u'x', length);
        string.Format(u"%s", filler.Wide());
        EXPECT_EQ(text(string), text(filler)) << length;
        // The width is taken from the argument, so the number 7 fills `length` units: length - 1
        // spaces and the digit.
        string.Format(u"%*d", length, 7);
        EXPECT_EQ(text(string), std::u16string(static_cast<std::size_t>(length - 1), u' ') + u"7") << length;
    }
}

TEST(BStringFormat, NullFormatGivesEmptyAndZeroUnitEndsTheText)
{
    BString string(u"old");
    string.Format(nullptr);
    EXPECT_EQ(text(string), u"");
    // %c with 0 writes a zero unit after "ab". The text ends there, and "de" is dropped although
    // it was formatted.
    string.Format(u"ab%cde", 0);
    EXPECT_EQ(text(string), u"ab");
}

TEST(BStringFormat, DropsTheNarrowCopyOfTheOldText)
{
    // The string starts from 8-bit text, and a copy kept from that time would make Narrow return
    // "before" after the Format.
    BString string("before");
    string.Format(u"%s-%d", u"after", 3);
    EXPECT_STREQ(string.Narrow(), "after-3");
}

TEST(BStringNarrow, KeepsTheAssignedBytesUntilTheTextChanges)
{
    const char bytes[] = "Joystick 1";
    BString string;
    string.Assign(bytes);
    // The address is kept because it tells a reused copy from a new one with equal text.
    const char* copy = string.Narrow();
    EXPECT_NE(copy, bytes);
    EXPECT_STREQ(copy, bytes);
    EXPECT_EQ(string.NarrowLength(), 10);
    EXPECT_EQ(text(string), u"Joystick 1");
    EXPECT_EQ(string.Narrow(), copy);  // made once, then reused

    string.Assign(string.Narrow());  // its own copy: nothing happens
    EXPECT_EQ(string.Narrow(), copy);

    string.SetAt(0, u'J');  // the same unit: still nothing changes
    EXPECT_EQ(string.Narrow(), copy);
    // A real change makes the old copy invalid, so `copy` is not read from here on and the text is
    // checked through a fresh call.
    string.SetAt(0, u'j');
    EXPECT_STREQ(string.Narrow(), "joystick 1");
}

TEST(BStringNarrow, EveryAppendIsReflected)
{
    BString string("abc");
    // Makes the 8-bit copy, so that the first Append already meets one that must be renewed. Each
    // later check does the same for the append after it.
    string.Narrow();
    string.Append(u"d");
    EXPECT_STREQ(string.Narrow(), "abcd");
    string.Append("e");
    EXPECT_STREQ(string.Narrow(), "abcde");
    string.Append(BString(u"f"));
    EXPECT_STREQ(string.Narrow(), "abcdef");
    string.AppendChar('g');
    EXPECT_STREQ(string.Narrow(), "abcdefg");
    string.AppendChar(u'h');
    EXPECT_STREQ(string.Narrow(), "abcdefgh");
    EXPECT_EQ(string.NarrowLength(), 8);
}

TEST(BStringNarrow, StopsAtTheFirstZeroUnit)
{
    // Length() is 5 here but NarrowLength() is 2: the 8-bit side knows only text up to a zero.
    const BString string(u"ab\0cd", 5);
    EXPECT_STREQ(string.Narrow(), "ab");
    EXPECT_EQ(string.NarrowLength(), 2);
}

TEST(BStringNarrow, AssignFromInsideItsOwnCopyIsSafe)
{
    BString string("prefix-tail");
    // The source points into the string's own 8-bit copy, behind the seven characters of
    // "prefix-". Assign must take the text before it drops that copy, or it would read freed
    // memory.
    string.Assign(string.Narrow() + 7);
    EXPECT_EQ(text(string), u"tail");
    EXPECT_STREQ(string.Narrow(), "tail");
}

TEST(BStringAssign, SelfAndOverlappingSourcesKeepTheirText)
{
    BString string(u"self");
    const char16_t* buffer = string.Wide();
    // Assigning the string to itself must leave even the buffer in place.
    string.Assign(string);
    EXPECT_EQ(string.Wide(), buffer);
    EXPECT_EQ(text(string), u"self");

    // The source is the tail of the buffer that is being replaced, so it has to be read before it
    // is overwritten or freed.
    string.Assign(string.Wide() + 2);
    EXPECT_EQ(text(string), u"lf");

    string.Assign(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(text(string), u"");
    string.Assign(static_cast<const char*>(nullptr));
    EXPECT_EQ(text(string), u"");
    EXPECT_STREQ(string.Narrow(), "");
}

TEST(BStringAssign, CopiesTheWholeRecordedLength)
{
    BString target(u"something longer than the source");
    // The target starts out longer than the source, so its recorded length has to shrink to 3 and
    // nothing of the old text may remain.
    target.Assign(BString(u"a\0b", 3));
    EXPECT_EQ(text(target), std::u16string(u"a\0b", 3));
    target.Empty();
    EXPECT_EQ(text(target), u"");
}

TEST(BStringAppend, AddsTextInEveryForm)
{
    BString string;
    // Empty and null sources in each form add nothing and leave a usable string.
    string.Append(BString());
    string.Append(static_cast<const char16_t*>(nullptr));
    string.Append(static_cast<const char*>(nullptr));
    string.Append(u"");
    EXPECT_EQ(text(string), u"");

    // The chain adds 2, 2, 3 and 3 units and the three operators one each, 13 in all. Zero units
    // survive where the length is known, from a BString or an explicit count.
    string.Append(u"ab").Append("cd").Append(BString(u"e\0f", 3)).Append(u"g\0h", 3);
    string += u"i";
    string += "j";
    string += BString(u"k");
    EXPECT_EQ(text(string), std::u16string(u"abcde\0fg\0hijk", 13));
    EXPECT_EQ(string.Wide()[13], 0);
}

TEST(BStringAppend, SourcesInsideTheStringSurviveItsGrowth)
{
    BString string(u"abc");
    string.Append(string);
    EXPECT_EQ(text(string), u"abcabc");
    // The source lies inside the string: from index 4 of "abcabc" it reads "bc". Growth may move
    // the buffer, so the pointer cannot simply be used after it.
    string.Append(string.Wide() + 4);
    EXPECT_EQ(text(string), u"abcabcbc");
    for (int i = 0; i < 6; ++i)  // enough growth for the allocator to move the string
        string.Append(string);
    // Six doublings multiply the 8 units by 64, giving 512. Checking both ends catches a copy
    // taken from the old place or with the wrong length.
    EXPECT_EQ(string.Length(), 8 * 64);
    EXPECT_EQ(text(string.Left(8)), u"abcabcbc");
    EXPECT_EQ(text(string.Right(8)), u"abcabcbc");
}

TEST(BStringAppend, AppendCharAddsOneUnitEvenZero)
{
    BString string(u"a");
    // The zero unit counts towards the length like any other, so four units are expected.
    string.AppendChar(u'b').AppendChar(char16_t{0}).AppendChar('c');
    EXPECT_EQ(text(string), std::u16string(u"ab\0c", 4));
}

// The 8-bit text may stand on either side of the plus sign. The operands are const and are read
// again at the end, since the sum must be a new string.
TEST(BStringAppend, ConcatenationLeavesItsOperandsAlone)
{
    const BString left(u"left");
    const BString right(u"right");
    EXPECT_EQ(text(left + right), u"leftright");
    EXPECT_EQ(text(left + "8bit"), u"left8bit");
    EXPECT_EQ(text("8bit" + right), u"8bitright");
    EXPECT_EQ(text(left + u"wide"), u"leftwide");
    EXPECT_EQ(text(left), u"left");
    EXPECT_EQ(text(right), u"right");
}

TEST(BStringOwnership, DetachGivesTheSystemStringAwayAndLeavesAnEmptyUsableString)
{
    BString string(u"result");
    const char16_t* buffer = string.Wide();
    SysString given = string.Detach();
    // The address is unchanged: Detach gives away the string itself and not a copy, with its
    // recorded length of 6.
    EXPECT_EQ(given, buffer);
    EXPECT_EQ(sysStringLen(given), 6u);
    EXPECT_EQ(std::u16string(given), u"result");
    EXPECT_TRUE(string.IsEmpty());
    ASSERT_NE(string.Wide(), nullptr);
    string.Append(u"next");
    EXPECT_EQ(text(string), u"next");
    // After Detach the test owns the system string and has to free it; the BString works on a
    // buffer of its own by now.
    sysFreeString(given);
}

TEST(BStringOwnership, AttachTakesOverTheStringAndItsRecordedLength)
{
    BString string("previous");
    // Makes an 8-bit copy of "previous" that Attach has to drop, or Narrow would not return "in"
    // below.
    string.Narrow();
    // From Attach on, the BString owns this string, so the test does not free it. All nine units
    // count, the zero unit included.
    SysString incoming = sysAllocStringLen(u"in\0coming", 9);
    string.Attach(incoming);
    EXPECT_EQ(string.Wide(), incoming);
    EXPECT_EQ(string.Length(), 9);
    EXPECT_STREQ(string.Narrow(), "in");

    // Attaching null leaves an empty string that still has a system string behind it, as after
    // default construction.
    string.Attach(nullptr);
    EXPECT_TRUE(string.IsEmpty());
    ASSERT_NE(string.Wide(), nullptr);
}

// White space is skipped, one sign is accepted, and digits are read up to the first other
// character: "  -17x" gives -17. Digits must follow the sign directly, so "- 5" and "--5" give 0.
// Leading zeros do not make a number octal.
TEST(BStringParseLong, ReadsLikeAtolAndClampsTo32Bits)
{
    // The limits hold even where long has 64 bits: 2147483648 gives 2147483647. The row of nines
    // checks that many digits clamp too and do not wrap around. The lowest value is written as a
    // subtraction because 2147483648 does not fit a 32-bit long.
    const struct {
        const char* input;
        long expected;
    } cases[] = {
        {"42", 42},
        {"0000000009", 9},
        {"  -17x", -17},
        {"\t\n\v\f\r 7", 7},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"--5", 0},
        {"-000000005", -5},
        {"2147483647", 2147483647L},
        {"2147483648", 2147483647L},
        {"-2147483648", -2147483647L - 1},
        {"-2147483649", -2147483647L - 1},
        {"99999999999999999999999", 2147483647L},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLong(c.input), c.expected) << (c.input != nullptr ? c.input : "null");
        // Only the pointer form can be null; the other rows must give the same number through a
        // BString.
        if (c.input != nullptr) {
            EXPECT_EQ(parseLong(BString(c.input)), c.expected) << c.input;
        }
    }
}

}
