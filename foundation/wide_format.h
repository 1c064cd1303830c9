// formatWide: the counted wide formatter behind BString::FormatV, written out so that both
// builds produce the same text (the Windows runtime's _vsnwprintf and glibc's swprintf differ
// in unit width and in their corner cases).
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats like the C runtime's _vsnwprintf. Writes at most `capacity` units to `buffer`, with a
// zero unit after the text when there is room for one (none when the text fills `capacity`
// exactly). Returns the number of units of text, or -1 when the text does not fit in `capacity`
// (the first `capacity` units are written all the same). `arguments` is copied, not consumed,
// so the caller may format again with it.
//
// Conversions: %d %i %u %x %X %c %s %%, with the flags - 0 + space #, a width and a precision
// (digits or *), and the length modifiers h and l. Integer arguments are int or unsigned int
// (l changes nothing, as long is 32-bit on the target; h narrows the value to short, as printf
// does); %s takes const char16_t* (null prints "(null)"); %c takes an int holding a char16_t.
// Any other conversion is copied to the output as written.
int formatWide(char16_t* buffer, std::size_t capacity, const char16_t* format, va_list arguments);
