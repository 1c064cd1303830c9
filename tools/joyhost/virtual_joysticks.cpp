/*
 * Looks up six driver exports by name once, at construction, and forwards calls through the stored
 * pointers. plug_ doubles as the mark of a complete set, so each forwarder tests available()
 * before using its own pointer.
 */
#include "tools/joyhost/virtual_joysticks.h"

namespace {
template <typename Function>
Function exportOf(HMODULE module, const char* name)
{
    // A null module gives the same null as a missing export, leaving the constructor one case to
    // test.
    return module == nullptr ? nullptr
                             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}

VirtualJoysticks::VirtualJoysticks()
{
    // The plug-in imports winmm, so it is loaded by now; the process holds it until exit.
    HMODULE winmm = GetModuleHandleA("winmm.dll");
    plug_ = exportOf<PlugFunction>(winmm, "VirtualJoystickPlug");
    unplug_ = exportOf<UnplugFunction>(winmm, "VirtualJoystickUnplug");
    getState_ = exportOf<GetStateFunction>(winmm, "VirtualJoystickGetState");
    setState_ = exportOf<SetStateFunction>(winmm, "VirtualJoystickSetState");
    setAbsentDelay_ = exportOf<SetAbsentDelayFunction>(winmm, "VirtualJoystickSetAbsentDelay");
    failReads_ = exportOf<FailReadsFunction>(winmm, "VirtualJoystickFailReads");
    // It takes all six: if only failReads_ is null, plug_ is cleared too and the other four
    // pointers stay set but go uncalled.
    if (!plug_ || !unplug_ || !getState_ || !setState_ || !setAbsentDelay_ || !failReads_)
        plug_ = nullptr;
}

// The && stops before a null pointer could be called. False therefore means either no complete
// driver or a call it refused; available() tells which.
bool VirtualJoysticks::plug(UINT id, const JOYCAPSA& caps) const { return available() && plug_(id, &caps); }
bool VirtualJoysticks::unplug(UINT id) const { return available() && unplug_(id); }
bool VirtualJoysticks::state(UINT id, JOYINFOEX& state) const { return available() && getState_(id, &state); }
bool VirtualJoysticks::setState(UINT id, const JOYINFOEX& state) const { return available() && setState_(id, &state); }
bool VirtualJoysticks::setAbsentDelay(UINT milliseconds) const { return available() && setAbsentDelay_(milliseconds); }
bool VirtualJoysticks::failReads(UINT id, UINT count) const { return available() && failReads_(id, count); }
