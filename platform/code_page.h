// Conversions between UTF-16 and the ANSI code page, the only 8-bit encoding the system uses.
// On Windows this is the system's code page (CP_ACP, no flags, no default character).
// Natively it is an 8-bit identity mapping: byte b is unit b, and a unit above 0xFF
// narrows to '?'. That is enough for the portable core, whose 8-bit texts are ASCII.
#pragma once

#include <cstddef>

// Number of UTF-16 units that `length` bytes of `text` convert to (no terminator added).
int ansiToWideLength(const char* text, int length);
// Converts `length` bytes into `out`, which has room for ansiToWideLength units.
void ansiToWide(const char* text, int length, char16_t* out);

// Number of bytes that `length` units of `text` convert to (no terminator added).
int wideToAnsiLength(const char16_t* text, int length);
// Converts `length` units into `out`, which has room for wideToAnsiLength bytes.
void wideToAnsi(const char16_t* text, int length, char* out);
