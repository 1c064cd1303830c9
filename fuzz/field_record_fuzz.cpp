// Fuzz target for DecodeFields: the host hands the plug-in field records of any shape, in
// requests and in Plugin_Moniker, so no input may make the decoder read outside the text,
// run for longer than the text warrants, or lose what a re-encoding would give back.
//
// Input: UTF-16LE units (an odd last byte is dropped), decoded as one system string of
// exactly that length, zero units included. A first unit in U+F000..U+FFFF also chooses the
// start index (its low 12 bits minus 1), so requests with a header before the record, and
// starts that are negative or beyond the text, are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "messaging/field_record.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "field record invariant broken: %s\n", what);
        std::abort();
    }
}

std::vector<BString> popAll(FieldList& list)
{
    std::vector<BString> fields;
    while (!list.IsEmpty())
        fields.push_back(list.PopFront());
    check(list.Count() == 0, "an emptied list counts no fields");
    check(list.PopFront().IsEmpty(), "popping an empty list gives an empty field");
    return fields;
}

bool sameUnits(const BString& a, const BString& b)
{
    if (a.Length() != b.Length())
        return false;
    for (int i = 0; i < a.Length(); ++i)
        if (a.Wide()[i] != b.Wide()[i])
            return false;
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t units = size / 2;
    std::vector<char16_t> buffer(units + 1);
    for (std::size_t i = 0; i < units; ++i)
        buffer[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const int length = static_cast<int>(units);
    const int start = units > 0 && buffer[0] >= 0xF000 ? static_cast<int>(buffer[0] & 0x0FFF) - 1 : 0;

    const BString text(buffer.data(), length);
    check(text.Length() == length, "the text keeps every unit");

    FieldList list;
    list.Append(BString(u"stale"));
    DecodeFields(text.Wide(), start, list);

    // Each field after the first starts at least ten units after the one before, and none
    // starts past the end: the count is bounded by the text, whatever the record declares.
    const int remaining = start >= 0 && start < length ? length - start : 0;
    check(list.Count() <= remaining / 10 + 1, "field count bounded by the text");
    check(remaining > 0 || list.IsEmpty(), "nothing decoded from outside the text");

    const std::vector<BString> fields = popAll(list);
    int total = 0;
    for (const BString& field : fields) {
        check(field.Length() <= remaining, "a field is no longer than the text");
        total += field.Length();
    }
    check(total <= remaining, "fields never overlap");

    // Whatever was decoded encodes to a record that decodes to the very same fields.
    BString encoded;
    encoded.Format(u"%010d", static_cast<int>(fields.size()));
    for (const BString& field : fields)
        AppendField(encoded, field);
    DecodeFields(encoded.Wide(), 0, list);
    const std::vector<BString> again = popAll(list);
    check(again.size() == fields.size(), "re-encoded record keeps the field count");
    for (std::size_t i = 0; i < fields.size() && i < again.size(); ++i)
        check(sameUnits(fields[i], again[i]), "re-encoded record keeps every field");
    return 0;
}
