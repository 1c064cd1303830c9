// The virtual joystick driver's controls, found in the winmm.dll the process loaded. Only
// the stand-in winmm.dll has them; with the system's, every call reports false.
#pragma once

#include <windows.h>
#include <mmsystem.h>

// The ids the stand-in driver has: 0 to this.
constexpr UINT kLastJoystickId = 15;
// Why a line that drives the virtual joysticks is refused without them.
constexpr const char* kNoVirtualJoysticks =
    "no virtual joysticks: the winmm.dll loaded is not the stand-in (WINEDLLOVERRIDES=winmm=n,b)";

class VirtualJoysticks {
public:
    VirtualJoysticks();
    bool available() const { return plug_ != nullptr; }
    bool plug(UINT id, const JOYCAPSA& caps) const;
    bool unplug(UINT id) const;
    bool state(UINT id, JOYINFOEX& state) const;
    bool setState(UINT id, const JOYINFOEX& state) const;
    // Makes every call for an id with no device wait `milliseconds` first, as the system's
    // driver does while it looks for devices again; 0 switches it off.
    bool setAbsentDelay(UINT milliseconds) const;
    // Makes the next `count` position reads of the device at `id` fail while it stays
    // plugged in.
    bool failReads(UINT id, UINT count) const;

private:
    using PlugFunction = BOOL(WINAPI*)(UINT, const JOYCAPSA*);
    using UnplugFunction = BOOL(WINAPI*)(UINT);
    using GetStateFunction = BOOL(WINAPI*)(UINT, JOYINFOEX*);
    using SetStateFunction = BOOL(WINAPI*)(UINT, const JOYINFOEX*);
    using SetAbsentDelayFunction = BOOL(WINAPI*)(UINT);
    using FailReadsFunction = BOOL(WINAPI*)(UINT, UINT);
    PlugFunction plug_ = nullptr;
    UnplugFunction unplug_ = nullptr;
    GetStateFunction getState_ = nullptr;
    SetStateFunction setState_ = nullptr;
    SetAbsentDelayFunction setAbsentDelay_ = nullptr;
    FailReadsFunction failReads_ = nullptr;
};
