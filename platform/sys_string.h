// System strings: the length-prefixed UTF-16 strings that cross the host boundary.
// On Windows these are OLE Automation BSTRs; natively a portable equivalent with the
// same layout (a 32-bit byte count in front of the characters, a zero unit after them).
#pragma once

#include <cstdint>

using SysString = char16_t*;

// A new string of `length` units followed by a zero unit; `length` units are copied from
// `source` when it is given, otherwise their content is undefined. Null when out of memory.
SysString sysAllocStringLen(const char16_t* source, std::uint32_t length);

// Resizes `*string` to `length` units followed by a zero unit. When `source` is `*string`
// itself, its first min(old length, length) units remain; otherwise `length` units are
// copied from `source`. Returns false (and leaves `*string` as it was) when out of memory.
bool sysReAllocStringLen(SysString* string, const char16_t* source, std::uint32_t length);

// The recorded length in units; 0 for null.
std::uint32_t sysStringLen(const char16_t* string);

// Frees a string from this allocator; null is accepted and ignored.
void sysFreeString(SysString string);
