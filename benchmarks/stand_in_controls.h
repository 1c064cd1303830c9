// What the benchmarks call in the winmm.dll the process loaded: the joystick functions, and
// the stand-in's controls of its virtual joysticks (null with the system's winmm).
#pragma once

#include <string>

#include <windows.h>
#include <mmsystem.h>

#include "benchmarks/bench_harness.h"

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

// The stand-in winmm.dll beside the program, loaded by full path and held for the whole
// run, so that its virtual joysticks outlive every unload of the plug-in; ends the program
// when it is not there.
inline WinmmFunctions loadStandIn(const std::wstring& programFolder)
{
    const WinmmFunctions api(LoadLibraryW((programFolder + L"winmm.dll").c_str()));
    if (!api.standIn())
        fail("the stand-in winmm.dll is not beside this program");
    return api;
}

// A small gamepad: two axes from 0 to 65535, four buttons, no hat.
inline JOYCAPSA smallGamepadCaps()
{
    JOYCAPSA caps{};
    caps.wXmax = caps.wYmax = 65535;
    caps.wNumButtons = caps.wMaxButtons = 4;
    caps.wNumAxes = caps.wMaxAxes = 2;
    return caps;
}

}  // namespace bench
