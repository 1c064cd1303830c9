// System strings on Windows: OLE Automation BSTRs from oleaut32, the form the host passes to
// and takes from the exported entry points. char16_t and wchar_t are both UTF-16 units here.
#include "platform/sys_string.h"

#include <windows.h>
#include <oleauto.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "BSTR units are UTF-16");

SysString sysAllocStringLen(const char16_t* source, std::uint32_t length)
{
    return reinterpret_cast<SysString>(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(source), length));
}

bool sysReAllocStringLen(SysString* string, const char16_t* source, std::uint32_t length)
{
    return SysReAllocStringLen(reinterpret_cast<BSTR*>(string), reinterpret_cast<const OLECHAR*>(source), length) !=
           FALSE;
}

std::uint32_t sysStringLen(const char16_t* string)
{
    return SysStringLen(reinterpret_cast<BSTR>(const_cast<char16_t*>(string)));
}

void sysFreeString(SysString string) { SysFreeString(reinterpret_cast<BSTR>(string)); }
