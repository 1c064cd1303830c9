// Test helpers: BString to and from std::string, so expectations print readably.
// The core's texts here are ASCII, which the native code page maps one to one.
#pragma once

#include <string>

#include "foundation/bstring.h"

inline std::string text(const BString& value)
{
    return std::string(value.Narrow(), static_cast<std::size_t>(value.NarrowLength()));
}

inline BString bstr(const std::string& value) { return BString(value.c_str()); }
