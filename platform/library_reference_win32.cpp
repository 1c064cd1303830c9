#include "platform/library_reference.h"

#include <windows.h>

#include <atomic>

namespace {
std::atomic<int> refusals{0};

bool takeRefusal()
{
    int left = refusals.load();
    while (left > 0 && !refusals.compare_exchange_weak(left, left - 1)) {}
    return left > 0;
}
}  // namespace

void refuseNextLibraryReferencesForTests(int count) { refusals.store(count); }

LibraryReference LibraryReference::onThisLibrary()
{
    if (takeRefusal())
        return LibraryReference();
    HMODULE module = nullptr;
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
