// Field records: the exact encoded text, decoding of well-formed and malformed records (which
// arrive from the host and must never make the decoder read outside them), and FieldList.
#include "messaging/field_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pins down the text form of a field list, a ten-digit count followed by a ten-digit length and
// the characters of each field, with nothing in between. The encoding tests compare EncodeFields
// with literal text, while the decoding tests put a record in a BString, pass its pointer to
// DecodeFields and drain the FieldList from the front. kWorkedExample serves both directions, so
// encoder and decoder are held to one layout. The remaining tests cover what the list holds after
// it is refilled, emptied or popped while empty.
std::u16string text(const BString& string)
{
    // The length is passed explicitly because a constructor taking only the pointer would stop at
    // the first zero unit and hide the rest of the field.
    return std::u16string(string.Wide(), static_cast<std::size_t>(string.Length()));
}

// A record as a system string of exactly the given units, as the host passes it.
BString record(const std::u16string& units) { return BString(units.data(), static_cast<int>(units.size())); }

// Returns the decoded fields in order, so that a whole result can be compared in one expectation.
// `start` is the index of the unit where the count begins.
std::vector<std::u16string> decode(const BString& source, int start = 0)
{
    FieldList list;
    DecodeFields(source.Wide(), start, list);
    std::vector<std::u16string> fields;
    // Read once before the loop: each pop lowers Count(), so testing against the live value would
    // stop halfway.
    const int count = list.Count();
    for (int i = 0; i < count; ++i)
        fields.push_back(text(list.PopFront()));
    // Count() and the pops must agree: after exactly that many pops nothing may be left.
    EXPECT_TRUE(list.IsEmpty());
    return fields;
}

// 39 units: 10 for the count, 10 and 9 for the name, and 10 for the length of an empty second
// field, which has no characters of its own.
const std::u16string kWorkedExample = u"0000000002"
                                      u"0000000009"
                                      u"onJoyMove"
                                      u"0000000000";

TEST(FieldRecordEncode, WritesTenDigitCountAndLengthsBeforeTheCharacters)
{
    // A single empty field is still a field: the count is 1 and the length 0, unlike a record with
    // count 0.
    EXPECT_EQ(text(EncodeFields(BString())), u"0000000001"
                                             u"0000000000");

    const BString event = EncodeFields(BString(u"onJoyMove"), BString());
    EXPECT_EQ(event.Length(), 39);
    EXPECT_EQ(text(event), kWorkedExample);

    // 46 units: 10 for the count, 10 + 4 for "Text" and 10 + 12 for "twelve chars". The space
    // counts like any other unit.
    const BString trace = EncodeFields(BString(u"Text"), BString(u"twelve chars"));
    EXPECT_EQ(trace.Length(), 46);
    EXPECT_EQ(text(trace), u"0000000002"
                           u"0000000004"
                           u"Text"
                           u"0000000012"
                           u"twelve chars");

    // Lengths count UTF-16 units; a zero unit is just another character.
    EXPECT_EQ(text(EncodeFields(BString(u"\u00e9\0\u263A", 3), u"x", "y")), std::u16string(u"0000000003"
                                                                                           u"0000000003"
                                                                                           u"\u00e9\0\u263A"
                                                                                           u"0000000001"
                                                                                           u"x"
                                                                                           u"0000000001"
                                                                                           u"y",
                                                                                           45));
}

TEST(FieldRecordDecode, WorkedExampleGivesTwoFieldsThenEmptyPops)
{
    FieldList list;
    // The record is a temporary that ends with this statement, so the pops below depend only on
    // what the list kept.
    DecodeFields(record(kWorkedExample).Wide(), 0, list);
    // Checked before popping, because the empty second field and a pop from an exhausted list both
    // read as the empty text. Only the count tells them apart.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(text(list.PopFront()), u"onJoyMove");
    EXPECT_EQ(text(list.PopFront()), u"");
    EXPECT_EQ(text(list.PopFront()), u"");
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0);
}

TEST(FieldRecordDecode, EncodedFieldsComeBackUnchanged)
{
    // Fields that could mislead a decoder that searches the text instead of trusting lengths:
    // digits, a field that itself looks like a length and its characters, a zero unit, and blanks
    // at both ends that must not be trimmed.
    const std::vector<std::vector<std::u16string>> lists = {
        {u""},
        {u"0000000005"},  // digits of its own are just text
        {u"name", u"value", u"", u"0000000003abc"},
        {std::u16string(u"a\0b", 3), u"\u3000 spaced \u3000"},
        {std::u16string(250, u'x'), u"after a long field"},
    };
    for (const auto& fields : lists) {
        BString encoded;
        // The count goes in first, and AppendField then adds a length and characters for each
        // field. Four fields give "0000000004".
        encoded.Format(u"%010d", static_cast<int>(fields.size()));
        for (const std::u16string& field : fields)
            AppendField(encoded, record(field));
        EXPECT_EQ(decode(encoded), fields);
    }
}

TEST(FieldRecordDecode, StartIndexSkipsWhatComesBefore)
{
    // The header is 11 units long, so the count is read from index 11, the length from 21 and
    // "reply" from 31.
    const std::u16string header = u"JOY1.start,";
    const BString request = record(header + u"0000000001"
                                            u"0000000005"
                                            u"reply");
    EXPECT_EQ(decode(request, static_cast<int>(header.size())), std::vector<std::u16string>{u"reply"});
}

struct MalformedCase {
    const char* label;
    std::u16string units;
    int start;
    // An empty list means no field at all, while a list holding u"" means one empty field; the
    // cases rely on the difference.
    std::vector<std::u16string> fields;
};

TEST(FieldRecordDecode, MalformedRecordsYieldWhatLiesInsideTheText)
{
    // A number takes up ten units even when its digits stop early: "1x00000000" is count 1, and
    // the next length starts at unit 10. A bad or negative length gives an empty field, and
    // decoding goes on after its ten units. A length beyond the text is cut to what is left, so
    // 9999999999 before "abc" gives "abc". A partial length such as "00000" still gives an empty
    // field, but with no text left no further field is made, whatever the count says.
    const MalformedCase cases[] = {
        {"empty text", u"", 0, {}},
        {"zero count",
         u"0000000000"
         u"0000000001x",
         0,
         {}},
        {"count without digits",
         u"abcdefghij"
         u"0000000001x",
         0,
         {}},
        {"negative count",
         u"-000000001"
         u"0000000001x",
         0,
         {}},
        {"count cut short", u"00001", 0, {}},
        {"count stops at a non-digit",
         u"1x00000000"
         u"0000000002ab"
         u"0000000001c",
         0,
         {u"ab"}},
        {"count after white space",
         u"         2"
         u"0000000001a"
         u"0000000001b",
         0,
         {u"a", u"b"}},
        {"last field cut short",
         u"0000000002"
         u"0000000001a"
         u"0000000010"
         u"abc",
         0,
         {u"a", u"abc"}},
        {"length digits cut short",
         u"0000000002"
         u"0000000003abc"
         u"00000",
         0,
         {u"abc", u""}},
        {"length without digits",
         u"0000000002"
         u"xxxxxxxxxx"
         u"0000000001a",
         0,
         {u"", u"a"}},
        {"negative length counts as 0",
         u"0000000002"
         u"-000000003"
         u"0000000002hi",
         0,
         {u"", u"hi"}},
        {"most negative length",
         u"0000000002"
         u"-999999999"
         u"0000000002hi",
         0,
         {u"", u"hi"}},
        {"huge length",
         u"0000000002"
         u"9999999999"
         u"abc",
         0,
         {u"abc"}},
        {"more fields declared than present",
         u"0000000005"
         u"0000000001a",
         0,
         {u"a"}},
        {"start at the end",
         u"0000000001"
         u"0000000001a",
         21,
         {}},
        {"start beyond the end",
         u"0000000001"
         u"0000000001a",
         500,
         {}},
        {"negative start",
         u"0000000001"
         u"0000000001a",
         -1,
         {}},
        {"zero unit inside the count",
         std::u16string(u"0000\0"
                        u"00001"
                        u"0000000001a",
                        21),
         0,
         {}},
        {"zero unit inside a field",
         std::u16string(u"0000000001"
                        u"0000000003a\0b",
                        23),
         0,
         {std::u16string(u"a\0b", 3)}},
    };
    // The label is printed on failure, as the loop alone would not show which record went wrong.
    for (const MalformedCase& c : cases)
        EXPECT_EQ(decode(record(c.units), c.start), c.fields) << c.label;
}

TEST(FieldRecordDecode, NullTextGivesAnEmptyList)
{
    FieldList list;
    // Without an old entry the test would also pass if a null text made DecodeFields return before
    // clearing the list.
    list.Append(BString(u"stale"));
    DecodeFields(nullptr, 0, list);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(FieldRecordDecode, ListIsEmptiedEvenWhenTheNewRecordHoldsNoFields)
{
    FieldList list;
    list.Append(BString(u"stale"));
    list.Append(BString(u"entries"));
    DecodeFields(record(u"0000000000").Wide(), 0, list);
    EXPECT_TRUE(list.IsEmpty());

    // Decoding replaces the contents and does not add to them: the count below is 2, not 3, and
    // the first pop is not "stale".
    list.Append(BString(u"stale"));
    DecodeFields(record(kWorkedExample).Wide(), 0, list);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(text(list.PopFront()), u"onJoyMove");
}

// A record from the host may declare any count; the work and the list it produces must be
// bounded by the text actually given, not by that count.
TEST(FieldRecordDecode, LyingCountIsBoundedByTheText)
{
    // The text has 31 units: the count, "a" with its length, and an empty field. Two fields
    // result, within the bound of 31 / 10 + 1 = 4; the extra 1 leaves room for a last field whose
    // length is cut short.
    const std::u16string lying = u"2000000000"
                                 u"0000000001a"
                                 u"0000000000";
    FieldList list;
    DecodeFields(record(lying).Wide(), 0, list);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_LE(list.Count(), static_cast<int>(lying.size()) / 10 + 1);

    // The densest record possible: 10,000 zeros read as 1,000 lengths of 0, each an empty field
    // that uses up ten units. The count is the largest 32-bit signed value.
    const std::u16string empties = u"2147483647" + std::u16string(10 * 1000, u'0');
    DecodeFields(record(empties).Wide(), 0, list);
    EXPECT_EQ(list.Count(), 1000);
}

TEST(FieldListPop, ReturnsFieldsFirstInFirstOut)
{
    FieldList list;
    EXPECT_TRUE(list.IsEmpty());
    // Popping an empty list gives the empty text and leaves the list usable for the appends that
    // follow.
    EXPECT_EQ(text(list.PopFront()), u"");
    list.Append(BString(u"first"));
    list.Append(BString(u"second"));
    list.Append(BString(u"third"));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(text(list.PopFront()), u"first");
    EXPECT_EQ(list.Count(), 2);
    // Appending between pops must still put the field last: "fourth" comes out after "third",
    // though it was added when "first" had already gone.
    list.Append(BString(u"fourth"));
    EXPECT_EQ(text(list.PopFront()), u"second");
    EXPECT_EQ(text(list.PopFront()), u"third");
    EXPECT_EQ(text(list.PopFront()), u"fourth");
    EXPECT_TRUE(list.IsEmpty());
    // The list has been drained by pops here, so this also checks that it can be filled again
    // before Clear empties it.
    list.Append(BString(u"again"));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

}
