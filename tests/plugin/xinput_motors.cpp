// The XInput call of the test plug-in's setMotors; see xinput_motors.h.
#include "tests/plugin/xinput_motors.h"

#include <string>

#include <windows.h>
#include <xinput.h>

// Loads the library by its full system path, so a copy elsewhere on the search path is not picked
// up, and releases it again on each call.
std::uint32_t setXInputMotors(std::uint32_t slot, std::uint16_t strong, std::uint16_t weak)
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    const HMODULE xinput = LoadLibraryW((std::wstring(folder) + L"\\xinput1_4.dll").c_str());
    if (xinput == nullptr)
        return ERROR_MOD_NOT_FOUND;
    using SetState = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);
    const auto setState = reinterpret_cast<SetState>(reinterpret_cast<void*>(GetProcAddress(xinput, "XInputSetState")));
    XINPUT_VIBRATION vibration{strong, weak};
    // A library without the export gives ERROR_PROC_NOT_FOUND. The call must come before
    // FreeLibrary, after which the pointer may dangle.
    const DWORD result = setState != nullptr ? setState(slot, &vibration) : ERROR_PROC_NOT_FOUND;
    FreeLibrary(xinput);
    return result;
}
