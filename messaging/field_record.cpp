// Field records: encoding appends piece by piece onto one string; decoding walks the
// ten-digit numbers and never trusts them to stay inside the text.
#include "messaging/field_record.h"

#include "platform/sys_string.h"

BString FieldList::PopFront()
{
    if (fields_.empty())
        return BString();
    BString field = std::move(fields_.front());
    fields_.pop_front();
    return field;
}

void AppendField(BString& record, const BString& field)
{
    BString length;
    length.Format(u"%010d", field.Length());
    record.Append(length);
    record.Append(field);
}

namespace {

constexpr long long kNumberWidth = 10;

// The units [position, position + count) that lie inside a text of `length` units.
BString takeInside(const char16_t* text, long long length, long long position, long long count)
{
    if (position >= length || count <= 0)
        return BString();
    const long long available = length - position;
    return BString(text + position, static_cast<int>(count < available ? count : available));
}

// A ten-digit number read as atol reads it; digits cut off by the end of the text are simply absent.
long readNumber(const char16_t* text, long long length, long long position)
{
    return parseLong(takeInside(text, length, position, kNumberWidth));
}

}

void DecodeFields(const char16_t* text, int start, FieldList& list)
{
    list.Clear();
    const long long length = sysStringLen(text);
    if (start < 0 || start >= length)
        return;
    const long count = readNumber(text, length, start);
    // Each field that starts inside the text moves the position on by at least the width of
    // its length, so stopping at the end bounds the work by the text, not by a declared count.
    long long position = start + kNumberWidth;
    for (long i = 0; i < count && position < length; ++i) {
        long declared = readNumber(text, length, position);
        if (declared < 0)
            declared = 0;  // never written by an encoder; counting it as 0 keeps the reads inside
        list.Append(takeInside(text, length, position + kNumberWidth, declared));
        // The declared length moves the position even when the field was cut short.
        position += kNumberWidth + declared;
    }
}
