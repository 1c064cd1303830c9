// The virtual joystick driver's controls, found in the winmm.dll the process loaded. Only
// the stand-in winmm.dll has them; with the system's, every call reports false.
#pragma once

#include <windows.h>
#include <mmsystem.h>

class VirtualJoysticks {
public:
    VirtualJoysticks();
    bool available() const { return plug_ != nullptr; }
    bool plug(UINT id, const JOYCAPSA& caps) const;
    bool unplug(UINT id) const;
    bool state(UINT id, JOYINFOEX& state) const;
    bool setState(UINT id, const JOYINFOEX& state) const;

private:
    using PlugFunction = BOOL(WINAPI*)(UINT, const JOYCAPSA*);
    using UnplugFunction = BOOL(WINAPI*)(UINT);
    using GetStateFunction = BOOL(WINAPI*)(UINT, JOYINFOEX*);
    using SetStateFunction = BOOL(WINAPI*)(UINT, const JOYINFOEX*);
    PlugFunction plug_ = nullptr;
    UnplugFunction unplug_ = nullptr;
    GetStateFunction getState_ = nullptr;
    SetStateFunction setState_ = nullptr;
};
