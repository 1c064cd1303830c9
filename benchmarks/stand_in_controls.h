// What the benchmarks call in the winmm.dll the process loaded: the joystick functions, and
// the stand-in's controls of its virtual joysticks (null with the system's winmm).
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace bench {

using PosFunction = MMRESULT(WINAPI*)(UINT, JOYINFOEX*);
using CountFunction = UINT(WINAPI*)();
using PlugFunction = BOOL(WINAPI*)(UINT, const JOYCAPSA*);
using UnplugFunction = BOOL(WINAPI*)(UINT);
using StateFunction = BOOL(WINAPI*)(UINT, JOYINFOEX*);
using SetStateFunction = BOOL(WINAPI*)(UINT, const JOYINFOEX*);
using ReadsFunction = LONG(WINAPI*)();
using DelayFunction = BOOL(WINAPI*)(UINT);

// The export `name` of `module` as a `Function`, or null.
template <typename Function>
Function exportOf(HMODULE module, const char* name)
{
    return module == nullptr ? nullptr
                             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The functions the benchmarks call, looked up once in the winmm.dll the process loaded.
struct WinmmFunctions {
    explicit WinmmFunctions(HMODULE winmm)
        : joyGetNumDevs(exportOf<CountFunction>(winmm, "joyGetNumDevs")),
          joyGetPosEx(exportOf<PosFunction>(winmm, "joyGetPosEx")),
          plug(exportOf<PlugFunction>(winmm, "VirtualJoystickPlug")),
          unplug(exportOf<UnplugFunction>(winmm, "VirtualJoystickUnplug")),
          getState(exportOf<StateFunction>(winmm, "VirtualJoystickGetState")),
          setState(exportOf<SetStateFunction>(winmm, "VirtualJoystickSetState")),
          positionReads(exportOf<ReadsFunction>(winmm, "VirtualJoystickPositionReads")),
          absentReads(exportOf<ReadsFunction>(winmm, "VirtualJoystickAbsentReads")),
          setAbsentDelay(exportOf<DelayFunction>(winmm, "VirtualJoystickSetAbsentDelay"))
    {
    }
    // Whether this winmm is the stand-in: every control of its virtual joysticks is there.
    bool standIn() const
    {
        return plug && unplug && getState && setState && positionReads && absentReads && setAbsentDelay;
    }

    const CountFunction joyGetNumDevs;
    const PosFunction joyGetPosEx;
    const PlugFunction plug;
    const UnplugFunction unplug;
    const StateFunction getState;
    const SetStateFunction setState;
    const ReadsFunction positionReads;
    const ReadsFunction absentReads;
    const DelayFunction setAbsentDelay;
};

}  // namespace bench
