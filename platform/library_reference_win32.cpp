#include "platform/library_reference.h"

#include <windows.h>

void* referenceThisLibrary()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&referenceThisLibrary), &module);
    return module;
}

void releaseLibraryAndExitThread(void* library)
{
    if (library != nullptr)
        FreeLibraryAndExitThread(static_cast<HMODULE>(library), 0);
    ExitThread(0);
}
