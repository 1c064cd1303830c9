// ANSI code page on Windows: the system's code page through MultiByteToWideChar and
// WideCharToMultiByte (CP_ACP, no flags, no default character).
#include "platform/code_page.h"

#include <windows.h>

// Both converters fail on an empty input instead of reporting 0, so empty texts never reach them.

int ansiToWideLength(const char* text, int length)
{
    if (length <= 0)
        return 0;
    return MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
}

void ansiToWide(const char* text, int length, char16_t* out)
{
    if (length <= 0)
        return;
    const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    MultiByteToWideChar(CP_ACP, 0, text, length, reinterpret_cast<wchar_t*>(out), units);
}

int wideToAnsiLength(const char16_t* text, int length)
{
    if (length <= 0)
        return 0;
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), length, nullptr, 0, nullptr, nullptr);
}

void wideToAnsi(const char16_t* text, int length, char* out)
{
    if (length <= 0)
        return;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, wide, length, out, bytes, nullptr, nullptr);
}
