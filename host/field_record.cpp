// Encoding and strict decoding of field records; the plug-in's own reader lives in the
// product, and this one stays apart from it so that each checks the other.
#include "host/field_record.h"

#include <cstdio>

namespace host {

namespace {
// Width of the count and of each length. The literal 10 in tenDigits' format string must change
// together with it.
constexpr std::size_t kDigits = 10;

std::u16string tenDigits(std::size_t number)
{
    // A 32-bit unsigned value has at most ten digits (4294967295), so the text always fills
    // exactly kDigits units: 7 gives 0000000007.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(number));
    return std::u16string(digits, digits + kDigits);
}

// On failure `number` may hold a partial value, so callers use it only after a true result.
bool readNumber(const std::u16string& text, std::size_t at, std::size_t& number)
{
    if (at + kDigits > text.size())
        return false;
    number = 0;
    for (std::size_t i = at; i < at + kDigits; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        number = number * 10 + static_cast<std::size_t>(text[i] - u'0');
    }
    return true;
}
}

std::u16string encodeFields(const std::vector<std::u16string>& fields)
{
    std::u16string record = tenDigits(fields.size());
    for (const std::u16string& field : fields)
        record += tenDigits(field.size()) + field;
    return record;
}

std::optional<std::vector<std::u16string>> decodeFields(const std::u16string& record)
{
    std::size_t count = 0;
    if (!readNumber(record, 0, count))
        return std::nullopt;
    std::vector<std::u16string> fields;
    std::size_t at = kDigits;
    // A count larger than the fields present ends at the first failed read, so it cannot prolong
    // the loop.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        // readNumber must succeed first: it proves ten units exist at `at`, so the subtraction
        // cannot wrap. With 22 units and `at` 10, a length of 2 just fits.
        if (!readNumber(record, at, length) || length > record.size() - at - kDigits)
            return std::nullopt;
        fields.push_back(record.substr(at + kDigits, length));
        at += kDigits + length;
    }
    // A count of zero with nothing after it passes here and gives an empty list, not nullopt.
    if (at != record.size())
        return std::nullopt;
    return fields;
}

}  // namespace host
