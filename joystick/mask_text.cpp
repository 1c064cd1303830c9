// Conversions between a button word and its mask text; see mask_text.h.
#include "joystick/mask_text.h"

namespace {
constexpr int kMaskLength = 32;
}

std::uint32_t MaskFromString(const BString& text)
{
    // Padding with zeros and cutting at 32 both come down to reading at most 32 characters.
    const int length = text.Length() < kMaskLength ? text.Length() : kMaskLength;
    std::uint32_t word = 0;
    for (int i = 0; i < length; ++i) {
        if (text.GetAt(i) == u'1')
            word |= 1u << i;
    }
    return word;
}

BString MaskToString(std::uint32_t word)
{
    BString text(u'0', kMaskLength);
    for (int i = 0; i < kMaskLength; ++i) {
        if ((word >> i) & 1u)
            text.SetAt(i, u'1');
    }
    return text;
}
