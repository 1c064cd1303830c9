// Helper DLL of the process exit test (exit_with_motors): loaded before Joystick.dll, it is
// detached after it as the process ends, and then writes what the stand-in XInput says of the
// pad in slot 0: "at exit: strong=N weak=N". Plain Windows calls only: at process exit every
// other thread is gone.
#include <windows.h>

#include <cstdio>

namespace {
using MotorSpeedsFunction = BOOL(WINAPI*)(DWORD, WORD*, WORD*);

void report()
{
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 16 >= MAX_PATH)
        return;
    lstrcatW(path, L"\\xinput1_4.dll");
    char line[80] = "at exit: no stand-in XInput\n";
    if (HMODULE xinput = GetModuleHandleW(path)) {
        const auto speeds = reinterpret_cast<MotorSpeedsFunction>(
            reinterpret_cast<void*>(GetProcAddress(xinput, "VirtualPadMotorSpeeds")));
        WORD strong = 1, weak = 1;
        if (speeds != nullptr && speeds(0, &strong, &weak))
            std::snprintf(line, sizeof line, "at exit: strong=%u weak=%u\n", strong, weak);
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr)
        report();
    return TRUE;
}
