// ANSI code page for the native build: an 8-bit identity mapping (Latin-1). The portable
// core's 8-bit texts are ASCII, where this agrees with every Windows ANSI code page.
#include "platform/code_page.h"

int ansiToWideLength(const char*, int length) { return length > 0 ? length : 0; }

void ansiToWide(const char* text, int length, char16_t* out)
{
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
}

int wideToAnsiLength(const char16_t*, int length) { return length > 0 ? length : 0; }

void wideToAnsi(const char16_t* text, int length, char* out)
{
    // A unit with no 8-bit form becomes '?', as WideCharToMultiByte's default character.
    for (int i = 0; i < length; ++i)
        out[i] = text[i] > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(text[i]));
}
