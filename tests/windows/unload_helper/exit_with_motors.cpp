// Helper of the process exit test: ends its process, without OnUnload or FreeLibrary, while
// the plug-in runs a pad's motors. The report DLL, loaded first, is detached after the plug-in
// and prints what the pad's motors run at then; the stand-in XInput is loaded after the
// plug-in, as a host that does not use XInput itself has it, so it is detached before it.
// Exit codes other than 0 say which step failed.
#include <cstdio>

#include <windows.h>
#include <mmsystem.h>

#include "tests/windows/plugin_host.h"
#include "tools/joyhost/virtual_pads.h"

int main()
{
    using namespace testhost;
    if (LoadLibraryW((programFolder() + L"motors_at_exit_report.dll").c_str()) == nullptr)
        return 2;
    PluginLibrary plugin(L"Joystick.dll");
    RecordingWindow host;
    if (!plugin.loaded() || plugin.useWindow(host.handle()) != 0 || plugin.onLoad(L"joy") != 0)
        return 3;
    const VirtualPads pads;
    // The plug-in imports winmm: the stand-in beside this program, whose joystick 0 is the
    // pad's twin.
    const auto plugJoystick = reinterpret_cast<BOOL(WINAPI*)(UINT, const JOYCAPSA*)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"winmm.dll"), "VirtualJoystickPlug")));
    JOYCAPSA caps{};
    caps.wMid = 0x045E;
    caps.wPid = 0x028E;
    caps.wNumButtons = caps.wMaxButtons = 10;
    caps.wXmax = caps.wYmax = 65535;
    if (!pads.available() || !pads.plug(0) || plugJoystick == nullptr || !plugJoystick(0, &caps))
        return 4;
    Text result;
    if (plugin.dispatchSync(request(u"joy", u"setRumble", u"", {{u"id", u"0"}, {u"strong", u"30000"}, {u"weak", u"7"}}),
                            result) != 0)
        return 5;
    WORD strong = 0, weak = 0;
    pads.motorSpeeds(0, strong, weak);
    std::printf("running: strong=%u weak=%u\n", strong, weak);
    std::fflush(stdout);
    ExitProcess(0);
}
