/*
 * Passes the null-terminated line to OutputDebugStringW; the cast fits because wchar_t is 16 bits
 * wide on Windows.
 */
#include "platform/debug_output.h"

#include <windows.h>

void writeDebugOutput(const char16_t* line) { OutputDebugStringW(reinterpret_cast<const wchar_t*>(line)); }
