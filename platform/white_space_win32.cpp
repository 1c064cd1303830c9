// isWideSpace on Windows: the C runtime's own iswspace, so Trim agrees with the host's runtime.
#include "platform/white_space.h"

#include <cwctype>

bool isWideSpace(char16_t unit) { return std::iswspace(static_cast<wchar_t>(unit)) != 0; }
