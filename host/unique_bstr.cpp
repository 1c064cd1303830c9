// UniqueBstr's calls into the system's string allocator (oleaut32).
#include "host/unique_bstr.h"

namespace host {

// Builds and reads system strings by their stored length, so zero units inside survive both ways,
// and supplies the release function that UniqueBstr's base is given.
void freeBstr(BSTR text) { SysFreeString(text); }

UniqueBstr::UniqueBstr(const std::u16string& text)
    : UniqueValue(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size())))
{
}

std::u16string UniqueBstr::text() const
{
    const BSTR text = get();
    // Tested first, so no string is built from a null pointer.
    return text == nullptr ? std::u16string()
                           : std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

}  // namespace host
