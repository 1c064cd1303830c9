// UniqueModule: owns one reference on a loaded DLL (from LoadLibrary) and frees it when it
// goes. Move-only.
#pragma once

#include <windows.h>

#include "platform/unique_value.h"

namespace host {

// FreeLibrary that keeps the thread's last error: a caller that reports why a load failed
// may free first, then report.
void freeModule(HMODULE module);

using UniqueModule = UniqueValue<HMODULE, freeModule>;

}  // namespace host
