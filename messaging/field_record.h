// Field records: the framing of every list of strings that crosses a boundary (request
// arguments, Plugin_Moniker, synchronous results, every message to a window): a ten-digit
// count, then per field a ten-digit length in UTF-16 units and the characters.
#pragma once

#include <list>
#include <utility>

#include "foundation/bstring.h"

// Ordered list of decoded fields, consumed from the front.
class FieldList {
public:
    // Removes and returns the first field; an empty list gives an empty string.
    BString PopFront();
    void Clear() { fields_.clear(); }
    void Append(BString field) { fields_.push_back(std::move(field)); }
    int Count() const { return static_cast<int>(fields_.size()); }
    bool IsEmpty() const { return fields_.empty(); }

private:
    std::list<BString> fields_;
};

// Appends one field (its "%010d" length, then its characters) to a record under construction.
void AppendField(BString& record, const BString& field);

template <typename... Rest>
BString EncodeFields(const BString& first, const Rest&... rest)
{
    BString record;
    record.Format(u"%010d", static_cast<int>(1 + sizeof...(rest)));
    AppendField(record, first);
    (AppendField(record, BString(rest)), ...);
    return record;
}

// Parses the record that starts at `start` in the system string `text` (bounded by its
// recorded length, not by zero units) into `list`, which is emptied first. Malformed input
// never reads outside the text: a short field is cut at the end, a negative length counts
// as 0, and decoding stops once the text is exhausted, however many fields were declared.
void DecodeFields(const char16_t* text, int start, FieldList& list);
