/*
 * Takes and gives back counted references on this module through the Windows loader.
 */
#include "platform/library_reference.h"

#include <windows.h>

LibraryReference LibraryReference::onThisLibrary()
{
    HMODULE module = nullptr;
    // Looked up by an address inside this module, so no file name is needed; with this flag alone
    // the call also adds a reference. On failure module is null.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&LibraryReference::onThisLibrary), &module);
    return LibraryReference(module);
}

void releaseLibraryReference(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void releaseLibraryAndExitThread(void* library)
{
    if (library != nullptr)
        FreeLibraryAndExitThread(static_cast<HMODULE>(library), 0);
    ExitThread(0);
}
