// The release of a module reference, for UniqueModule.
#include "host/unique_module.h"

namespace host {

void freeModule(HMODULE module)
{
    const DWORD error = GetLastError();
    FreeLibrary(module);
    SetLastError(error);
}

}  // namespace host
